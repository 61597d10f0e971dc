/*
 * Fills the two byte arrays that describe the client, then cuts them down in place to what the
 * server's own arrays allow. The constructor states the full offer; the two adjust methods each
 * take one server array and can run in either order, since they touch different fields. Offers are
 * only withdrawn, so a later call can't restore one. Channel holds a reference to this object, so
 * the narrowed fieldVersion and endOfRequest steer how later messages are written and parsed.
 */
#include "database/ttc/capabilities.h"

namespace dw::ttc {

// Entries not assigned here stay zero from the member initialisers, which have also set
// fieldVersion before the body copies it.
Capabilities::Capabilities(bool endOfRequestOffered) : endOfRequest(endOfRequestOffered) {
    compile[wire::kCcapSqlVersion] = wire::kCcapSqlVersionMax;
    compile[wire::kCcapLogonTypes] = wire::kCcapO5Logon | wire::kCcapO5LogonNp | wire::kCcapO7Logon |
                               wire::kCcapO8LogonLongIdentifier | wire::kCcapO9LogonLongPassword;
    compile[wire::kCcapFieldVersion] = fieldVersion;
    compile[wire::kCcapServerDefineConv] = 1;
    compile[wire::kCcapDequeueWithSelector] = 1;
    compile[wire::kCcapTtc1] = wire::kCcapFastBvec | wire::kCcapEndOfCallStatus | wire::kCcapIndRcd;
    compile[wire::kCcapOci1] = wire::kCcapFastSessionPropagate | wire::kCcapAppCtxPiggyback;
    compile[wire::kCcapTdsVersion] = wire::kCcapTdsVersionMax;
    compile[wire::kCcapRpcVersion] = wire::kCcapRpcVersionMax;
    compile[wire::kCcapRpcSig] = wire::kCcapRpcSigValue;
    compile[wire::kCcapDbfVersion] = wire::kCcapDbfVersionMax;
    compile[wire::kCcapLob] = wire::kCcapLobUb8Size | wire::kCcapLobEncs | wire::kCcapLobPrefetch | wire::kCcapLobTempSize |
                        wire::kCcapLob12c | wire::kCcapLobPrefetchData;
    compile[wire::kCcapUb2Dty] = 1;
    compile[wire::kCcapLob2] = wire::kCcapLob2Quasi | wire::kCcapLob2_2gbPrefetch;
    compile[wire::kCcapTtc3] = wire::kCcapImplicitResults | wire::kCcapBigChunkClr | wire::kCcapKeepOutOrder | wire::kCcapLtxid;
    compile[wire::kCcapOci3] = wire::kCcapOci3OcsSync;
    compile[wire::kCcapTtc2] = wire::kCcapZlnp;
    compile[wire::kCcapOci2] = wire::kCcapDrcp;
    compile[wire::kCcapClientFn] = wire::kCcapClientFnMax;
    compile[wire::kCcapSessSignatureVersion] = wire::kFieldVersion12_2;
    compile[wire::kCcapTtc4] = wire::kCcapInbandNotification;
    // Must follow the plain assignment above, which would otherwise wipe this bit.
    if (endOfRequest) compile[wire::kCcapTtc4] |= wire::kCcapEndOfRequest;
    compile[wire::kCcapFeatureBackport] = wire::kCcapImplicitPool | wire::kCcapOauthMsgOnErr;
    compile[wire::kCcapTtc5] = wire::kCcapVectorSupport | wire::kCcapSessionlessTxns;
    compile[wire::kCcapVectorFeatures] = wire::kCcapVectorFeatureBinary | wire::kCcapVectorFeatureSparse;

    runtime[wire::kRcapCompat] = wire::kRcapCompat81;
    runtime[wire::kRcapTz] = wire::kRcapTzEx;
    runtime[wire::kRcapTtc] = wire::kRcapTtcZeroCopy | wire::kRcapTtc32k;
}

// The lower of the two field versions wins; an array too short to hold one leaves the client's in
// place.
void Capabilities::adjustForServerCompileCaps(const std::string& serverCaps) {
    if (serverCaps.size() > wire::kCcapFieldVersion) {
        // The cast keeps bytes from 0x80 up positive where char is signed.
        auto serverVersion = static_cast<uint8_t>(serverCaps[wire::kCcapFieldVersion]);
        if (serverVersion < fieldVersion) {
            fieldVersion = serverVersion;
            // Keeps the array in step with the member that readErrorInfo uses to choose its
            // layout.
            compile[wire::kCcapFieldVersion] = fieldVersion;
        }
    }
    // End-of-request markers are used only from field version 23.4 on.
    if (fieldVersion < wire::kFieldVersion23_4 && endOfRequest) {
        compile[wire::kCcapTtc4] &= static_cast<uint8_t>(~wire::kCcapEndOfRequest);
        // Left true, readReply would read on past an error or status message, waiting for a
        // marker.
        endOfRequest = false;
    }
}

void Capabilities::adjustForServerRuntimeCaps(const std::string& serverCaps) {
    // The time zone fields change the data types exchange: offered only when
    // the server confirms it knows them.
    if (serverCaps.size() <= wire::kRcapTz || (serverCaps[wire::kRcapTz] & wire::kRcapTzEx) == 0) runtime[wire::kRcapTz] = 0;
    // The size test comes first, so a short array counts as lacking the bit and gives 4000.
    bool has32k = serverCaps.size() > wire::kRcapTtc && (serverCaps[wire::kRcapTtc] & wire::kRcapTtc32k);
    maxStringSize = has32k ? 32767 : 4000;
}

}  // namespace dw::ttc
