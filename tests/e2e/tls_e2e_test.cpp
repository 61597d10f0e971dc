// TLS end to end. The words of SSL and SSL VERIFY: the real program against
// TLS test servers whose certificates fail the check (self-signed, expired,
// not yet valid, made for another host). Every word meaning yes refuses the
// server with the TLS library's reason and sends nothing to it; every word
// meaning no connects and exports; any other word fails before connecting.
// Then a listener that requires native network encryption, reached over TCP
// and over TLS: one connection each, one message.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "tests/support/e2e_process.h"

namespace {

using namespace std::chrono_literals;

const char* kScenario = R"({
  "users": [{"name": "scott", "password": "tiger"}],
  "statements": {"SELECT X FROM DUAL": {
    "columns": [{"name": "X", "type": "VARCHAR2", "size": 1}], "rows": [["x"]]}}
})";

// A certificate and its key.
struct Certificate {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, X509_free};
};

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) return false;
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
    return true;
}

// A certificate valid from `fromDays` to `toDays` days from now for the
// subject alternative name `altName` (e.g. "IP:127.0.0.1"), signed by
// `issuer`, or self-signed without one. `ca`: a certificate authority's.
Certificate makeCertificate(long fromDays, long toDays, const std::string& altName, const Certificate* issuer,
                            bool ca = false) {
    Certificate made;
    made.key.reset(EVP_EC_gen("P-256"));
    made.cert.reset(X509_new());
    X509* cert = made.cert.get();
    if (!made.key || !cert) return {};
    X509_set_version(cert, 2);
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), fromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), toDays * 86400);
    X509_set_pubkey(cert, made.key.get());
    const std::string commonName = altName.substr(altName.find(':') + 1);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509* signer = issuer ? issuer->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    bool ok = ca ? addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE") &&
                       addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign")
                 : addExtension(cert, signer, NID_subject_alt_name, altName.c_str());
    if (!ok || X509_sign(cert, issuer ? issuer->key.get() : made.key.get(), EVP_sha256()) == 0) return {};
    return made;
}

// `made` as the PEM files `name`.pem and `name`-key.pem in `dir`.
bool writePem(const std::filesystem::path& dir, const std::string& name, const Certificate& made) {
    if (!made.cert) return false;
    bool ok = true;
    if (FILE* f = std::fopen((dir / (name + ".pem")).c_str(), "w")) {
        ok = PEM_write_X509(f, made.cert.get()) == 1 && ok;
        ok = std::fclose(f) == 0 && ok;
    } else {
        ok = false;
    }
    if (FILE* f = std::fopen((dir / (name + "-key.pem")).c_str(), "w")) {
        ok = PEM_write_PrivateKey(f, made.key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1 && ok;
        ok = std::fclose(f) == 0 && ok;
    } else {
        ok = false;
    }
    return ok;
}

// A TLS test server presenting the certificate `cert`, tracing each connection
// into the directory trace-`name` (which must exist).
struct TlsServer {
    TlsServer(const std::filesystem::path& dir, const std::string& name, const std::string& cert,
              const std::string& scenario = kScenario)
        : traceDir(dir / ("trace-" + name)),
          server(dir, scenario, options(dir, name, cert)) {}

    static e2e::TestServerOptions options(const std::filesystem::path& dir, const std::string& name,
                                          const std::string& cert) {
        e2e::TestServerOptions o;
        o.extraArgs = {"--tls-port", "0", "--cert", (dir / (cert + ".pem")).string(), "--key",
                       (dir / (cert + "-key.pem")).string(), "--trace", (dir / ("trace-" + name)).string()};
        o.scenarioName = name + ".json";
        return o;
    }

    // The connections the server accepted, and how many of them carried any packet.
    std::pair<int, int> connections() const {
        int all = 0;
        int talked = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(traceDir, ec)) {
            ++all;
            if (e2e::readFile(entry.path()).find("recv ") != std::string::npos) ++talked;
        }
        return {all, talked};
    }

    std::filesystem::path traceDir;
    e2e::TestServer server;
};

// Runs `taskFile` (whose tasks are due now) until the task `last` has run; the console.
std::string runTasks(const std::filesystem::path& dir, const std::string& taskFile, const std::string& last) {
    e2e::writeFile(dir / "q.sql", "SELECT X FROM DUAL");
    e2e::writeFile(dir / "tasks.txt", taskFile);
    e2e::ChildProcess program({DUMPWELL_BINARY}, dir);
    const std::string lastStart = "] " + e2e::kStartWord + ": " + last + "\n";
    const bool finished = program.readUntil(
        [&](const std::string& out) {
            size_t at = out.find(lastStart);
            return at != std::string::npos && out.find(e2e::kListenWord, at) != std::string::npos;
        },
        180s);
    program.stop();
    EXPECT_TRUE(finished) << program.output();
    return program.output();
}

