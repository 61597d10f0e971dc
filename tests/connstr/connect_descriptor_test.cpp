/*
 * Checks both directions of connect descriptor handling: reading addresses and connect data out of
 * descriptor text, and building a descriptor from connection settings and one server entry. The
 * last test joins them: it takes a connection string through the reader and the builder, then
 * reads the built descriptor back to see that it names the same server and service. Expected
 * descriptors are compared as whole strings, so order and spelling of the groups count too.
 */
#include "database/connstr/connect_descriptor.h"

#include <gtest/gtest.h>

#include <functional>

#include "connstr_test_support.h"
#include "database/connstr/connection_string_reader.h"

namespace dw {
namespace {

// A malformed group is no error: it gives no entry, the call still succeeds, and well-formed
// groups beside or inside it are kept.
TEST(ConnectDescriptor, RecognisesOnlyWellFormedAddressGroups) {
    struct Case {
        std::string descriptor;
        std::vector<ServerEntry> servers;
    };
    // Inside one group the last HOST wins, so a followed by b gives b. A missing port becomes
    // 1521, "05" is read as 5, and a missing protocol stays empty while a given one keeps its
    // letter case.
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

// Twenty digits pass as a port by their form, so the group is not skipped as with PORT=x1; the
// number exceeds the 64-bit range and the whole call fails.
TEST(ConnectDescriptor, PortBeyond64BitsIsAFault) {
    auto servers = readDescriptorAddresses("(ADDRESS=(HOST=a)(PORT=99999999999999999999))");
    ASSERT_FALSE(servers.ok());
    EXPECT_EQ(servers.error().kind, ErrorKind::ConnectionString);
    EXPECT_EQ(servers.error().text, "strconv.Atoi: parsing \"99999999999999999999\": value out of range");
}

// The first usable value counts, unlike HOST in an address, where the last does. The empty
// service_name is passed over for s1.x, and "a b" is passed over for i2 because of its blank.
TEST(ConnectDescriptor, FirstConnectDataValuesWin) {
    DescriptorConnectData data = readDescriptorConnectData(
        "(CONNECT_DATA=(service_name=)( SERVICE_NAME = s1.x )(SERVICE_NAME=s2)(Sid=ORC-1)(INSTANCE_NAME=a b)"
        "(INSTANCE_NAME=i2))");
    EXPECT_EQ(data.serviceName, "s1.x");
    EXPECT_EQ(data.sid, "ORC-1");
    EXPECT_EQ(data.instanceName, "i2");
    DescriptorConnectData none = readDescriptorConnectData("(CONNECT_DATA=(SERVER=DEDICATED))");
    // Names that do not occur are left unset, so a caller can tell them from a value that was
    // found.
    EXPECT_FALSE(none.serviceName || none.sid || none.instanceName);
}

// The blank after the line break stays: only the CR and LF characters go.
TEST(ConnectDescriptor, RemovesLineBreaksOnly) {
    EXPECT_EQ(removeLineBreaks("(A=\r\n 1)\n"), "(A= 1)");
}

TEST(ConnectDescriptor, BuiltFromTheSettings) {
    // Settings shared by the cases; each one changes its own copy, so no change reaches the next
    // case.
    ConnectionSettings base;
    base.serviceName = "orcl";
    base.programPath = "/opt/bin/dumpwell";
    base.computerName = "box";
    base.osUser = "tester";
    const ServerEntry plain{"", "db", 1521};
    // Made of the program path, computer name and user set above, and expected at the end of the
    // connect data unless a case gives its own identification.
    const std::string cid = "(CID=(PROGRAM=/opt/bin/dumpwell)(HOST=box)(USER=tester))";
    struct Case {
        const char* what;
        std::function<void(ConnectionSettings&)> change;
        ServerEntry entry;
        std::string descriptor;
    };
    // The plain entry has no protocol, so "tcp" comes from the settings. With a local socket the
    // entry's host and port do not appear, and neither does the socket path, so its parentheses do
    // no harm.
    const Case cases[] = {
        {"service name", [](ConnectionSettings&) {}, plain,
         "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=db)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=orcl)" + cid + "))"},
        {"a SID wins over the service name, the instance follows",
         [](ConnectionSettings& s) {
             s.sid = "ORA1";
             s.instanceName = "i2";
         },
         plain, "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=db)(PORT=1521))(CONNECT_DATA=(SID=ORA1)(INSTANCE_NAME=i2)" +
                    cid + "))"},
        {"the entry's protocol before the settings'", [](ConnectionSettings& s) { s.protocol = "tcps"; },
         ServerEntry{"TCP", "fe80::1", 7},
         "(DESCRIPTION=(ADDRESS=(PROTOCOL=TCP)(HOST=fe80::1)(PORT=7))(CONNECT_DATA=(SERVICE_NAME=orcl)" + cid + "))"},
        {"a local socket", [](ConnectionSettings& s) { s.unixSocketPath = "/run/x(1)"; }, plain,
         "(DESCRIPTION=(ADDRESS=(PROTOCOL=IPC)(KEY=EXTPROC1))(CONNECT_DATA=(SERVICE_NAME=orcl)" + cid + "))"},
        {"a given client identification, unchanged",
         [](ConnectionSettings& s) { s.clientIdentification = "(CID=(PROGRAM=p(1))(X=y))"; }, plain,
         "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=db)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=orcl)"
         "(CID=(PROGRAM=p(1))(X=y))))"},
    };
    for (const Case& c : cases) {
        ConnectionSettings settings = base;
        c.change(settings);
        auto descriptor = buildConnectDescriptor(settings, c.entry);
        ASSERT_TRUE(descriptor.ok()) << c.what << ": " << descriptor.error().text;
        EXPECT_EQ(descriptor.value(), c.descriptor) << c.what;
    }
}

// "(", ")" and "=" in a value placed in the descriptor would add or end groups.
// Each such value from a connection string is refused, by the reader or when
// the descriptor is built; what the computer supplies to the client
// identification has them replaced. Every descriptor built names exactly the
// server and service the settings hold.
TEST(ConnectDescriptor, ValuesCannotChangeItsStructure) {
    struct Case {
        std::string dsn;
        std::string error;       // the reader's or the builder's fault; empty: built
        std::string clientPart;  // when built: the client identification in it
    };
    const std::string refused = "\"(\", \")\" or \"=\", which would change the connect descriptor";
    const std::string cid = "(CID=(PROGRAM=/opt/bin/dumpwell)(HOST=box)(USER=tester))";
    const Case cases[] = {
        {"oracle://u:p@db:1521/orcl", "", cid},
        {"oracle://u:p@db:1521/or(cl", "service name \"or(cl\" holds " + refused, ""},
        {"oracle://u:p@db:1521/orcl?SERVICE+NAME=a%29%28HOST%3Devil", "service name \"a)(HOST=evil\" holds " + refused,
         ""},
        {"oracle://u:p@db:1521/?SID=x)(SERVICE_NAME=y", "SID \"x)(SERVICE_NAME=y\" holds " + refused, ""},
        {"oracle://u:p@db:1521/orcl?INSTANCE+NAME=i%3D2", "instance name \"i=2\" holds " + refused, ""},
        {"oracle://u:p@db)(PORT=9:1521/orcl", "host \"db)(PORT=9\" holds " + refused, ""},
        {"oracle://u:p@:1521/orcl?SERVER=db%29%28PORT%3D9%3A1521", "host \"db)(PORT=9\" holds " + refused, ""},
        {"oracle://u:p@:1521/orcl?CONNSTR=(ADDRESS=(HOST=db)(PORT=1))(CONNECT_DATA=(SERVICE_NAME=a(b)))", "", cid},
        {"oracle://u:p@db:1521/orcl?OS+USER=a)(HOST=b", "", "(CID=(PROGRAM=/opt/bin/dumpwell)(HOST=box)(USER=a??HOST?b))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dsn);
        auto settings = readConnectionString(c.dsn, testing_support::fixedEnvironment());
        // A fault of the reader is moved into the descriptor's result, so the checks below treat
        // both stages alike. The settings and their first server are touched only when reading
        // succeeded.
        Result<std::string> descriptor =
            settings ? buildConnectDescriptor(settings.value(), settings->servers.front()) : settings.takeError();
        if (!c.error.empty()) {
            ASSERT_FALSE(descriptor.ok());
            EXPECT_EQ(descriptor.error().kind, ErrorKind::ConnectionString);
            EXPECT_EQ(descriptor.error().text, c.error);
            // Leaves before the settings are used again, since they hold no value when the reader
            // refused the string.
            continue;
        }
        ASSERT_TRUE(descriptor.ok()) << descriptor.error().text;
        if (!settings->connectDescriptor.empty()) continue;  // a given descriptor is sent as written
        auto servers = readDescriptorAddresses(descriptor.value());
        ASSERT_TRUE(servers.ok());
        // The whole list is compared, so an additional address slipped in through a value would
        // fail here even if the right one were present. The cases that get this far use tcp and
        // port 1521.
        const std::vector<ServerEntry> named = {{"tcp", settings->servers.front().host, 1521}};
        EXPECT_EQ(servers.value(), named);
        EXPECT_EQ(readDescriptorConnectData(descriptor.value()).serviceName, settings->serviceName);
        EXPECT_NE(descriptor->find(c.clientPart), std::string::npos) << descriptor.value();
    }

    // The computer's own names: a Windows-style path with "(x86)", a host name with "=".
    ProcessEnvironment environment = testing_support::fixedEnvironment();
    // These names do not come from the connection string, and refusing them would keep a program
    // in such a folder from connecting at all. Each character is replaced singly: (x86) becomes
    // ?x86? and box=1 becomes box?1, while blanks, colon and slashes stay.
    environment.executablePath = "C:/Program Files (x86)/dumpwell.exe";
    environment.computerName = "box=1";
    auto settings = readConnectionString("oracle://u:p@db:1521/orcl", environment);
    ASSERT_TRUE(settings.ok());
    auto descriptor = buildConnectDescriptor(settings.value(), settings->servers.front());
    ASSERT_TRUE(descriptor.ok());
    EXPECT_EQ(descriptor.value(),
              "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=db)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=orcl)"
              "(CID=(PROGRAM=C:/Program Files ?x86?/dumpwell.exe)(HOST=box?1)(USER=tester))))");
}

}  // namespace
}  // namespace dw
