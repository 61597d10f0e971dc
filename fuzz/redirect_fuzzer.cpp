// A listener's redirect: the address list and the connect data that the
// client reads from it, and the descriptor it builds for the next server.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "database/connstr/connect_descriptor.h"
#include "database/connstr/connection_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::string address = in.ConsumeRandomLengthString(4096);
    std::string connectData = in.ConsumeRemainingBytesAsString();
    (void)dw::removeLineBreaks(address);
    auto servers = dw::readDescriptorAddresses(address);
    dw::DescriptorConnectData cd = dw::readDescriptorConnectData(connectData);
    // What the client does with them before it connects again.
    dw::ConnectionSettings settings;
    if (cd.serviceName) settings.serviceName = *cd.serviceName;
    if (cd.sid) settings.sid = *cd.sid;
    if (cd.instanceName) settings.instanceName = *cd.instanceName;
    if (servers) {
        for (const dw::ServerEntry& entry : servers.value()) {
            // Values read from descriptors hold no "(", ")" or "=", so the build never refuses them.
            if (!dw::buildConnectDescriptor(settings, entry)) std::abort();
        }
    }
    return 0;
}
