// oracle-test-server: a scriptable server speaking the Oracle network protocol,
// for tests, benchmarks and the demo. See docs/test-server.md.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "test-server/scenario.h"
#include "test-server/test_server.h"

namespace {

// Returns the exit status 2 so that callers can write "return usage()"; failures to load the
// scenario or start the server give 1 instead.
int usage() {
    std::fprintf(stderr,
                 "usage: oracle-test-server --scenario FILE [--address IPV4] [--port N] "
                 "[--tls-port N --cert FILE --key FILE] [--trace DIR] "
                 "[--db-version V]\n");
    return 2;
}

// Leaves the port untouched on failure. The whole text must be a number, so "80x" and an empty
// string fail, while 0 and 65535 pass.
bool parsePort(const char* text, uint16_t& port) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!text[0] || *end != '\0' || value < 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace dw::testserver;
    ServerOptions options;
    std::string scenarioPath;
    std::string dbVersion;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Each option takes a value, so a last argument standing alone is refused before its name
        // is looked at.
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (arg == "--address") {
            options.address = value;
        } else if (arg == "--port") {
            if (!parsePort(value, options.port)) return usage();
        } else if (arg == "--tls-port") {
            uint16_t port = 0;
            if (!parsePort(value, port)) return usage();
            options.tlsPort = port;
        } else if (arg == "--cert") {
            options.certFile = value;
        } else if (arg == "--key") {
            options.keyFile = value;
        } else if (arg == "--trace") {
            options.traceDirectory = value;
        } else if (arg == "--db-version") {
            dbVersion = value;
        } else if (arg == "--scenario") {
            scenarioPath = value;
        } else {
            return usage();
        }
    }
    if (scenarioPath.empty()) return usage();
    if (options.tlsPort && (options.certFile.empty() || options.keyFile.empty())) return usage();

    auto scenario = loadScenario(scenarioPath);
    if (!scenario) {
        std::fprintf(stderr, "%s\n", scenario.error().text.c_str());
        return 1;
    }
    // The loaded scenario is held as const, so a version override is applied to a copy, which then
    // takes its place.
    std::shared_ptr<const Scenario> played = scenario.value();
    if (!dbVersion.empty()) {
        // The same scenario played as another release.
        auto changed = std::make_shared<Scenario>(*played);
        if (dw::Status s = setDatabaseVersion(changed->database, dbVersion); !s) {
            std::fprintf(stderr, "%s\n", s.error().text.c_str());
            // The version came from the command line, so a bad one exits with 2 like other usage
            // errors.
            return 2;
        }
        played = std::move(changed);
    }

    // Signals are taken by sigwait below; every thread inherits the mask.
    sigset_t signals;
    // The mask has to be in place before the server starts: a thread created earlier would not
    // have these signals blocked, and a SIGTERM delivered to it would end the process without the
    // stop below.
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then fails with an error in that write instead
    // of killing the whole process.
    std::signal(SIGPIPE, SIG_IGN);

    auto server = TestServer::start(played, options);
    if (!server) {
        std::fprintf(stderr, "%s\n", server.error().text.c_str());
        return 1;
    }
    // The port is asked of the running server, not taken from the options.
    std::printf("listening on %s:%u\n", options.address.c_str(),
                static_cast<unsigned>(server.value()->port()));
    if (options.tlsPort) {
        std::printf("tls listening on %s:%u\n", options.address.c_str(),
                    static_cast<unsigned>(server.value()->tlsPort()));
    }
    // When stdout is a pipe it is fully buffered, and main is about to block, so without the flush
    // a program waiting for these lines would not see them.
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    server.value()->stop();
    return 0;
}
