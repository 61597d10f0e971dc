#include "database/connstr/connect_descriptor.h"

#include <gtest/gtest.h>

#include "connstr_test_support.h"

namespace dw {
namespace {

TEST(ConnectDescriptor, RecognisesOnlyWellFormedAddressGroups) {
    struct Case {
        std::string descriptor;
        std::vector<ServerEntry> servers;
    };
    const Case cases[] = {
        {"(ADDRESS=(PROTOCOL=TCP)(HOST=a)(PORT=1)(HOST=b)(COMMUNITY=x.y))", {{"TCP", "b", 1}}},
        {"( address = ( host = db-1.example_2 ) ( Port = 05 ) )", {{"", "db-1.example_2", 5}}},
        {"(ADDRESS=(HOST=fe80::1))(ADDRESS=(HOST=c)(PROTOCOL=tcps))", {{"", "fe80::1", 1521}, {"tcps", "c", 1521}}},
        {"(ADDRESS=(HOST=a b)(PORT=1))", {}},                        // blank inside a value
        {"(ADDRESS=(HOST=a)(PORT=x1))", {}},                         // port not digits
        {"(ADDRESS=(HOST=a)(SDU=8192))", {}},                        // other parameter
        {"(ADDRESS=(HOST=a)(PORT=1)", {}},                           // unclosed
        {"(ADDRESS=(PROTOCOL=tcp)(PORT=1))(ADDRESS=(HOST=z))", {{"", "z", 1521}}},  // no HOST, no entry
        {"(ADDRESS=(HOST=a)(ADDRESS=(HOST=b)))", {{"", "b", 1521}}},  // the outer group fails, the inner stands
        {"(ADDRESS=(ADDRESS=(HOST=b)))", {{"", "b", 1521}}},
    };
    for (const Case& c : cases) {
        auto servers = readDescriptorAddresses(c.descriptor);
        ASSERT_TRUE(servers.ok()) << c.descriptor;
        EXPECT_EQ(servers.value(), c.servers) << c.descriptor;
    }
}

TEST(ConnectDescriptor, PortBeyond64BitsIsAFault) {
    auto servers = readDescriptorAddresses("(ADDRESS=(HOST=a)(PORT=99999999999999999999))");
    ASSERT_FALSE(servers.ok());
    EXPECT_EQ(servers.error().kind, ErrorKind::ConnectionString);
    EXPECT_EQ(servers.error().text, "strconv.Atoi: parsing \"99999999999999999999\": value out of range");
}

TEST(ConnectDescriptor, FirstConnectDataValuesWin) {
    DescriptorConnectData data = readDescriptorConnectData(
        "(CONNECT_DATA=(service_name=)( SERVICE_NAME = s1.x )(SERVICE_NAME=s2)(Sid=ORC-1)(INSTANCE_NAME=a b)"
        "(INSTANCE_NAME=i2))");
    EXPECT_EQ(data.serviceName, "s1.x");
    EXPECT_EQ(data.sid, "ORC-1");
    EXPECT_EQ(data.instanceName, "i2");
    DescriptorConnectData none = readDescriptorConnectData("(CONNECT_DATA=(SERVER=DEDICATED))");
    EXPECT_FALSE(none.serviceName || none.sid || none.instanceName);
}

TEST(ConnectDescriptor, RemovesLineBreaksOnly) {
    EXPECT_EQ(removeLineBreaks("(A=\r\n 1)\n"), "(A= 1)");
}

}  // namespace
}  // namespace dw