// The lines the program printed for task `name`, after its start line and
// before the next task's start line or the listening line.
std::string linesOf(const std::string& console, const std::string& name) {
    const std::string start = "] " + e2e::kStartWord + ": " + name + "\n";
    size_t at = console.find(start);
    if (at == std::string::npos) return "(task did not run)";
    at += start.size();
    size_t end = console.find("\n\n[", at);
    if (end != std::string::npos) ++end;
    size_t listen = console.find("] " + e2e::kListenWord, at);
    if (listen != std::string::npos) end = std::min(end, console.find_last_of("\r\n", listen));
    return console.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(TlsEndToEnd, OnlyAnExplicitNoSkipsTheCertificateCheck) {
    e2e::TempDir dir("dw-tls-verify");
    // The trace directories must exist before the servers start.
    for (const char* name : {"selfsigned", "expired", "notyet", "otherhost", "unchecked"}) {
        std::filesystem::create_directories(dir.path() / (std::string("trace-") + name));
    }
    // A certificate authority the wallet trusts signs the expired, the not yet
    // valid and the other host's certificate, so that their check fails for
    // that reason alone.
    const Certificate authority = makeCertificate(-1, 30, "DNS:dumpwell test authority", nullptr, true);
    ASSERT_TRUE(writePem(dir.path(), "authority", authority));
    ASSERT_TRUE(writePem(dir.path(), "selfsigned", makeCertificate(-1, 30, "IP:127.0.0.1", nullptr)));
    ASSERT_TRUE(writePem(dir.path(), "expired", makeCertificate(-30, -1, "IP:127.0.0.1", &authority)));
    ASSERT_TRUE(writePem(dir.path(), "notyet", makeCertificate(1, 30, "IP:127.0.0.1", &authority)));
    ASSERT_TRUE(writePem(dir.path(), "otherhost", makeCertificate(-1, 30, "DNS:db.example.org", &authority)));
    std::filesystem::create_directories(dir.path() / "wallet");
    const std::string d = dir.path().string();
    const std::string walletCommand = "openssl pkcs12 -export -nokeys -in " + d + "/authority.pem -out " + d +
                                      "/wallet/ewallet.p12 -passout pass:walletpw >/dev/null 2>&1";
    ASSERT_EQ(std::system(walletCommand.c_str()), 0);
    const std::string wallet = "&WALLET=" + d + "/wallet&WALLET PASSWORD=walletpw";

    TlsServer selfSigned(dir.path(), "selfsigned", "selfsigned");
    TlsServer expired(dir.path(), "expired", "expired");
    TlsServer notYet(dir.path(), "notyet", "notyet");
    TlsServer otherHost(dir.path(), "otherhost", "otherhost");
    TlsServer unchecked(dir.path(), "unchecked", "selfsigned");
    for (const TlsServer* s : {&selfSigned, &expired, &notYet, &otherHost, &unchecked}) {
        ASSERT_GT(s->server.tlsPort(), 0) << "test server did not start";
    }

    struct Refusal {
        const TlsServer* server;
        std::string host;
        std::string options;  // after the SSL VERIFY word
        std::string reason;
    };
    const Refusal refusals[] = {
        {&selfSigned, "127.0.0.1", "", "self-signed certificate"},
        {&expired, "127.0.0.1", wallet, "certificate has expired"},
        {&notYet, "127.0.0.1", wallet, "certificate is not yet valid"},
        {&otherHost, "localhost", wallet, "hostname mismatch"},
        {&otherHost, "127.0.0.1", wallet, "IP address mismatch"},
    };
    // "" leaves SSL VERIFY out: on by default.
    const std::vector<std::string> onWords = {"", "TRUE", "on", "Yes", "1", "enable", "ENABLED"};
    const std::vector<std::string> sslOn = {"true", "YES", "On", "1", "Enable", "enabled"};
    const std::vector<std::string> offWords = {"FALSE", "off", "No", "0", "disable", "DISABLED"};

    struct Task {
        std::string name;
        std::string expected;  // the lines the run prints after its start line
    };
    std::vector<Task> tasks;
    std::string taskFile;
    const std::string due = e2e::dueTimeNow();
    auto addTask = [&](const std::string& dsn, const std::string& expected) {
        const std::string name = "t" + std::to_string(tasks.size() + 1);
        tasks.push_back({name, expected});
        taskFile += name + " | " + dsn + " | q.sql | " + due + " | out/" + name + " | false\n";
    };
    std::map<const TlsServer*, int> refusedTasks;
    for (const Refusal& r : refusals) {
        for (size_t i = 0; i < onWords.size(); ++i) {
            const std::string address = r.host + ":" + std::to_string(r.server->server.tlsPort());
            std::string dsn = "oracle://scott:tiger@" + address + "/orcl?SSL=" + sslOn[i % sslOn.size()] + r.options;
            if (!onWords[i].empty()) dsn += "&SSL VERIFY=" + onWords[i];
            addTask(dsn, e2e::kQueryFailed + "tls handshake with " + address + ": certificate verify failed: " +
                             r.reason + "\n");
            ++refusedTasks[r.server];
        }
    }
    const std::string uncheckedAddress = "127.0.0.1:" + std::to_string(unchecked.server.tlsPort());
    for (size_t i = 0; i < offWords.size(); ++i) {
        addTask("oracle://scott:tiger@" + uncheckedAddress + "/orcl?ssl=" + sslOn[i] + "&ssl+verify=" + offWords[i],
                "");
    }
    addTask("oracle://scott:tiger@" + uncheckedAddress + "/orcl?SSL=true&SSL VERIFY=maybe",
            e2e::kQueryFailed +
                "SSL VERIFY value \"maybe\" is neither on (TRUE, ON, YES, 1, ENABLE, ENABLED) nor off (FALSE, OFF, "
                "NO, 0, DISABLE, DISABLED)\n");
    addTask("oracle://scott:tiger@" + uncheckedAddress + "/orcl?SSL=y&SSL VERIFY=false",
            e2e::kQueryFailed +
                "SSL value \"y\" is neither on (TRUE, ON, YES, 1, ENABLE, ENABLED) nor off (FALSE, OFF, NO, 0, "
                "DISABLE, DISABLED)\n");

    const std::string console = runTasks(dir.path(), taskFile, tasks.back().name);

    for (size_t i = 0; i < tasks.size(); ++i) {
        const Task& t = tasks[i];
        SCOPED_TRACE(t.name + ": " + taskFile.substr(0, taskFile.find('\n', taskFile.find(t.name + " |"))));
        const std::string lines = linesOf(console, t.name);
        std::error_code ec;
        const bool exported = std::filesystem::exists(dir.path() / "out" / t.name, ec) &&
                              !std::filesystem::is_empty(dir.path() / "out" / t.name, ec);
        if (t.expected.empty()) {
            EXPECT_NE(lines.find(e2e::kSummaryStart + "1" + e2e::kRows), std::string::npos) << lines;
            EXPECT_EQ(lines.find("[Error]"), std::string::npos) << lines;
            EXPECT_TRUE(exported);
        } else {
            EXPECT_EQ(lines, t.expected);
            EXPECT_FALSE(exported);
        }
    }
    // Each refused task reached its server once, and nothing, not even the
    // connect request, went to it: the TLS handshake ended first.
    for (const auto& [server, count] : refusedTasks) {
        SCOPED_TRACE(server->traceDir.filename().string());
        EXPECT_EQ(server->connections(), std::make_pair(count, 0));
    }
    // Each unchecked task logged in over one connection; the faulty words never connected.
    const int offTasks = static_cast<int>(offWords.size());
    EXPECT_EQ(unchecked.connections(), std::make_pair(offTasks, offTasks));
}

TEST(TlsEndToEnd, ListenerRequiringNativeEncryptionGetsOneConnectionOverTcpOrTls) {
    e2e::TempDir dir("dw-tls-ano");
    std::filesystem::create_directories(dir.path() / "trace-ano");
    ASSERT_TRUE(writePem(dir.path(), "server", makeCertificate(-1, 30, "IP:127.0.0.1", nullptr)));
    std::string scenario = kScenario;
    scenario.replace(scenario.rfind('}'), 1, R"(, "listener": {"encryption": "required"}})");
    TlsServer server(dir.path(), "ano", "server", scenario);
    ASSERT_GT(server.server.tlsPort(), 0) << "test server did not start";
    const std::string due = e2e::dueTimeNow();
    const std::string tcp = "oracle://scott:tiger@127.0.0.1:" + std::to_string(server.server.port()) + "/orcl";
    const std::string tls = "oracle://scott:tiger@127.0.0.1:" + std::to_string(server.server.tlsPort()) +
                            "/orcl?SSL=yes&SSL VERIFY=no";
    const std::string console =
        runTasks(dir.path(), "tcp | " + tcp + " | q.sql | " + due + " | out/tcp | false\n" + "tls | " + tls +
                                 " | q.sql | " + due + " | out/tls | false\n",
                 "tls");
    EXPECT_EQ(linesOf(console, "tcp"), e2e::kQueryFailed +
                                           "the server requires native network encryption or data integrity, which "
                                           "this client does not provide; connect over TLS instead (SSL=true)\n");
    EXPECT_EQ(linesOf(console, "tls"),
              e2e::kQueryFailed +
                  "the server requires native network encryption or data integrity even over TLS, which this client "
                  "does not provide; the server has to accept TLS in their place\n");
    // One connection for each task: no second attempt, no retry of a dropped login.
    EXPECT_EQ(server.connections().first, 2);
}

}  // namespace
