// Preloaded into the program by an end-to-end test: host names ending in
// ".slow.test" take five seconds to resolve (and then are unknown); every
// other name goes to the system's resolver.
#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    static const char kSlowSuffix[] = ".slow.test";
    const size_t suffix = sizeof kSlowSuffix - 1;
    if (node && std::strlen(node) >= suffix && std::strcmp(node + std::strlen(node) - suffix, kSlowSuffix) == 0) {
        ::sleep(5);
        return EAI_NONAME;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static Lookup next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next ? next(node, service, hints, result) : EAI_FAIL;
}
