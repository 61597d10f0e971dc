#include "database/connstr/connection_string_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "connstr_test_support.h"

namespace dw {
namespace {

using std::chrono::seconds;
using testing_support::fixedEnvironment;

Result<ConnectionSettings> read(const std::string& dsn) { return readConnectionString(dsn, fixedEnvironment()); }

ConnectionSettings readOk(const std::string& dsn) {
    auto settings = read(dsn);
    EXPECT_TRUE(settings.ok()) << dsn << ": " << (settings.ok() ? "" : settings.error().text);
    return settings.ok() ? settings.value() : ConnectionSettings{};
}

TEST(ConnectionStringReader, PlainUrlGivesDefaultsAndCompletion) {
    ConnectionSettings s = readOk("oracle://scott:tiger@db.example:1600/orcl");
    EXPECT_EQ(s.userName, "scott");
    EXPECT_EQ(s.password, "tiger");
    EXPECT_EQ(s.servers, (std::vector<ServerEntry>{{"", "db.example", 1600}}));
    EXPECT_EQ(s.serviceName, "orcl");
    EXPECT_TRUE(s.sid.empty());
    EXPECT_EQ(s.adminPrivilege, AdminPrivilege::None);
    EXPECT_EQ(s.authType, AuthenticationType::Password);
    EXPECT_TRUE(s.authServices.empty());
    EXPECT_EQ(s.encryptionLevel, ServiceLevel::Accepted);
    EXPECT_EQ(s.integrityLevel, ServiceLevel::Accepted);
    EXPECT_FALSE(s.tls);
    EXPECT_TRUE(s.verifyServerCertificate);
    EXPECT_EQ(s.protocol, "tcp");
    EXPECT_FALSE(s.wallet.has_value());
    EXPECT_EQ(s.connectTimeout, seconds(60));
    EXPECT_EQ(s.readWriteTimeout.count(), 0);
    EXPECT_EQ(s.rowsPerFetch, 25);
    EXPECT_EQ(s.lobFetch, LobFetchMode::Inline);
    EXPECT_EQ(s.language, "AMERICAN");
    EXPECT_EQ(s.territory, "AMERICA");
    EXPECT_FALSE(s.clientCharsetId.has_value());
    EXPECT_EQ(s.osUser, "tester");
    EXPECT_EQ(s.programName, "dumpwell");
    EXPECT_EQ(s.programPath, "/opt/bin/dumpwell");
    EXPECT_EQ(s.computerName, "box");
    EXPECT_EQ(s.processId, 4242);
}

TEST(ConnectionStringReader, HostPortAndServiceForms) {
    struct Case {
        std::string dsn;
        std::vector<ServerEntry> servers;
        std::string service;
    };
    const Case cases[] = {
        {"oracle://u:p@db:/orcl", {{"", "db", 1521}}, "orcl"},
        {"oracle://u:p@db:99999999999999999999/orcl", {{"", "db", 1521}}, "orcl"},
        {"oracle://u:p@[::1]:1522///orcl//", {{"", "::1", 1522}}, "orcl"},
        {"//u:p@db:1523/a/b", {{"", "db", 1523}}, "a/b"},
        {"anything+x.y-z://u:p@db:1524/orcl#ignored", {{"", "db", 1524}}, "orcl"},
        {"oracle://u:p@:/orcl?SERVER=db2:1525", {{"", "db2", 1525}}, "orcl"},
    };
    for (const Case& c : cases) {
        ConnectionSettings s = readOk(c.dsn);
        EXPECT_EQ(s.servers, c.servers) << c.dsn;
        EXPECT_EQ(s.serviceName, c.service) << c.dsn;
    }
}

TEST(ConnectionStringReader, EveryOptionAndSpelling) {
    struct Case {
        std::string query;
        std::function<void(const ConnectionSettings&)> check;
    };
    const Case cases[] = {
        {"SERVICE NAME=svc", [](auto& s) { EXPECT_EQ(s.serviceName, "svc"); }},
        {"service%20name=svc", [](auto& s) { EXPECT_EQ(s.serviceName, "svc"); }},
        {"Service+Name=svc", [](auto& s) { EXPECT_EQ(s.serviceName, "svc"); }},
        {"sid=X1", [](auto& s) { EXPECT_EQ(s.sid, "X1"); }},
        {"INSTANCE NAME=inst", [](auto& s) { EXPECT_EQ(s.instanceName, "inst"); }},
        {"CID=(PROGRAM=p)(HOST=h)", [](auto& s) { EXPECT_EQ(s.clientIdentification, "(PROGRAM=p)(HOST=h)"); }},
        {"PROGRAM=report", [](auto& s) { EXPECT_EQ(s.programName, "report"); }},
        {"OS USER=alice&DOMAIN=CORP", [](auto& s) { EXPECT_EQ(s.osUser, "alice"); }},
        {"OS PASS=ab12", [](auto& s) { EXPECT_EQ(s.osPasswordHash, "ab12"); }},
        {"os password=user:CD34", [](auto& s) { EXPECT_EQ(s.osPasswordHash, "CD34"); }},
        {"OS HASH=user:EF56:1000:extra", [](auto& s) { EXPECT_EQ(s.osPasswordHash, "EF56"); }},
        {"OS PASSHASH=01", [](auto& s) { EXPECT_EQ(s.osPasswordHash, "01"); }},
        {"OS+PASSWORD+HASH=02", [](auto& s) { EXPECT_EQ(s.osPasswordHash, "02"); }},
        {"AUTH TYPE=kerberos", [](auto& s) {
             EXPECT_EQ(s.authType, AuthenticationType::Kerberos);
             EXPECT_EQ(s.authServices, std::vector<std::string>{"KERBEROS5"});
         }},
        {"AUTH TYPE=Tcps", [](auto& s) {
             EXPECT_EQ(s.authType, AuthenticationType::TlsCertificate);
             EXPECT_EQ(s.authServices, std::vector<std::string>{"TCPS"});
         }},
        {"AUTH TYPE=os", [](auto& s) {
             EXPECT_EQ(s.authType, AuthenticationType::OperatingSystem);
             EXPECT_EQ(s.authServices, std::vector<std::string>{"NTS"});
         }},
        {"AUTH TYPE=magic", [](auto& s) { EXPECT_EQ(s.authType, AuthenticationType::Password); }},
        {"AUTH SERV=nts&AUTH SERV=%20Kerberos5%20&auth serv=Nts&AUTH SERV=tcps",
         [](auto& s) { EXPECT_EQ(s.authServices, (std::vector<std::string>{"NTS", "KERBEROS5", "TCPS"})); }},
        {"ENCRYPTION=required&DATA INTEGRITY=Rejected", [](auto& s) {
             EXPECT_EQ(s.encryptionLevel, ServiceLevel::Required);
             EXPECT_EQ(s.integrityLevel, ServiceLevel::Rejected);
         }},
        {"ENCRYPTION=requested", [](auto& s) { EXPECT_EQ(s.encryptionLevel, ServiceLevel::Requested); }},
        {"SSL=enabled", [](auto& s) {
             EXPECT_TRUE(s.tls);
             EXPECT_EQ(s.protocol, "tcps");
         }},
        {"ssl=no", [](auto& s) {
             EXPECT_FALSE(s.tls);
             EXPECT_EQ(s.protocol, "tcp");
         }},
        {"DBA PRIVILEGE=sysoper", [](auto& s) { EXPECT_EQ(s.adminPrivilege, AdminPrivilege::SysOper); }},
        {"DBA PRIVILEGE=SysRac", [](auto& s) { EXPECT_EQ(s.adminPrivilege, AdminPrivilege::SysRac); }},
        {"PROXY CLIENT NAME=other", [](auto& s) { EXPECT_EQ(s.proxyClientName, "other"); }},
        {"CONNECT TIMEOUT=5", [](auto& s) { EXPECT_EQ(s.connectTimeout, seconds(5)); }},
        {"connect%20timeout=%2B6", [](auto& s) { EXPECT_EQ(s.connectTimeout, seconds(6)); }},
        {"Connect+Timeout=0", [](auto& s) { EXPECT_EQ(s.connectTimeout, seconds(0)); }},
        {"connect timeout=-7", [](auto& s) { EXPECT_EQ(s.connectTimeout, seconds(-7)); }},
        {"CONNECTION TIMEOUT=8", [](auto& s) { EXPECT_EQ(s.connectTimeout, seconds(8)); }},
        {"TIMEOUT=9", [](auto& s) { EXPECT_EQ(s.readWriteTimeout, seconds(9)); }},
        {"READ TIMEOUT=10", [](auto& s) { EXPECT_EQ(s.readWriteTimeout, seconds(10)); }},
        {"SOCKET TIMEOUT=11", [](auto& s) { EXPECT_EQ(s.readWriteTimeout, seconds(11)); }},
        {"TIMEOUT=9223372036854775807",
         [](auto& s) { EXPECT_EQ(s.readWriteTimeout, std::chrono::nanoseconds::max()); }},
        {"PREFETCH_ROWS=500", [](auto& s) { EXPECT_EQ(s.rowsPerFetch, 500); }},
        {"prefetch_rows=many", [](auto& s) { EXPECT_EQ(s.rowsPerFetch, 25); }},
        {"PREFETCH_ROWS=0", [](auto& s) { EXPECT_EQ(s.rowsPerFetch, 25); }},
        {"PREFETCH_ROWS=-3", [](auto& s) { EXPECT_EQ(s.rowsPerFetch, 25); }},
        {"LOB FETCH=stream", [](auto& s) { EXPECT_EQ(s.lobFetch, LobFetchMode::Post); }},
        {"LOB FETCH=Post", [](auto& s) { EXPECT_EQ(s.lobFetch, LobFetchMode::Post); }},
        {"LOB FETCH=pre", [](auto& s) { EXPECT_EQ(s.lobFetch, LobFetchMode::Inline); }},
        {"LOB FETCH=INLINE", [](auto& s) { EXPECT_EQ(s.lobFetch, LobFetchMode::Inline); }},
        {"LANGUAGE=GERMAN&TERRITORY=GERMANY", [](auto& s) {
             EXPECT_EQ(s.language, "GERMAN");
             EXPECT_EQ(s.territory, "GERMANY");
         }},
        {"CHARSET=zhs16gbk", [](auto& s) { EXPECT_EQ(s.clientCharsetId, 852); }},
        {"CLIENT CHARSET=AL32UTF8", [](auto& s) { EXPECT_EQ(s.clientCharsetId, 873); }},
        {"SERVER LOCATION=Asia/Shanghai", [](auto& s) { EXPECT_EQ(s.serverTimeZoneName, "Asia/Shanghai"); }},
        {"UNIX SOCKET=/run/ora.sock", [](auto& s) { EXPECT_EQ(s.unixSocketPath, "/run/ora.sock"); }},
        // Accepted without effect: breaks go in band. The settings equal those without the option.
        {"USE_OOB", [](auto& s) { EXPECT_EQ(s.servers.size(), 1u); }},
        {"ENABLE_OOB=false", [](auto& s) { EXPECT_EQ(s.servers.size(), 1u); }},
        {"ENABLE URGENT DATA TRANSPORT=", [](auto& s) { EXPECT_EQ(s.servers.size(), 1u); }},
        {"TRACE FILE=/tmp/t.log", [](auto& s) { EXPECT_EQ(s.traceFile, "/tmp/t.log"); }},
        {"TRACE DIR=/tmp/a", [](auto& s) { EXPECT_EQ(s.traceDirectory, "/tmp/a"); }},
        {"TRACE FOLDER=/tmp/b", [](auto& s) { EXPECT_EQ(s.traceDirectory, "/tmp/b"); }},
        {"trace directory=/tmp/c", [](auto& s) { EXPECT_EQ(s.traceDirectory, "/tmp/c"); }},
        // One-value options use the first value given under a key.
        {"LANGUAGE=FRENCH&LANGUAGE=GERMAN", [](auto& s) { EXPECT_EQ(s.language, "FRENCH"); }},
        // A parameter holding ";" is skipped without a fault.
        {"LANGUAGE=A;B&BOGUS;=1", [](auto& s) { EXPECT_EQ(s.language, "AMERICAN"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto settings = read("oracle://scott:tiger@db:1521/orcl?" + c.query);
        ASSERT_TRUE(settings.ok()) << settings.error().text;
        c.check(settings.value());
    }
}

// SSL and SSL VERIFY take an explicit yes or no word, in any letter case; any
// other value fails, so that no word meaning yes turns verification off.
TEST(ConnectionStringReader, SslAndSslVerifyWords) {
    struct Word {
        const char* value;
        std::optional<bool> on;  // none: the value fails
    };
    const Word words[] = {
        {"TRUE", true},    {"true", true},     {"On", true},       {"ON", true},       {"yes", true},
        {"YES", true},     {"1", true},        {"Enable", true},   {"ENABLED", true},  {"FALSE", false},
        {"false", false},  {"OFF", false},     {"off", false},     {"No", false},      {"0", false},
        {"DISABLE", false}, {"disabled", false}, {"", std::nullopt}, {"Y", std::nullopt},
        {"2", std::nullopt}, {"verify", std::nullopt}, {"%20yes", std::nullopt}, {"on%20", std::nullopt},
        {"None", std::nullopt}, {"tru", std::nullopt},
    };
    const std::string base = "oracle://scott:tiger@db:1521/orcl?";
    for (const Word& w : words) {
        for (const char* key : {"SSL", "SSL VERIFY", "ssl+verify"}) {
            const bool verify = std::string(key) != "SSL";
            SCOPED_TRACE(std::string(key) + "=" + w.value);
            auto settings = read(base + key + "=" + w.value);
            if (!w.on) {
                ASSERT_FALSE(settings.ok());
                EXPECT_EQ(settings.error().kind, ErrorKind::ConnectionString);
                std::string written = w.value;  // the value as written, after its escapes
                for (size_t at; (at = written.find("%20")) != std::string::npos;) written.replace(at, 3, " ");
                EXPECT_EQ(settings.error().text,
                          std::string(verify ? "SSL VERIFY" : "SSL") + " value \"" + written +
                              "\" is neither on (TRUE, ON, YES, 1, ENABLE, ENABLED) nor off (FALSE, OFF, NO, "
                              "0, DISABLE, DISABLED)");
                continue;
            }
            ASSERT_TRUE(settings.ok()) << settings.error().text;
            if (verify) {
                EXPECT_EQ(settings->verifyServerCertificate, *w.on);
                EXPECT_FALSE(settings->tls);
            } else {
                EXPECT_EQ(settings->tls, *w.on);
                EXPECT_EQ(settings->protocol, *w.on ? "tcps" : "tcp");
                EXPECT_TRUE(settings->verifyServerCertificate);
            }
        }
    }
}

TEST(ConnectionStringReader, FaultTexts) {
    struct Case {
        std::string dsn;
        std::string text;
    };
    const std::string base = "oracle://u:p@db:1521/orcl?";
    const Case cases[] = {
        {base + "CONNECT_TIMEOUT=5", "unknown URL option: CONNECT_TIMEOUT"},
        {base + "service_name=x", "unknown URL option: service_name"},
        {base + "Nope%20Option=1", "unknown URL option: Nope Option"},
        {base + "FAILOVER=3",
         "the feature FAILOVER is not supported: failing over is left to the connection handle, which replaces "
         "broken connections"},
        {base + "re-try+time=3",
         "the feature RETRY TIME is not supported: failing over is left to the connection handle, which replaces "
         "broken connections"},
        {base + "RETRYTIME", "the feature RETRY TIME is not supported: failing over is left to the connection "
                             "handle, which replaces broken connections"},
        {base + "TIMEOUT=5s", "TIMEOUT value must be an integer"},
        {base + "CONNECT TIMEOUT=", "TIMEOUT value must be an integer"},
        {base + "READ TIMEOUT=99999999999999999999", "TIMEOUT value must be an integer"},
        {base + "LOB FETCH=later", "LOB FETCH value should be either INLINE/PRE (default) or STREAM/POST"},
        {base + "ENCRYPTION=Maybe", "unknown encryption service level: Maybe use one of the following [ACCEPTED, "
                                    "REJECTED, REQUESTED, REQUIRED]"},
        {base + "DATA INTEGRITY=", "unknown data integrity service level:  use one of the following [ACCEPTED, "
                                   "REJECTED, REQUESTED, REQUIRED]"},
        {base + "CHARSET=Klingon8", "charset Klingon8 is not supported by the driver"},
        {base + "SERVER=nocolon", "address nocolon: missing port in address"},
        {base + "SERVER=a:b:1", "address a:b:1: too many colons in address"},
        {base + "SERVER=[::1", "address [::1: missing ']' in address"},
        {base + "SERVER=[::1]", "address [::1]: missing port in address"},
        {base + "SERVER=[::1]x:1", "address [::1]x:1: missing port in address"},
        {base + "SERVER=[::1]::1", "address [::1]::1: too many colons in address"},
        {base + "SERVER=a[b:1", "address a[b:1: unexpected '[' in address"},
        {base + "SERVER=ab]:1", "address ab]:1: unexpected ']' in address"},
        {base + "CONNSTR=(DESCRIPTION=(CONNECT_DATA=(SERVICE_NAME=x)))", "no address passed in connection string"},
        {base + "CONNSTR=(ADDRESS=(PORT=1521))", "no address passed in connection string"},
        {"oracle://u:p@db/orcl", "address db: missing port in address"},
        {"oracle://u:p@db:1:2/orcl", "address db:1:2: too many colons in address"},
        {"oracle://u:p@/orcl", "missing port in address"},
        {"scott/tiger@db:1521/orcl", "missing port in address"},
        {"oracle:scott/tiger@db:1521/orcl", "missing port in address"},
        {"oracle://u:p@:/orcl", "empty connection servers"},
        {"oracle://u:p@:1521/orcl?SERVER=%20", "empty connection servers"},
        {"oracle://u:p@db:1521/?SID=X&WALLET=/nowhere", "you should specify server/service if you will use wallet"},
        {"oracle://u:p@db:1521/", "empty SID and service name"},
        {"oracle://u:p@db:1521///", "empty SID and service name"},
    };
    for (const Case& c : cases) {
        auto settings = read(c.dsn);
        ASSERT_FALSE(settings.ok()) << c.dsn;
        EXPECT_EQ(settings.error().kind, ErrorKind::ConnectionString) << c.dsn;
        EXPECT_EQ(settings.error().text, c.text) << c.dsn;
    }
}

TEST(ConnectionStringReader, ServerValuesAppendInOrderSkippingBlanks) {
    ConnectionSettings s =
        readOk("oracle://u:p@db:1521/orcl?SERVER=h2:1600&SERVER=%20%20&SERVER=h3:&server=h4:x&SERVER=%20[::2]:7%20");
    std::vector<ServerEntry> expected = {
        {"", "db", 1521}, {"", "h2", 1600}, {"", "h3", 1521}, {"", "::2", 7}, {"", "h4", 1521}};
    EXPECT_EQ(s.servers, expected);
}

TEST(ConnectionStringReader, DescriptorReplacesServersAndSetsConnectData) {
    const std::string descriptor =
        "(DESCRIPTION=%0D%0A(ADDRESS_LIST=(ADDRESS=(PROTOCOL=tcps)(HOST=h1)(PORT=2484))"
        "(address%20=%20(host%20=%20h2%20)%20)(ADDRESS=(HOST=h3)(WEIRD=1)))"
        "(CONNECT_DATA=(SERVICE_NAME=svc.d)(SID=SIDD)(INSTANCE_NAME=i1)))";
    ConnectionSettings s = readOk("oracle://u:p@db:1521/orcl?SERVER=x:1&SERVICE NAME=opt&CONNSTR=" + descriptor);
    std::vector<ServerEntry> expected = {{"tcps", "h1", 2484}, {"", "h2", 1521}};
    EXPECT_EQ(s.servers, expected);
    EXPECT_EQ(s.serviceName, "svc.d");
    EXPECT_EQ(s.sid, "SIDD");
    EXPECT_EQ(s.instanceName, "i1");
    EXPECT_EQ(s.connectDescriptor.find('\r'), std::string::npos);
    EXPECT_EQ(s.connectDescriptor.find('\n'), std::string::npos);
    EXPECT_TRUE(s.connectDescriptor.starts_with("(DESCRIPTION=(ADDRESS_LIST="));

    // The URL still needs its host-and-port part; an empty one will do.
    std::string onlyDescriptor = "?CONNSTR=(ADDRESS=(HOST=h)(PORT=1))(SID=S)";
    EXPECT_EQ(read("oracle://u:p@/" + onlyDescriptor).error().text, "missing port in address");
    ConnectionSettings fromDescriptor = readOk("oracle://u:p@:/" + onlyDescriptor);
    EXPECT_EQ(fromDescriptor.servers, (std::vector<ServerEntry>{{"", "h", 1}}));
    EXPECT_EQ(fromDescriptor.sid, "S");
}

TEST(ConnectionStringReader, CredentialsAndPrivilege) {
    ConnectionSettings special = readOk("oracle://scott:p@ss:w@rd@db:1521/orcl");
    EXPECT_EQ(special.userName, "scott");
    EXPECT_EQ(special.password, "p@ss:w@rd");

    ConnectionSettings escaped = readOk("oracle://scott:a%2Fb%3Fc%23d%25e+f%20g@db:1521/orcl");
    EXPECT_EQ(escaped.password, "a/b?c#d%e+f g");

    for (const char* user : {"sys", "SYS", "sYs"}) {
        EXPECT_EQ(readOk(std::string("oracle://") + user + ":pw@db:1521/orcl").adminPrivilege,
                  AdminPrivilege::SysDba)
            << user;
    }
    EXPECT_EQ(readOk("oracle://sys:pw@db:1521/orcl?DBA PRIVILEGE=sysbackup").adminPrivilege, AdminPrivilege::SysBackup);
    EXPECT_EQ(readOk("oracle://sys:pw@db:1521/orcl?DBA PRIVILEGE=king").adminPrivilege, AdminPrivilege::None);
    EXPECT_EQ(readOk("oracle://system:pw@db:1521/orcl").adminPrivilege, AdminPrivilege::None);
}

TEST(ConnectionStringReader, MissingUserOrPasswordMeansOperatingSystemLogin) {
    struct Case {
        std::string dsn;
        AuthenticationType type;
        std::vector<std::string> services;
    };
    const Case cases[] = {
        {"oracle://db:1521/orcl", AuthenticationType::OperatingSystem, {"NTS"}},
        {"oracle://scott@db:1521/orcl", AuthenticationType::OperatingSystem, {"NTS"}},
        {"oracle://scott:@db:1521/orcl", AuthenticationType::OperatingSystem, {"NTS"}},
        {"oracle://scott@db:1521/orcl?AUTH TYPE=KERBEROS", AuthenticationType::Kerberos, {"KERBEROS5"}},
        {"oracle://db:1521/orcl?AUTH TYPE=KERBEROS", AuthenticationType::OperatingSystem, {"KERBEROS5", "NTS"}},
        {"oracle://db:1521/orcl?AUTH SERV=NTS", AuthenticationType::OperatingSystem, {"NTS", "NTS"}},
    };
    for (const Case& c : cases) {
        ConnectionSettings s = readOk(c.dsn);
        EXPECT_EQ(s.authType, c.type) << c.dsn;
        EXPECT_EQ(s.authServices, c.services) << c.dsn;
    }
}

TEST(ConnectionStringReader, AccountNameGivesOsUser) {
    struct Case {
        std::optional<std::string> userVariable;
        std::optional<std::string> account;
        std::string query;
        std::string osUser;
    };
    // A "DOMAIN\\user" account gives the part after the first backslash.
    const Case cases[] = {
        {"CORP\\bob\\x", "tester", "", "bob\\x"},
        {"", "CORP\\carol", "", "carol"},
        {std::nullopt, "dave", "", "dave"},
        {"CORP\\bob", std::nullopt, "&OS USER=eve", "eve"},
        {"CORP\\bob", std::nullopt, "&DOMAIN=HOME", "bob"},
        {"frank", std::nullopt, "&OS USER=", ""},
        {std::nullopt, std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        ProcessEnvironment environment = fixedEnvironment();
        environment.userVariable = c.userVariable;
        environment.accountName = c.account;
        auto s = readConnectionString("oracle://u:p@db:1521/orcl?SID=x" + c.query, environment);
        ASSERT_TRUE(s.ok()) << s.error().text;
        EXPECT_EQ(s->osUser, c.osUser) << c.query;
    }
}

TEST(ConnectionStringReader, ProgramNameIsTheExecutableFileNameUnlessGiven) {
    ProcessEnvironment environment = fixedEnvironment();
    environment.executablePath = "/srv/tools/dw-export";
    auto s = readConnectionString("oracle://u:p@db:1521/orcl", environment);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->programName, "dw-export");
    EXPECT_EQ(readOk("oracle://u:p@db:1521/orcl?PROGRAM=mine").programName, "mine");
}

}  // namespace
}  // namespace dw
