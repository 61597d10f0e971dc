#include "database/ttc/capabilities.h"

namespace dw::ttc {

Capabilities::Capabilities(bool endOfRequestOffered) : endOfRequest(endOfRequestOffered) {
    compile[kCcapSqlVersion] = kCcapSqlVersionMax;
    compile[kCcapLogonTypes] = kCcapO5Logon | kCcapO5LogonNp | kCcapO7Logon |
                               kCcapO8LogonLongIdentifier | kCcapO9LogonLongPassword;
    compile[kCcapFieldVersion] = fieldVersion;
    compile[kCcapServerDefineConv] = 1;
    compile[kCcapDequeueWithSelector] = 1;
    compile[kCcapTtc1] = kCcapFastBvec | kCcapEndOfCallStatus | kCcapIndRcd;
    compile[kCcapOci1] = kCcapFastSessionPropagate | kCcapAppCtxPiggyback;
    compile[kCcapTdsVersion] = kCcapTdsVersionMax;
    compile[kCcapRpcVersion] = kCcapRpcVersionMax;
    compile[kCcapRpcSig] = kCcapRpcSigValue;
    compile[kCcapDbfVersion] = kCcapDbfVersionMax;
    compile[kCcapLob] = kCcapLobUb8Size | kCcapLobEncs | kCcapLobPrefetch | kCcapLobTempSize |
                        kCcapLob12c | kCcapLobPrefetchData;
    compile[kCcapUb2Dty] = 1;
    compile[kCcapLob2] = kCcapLob2Quasi | kCcapLob2_2gbPrefetch;
    compile[kCcapTtc3] = kCcapImplicitResults | kCcapBigChunkClr | kCcapKeepOutOrder | kCcapLtxid;
    compile[kCcapOci3] = kCcapOci3OcsSync;
    compile[kCcapTtc2] = kCcapZlnp;
    compile[kCcapOci2] = kCcapDrcp;
    compile[kCcapClientFn] = kCcapClientFnMax;
    compile[kCcapSessSignatureVersion] = kFieldVersion12_2;
    compile[kCcapTtc4] = kCcapInbandNotification;
    if (endOfRequest) compile[kCcapTtc4] |= kCcapEndOfRequest;
    compile[kCcapFeatureBackport] = kCcapImplicitPool | kCcapOauthMsgOnErr;
    compile[kCcapTtc5] = kCcapVectorSupport | kCcapSessionlessTxns;
    compile[kCcapVectorFeatures] = kCcapVectorFeatureBinary | kCcapVectorFeatureSparse;

    runtime[kRcapCompat] = kRcapCompat81;
    runtime[kRcapTz] = kRcapTzEx;
    runtime[kRcapTtc] = kRcapTtcZeroCopy | kRcapTtc32k;
}

void Capabilities::adjustForServerCompileCaps(const std::string& serverCaps) {
    if (serverCaps.size() > kCcapFieldVersion) {
        auto serverVersion = static_cast<uint8_t>(serverCaps[kCcapFieldVersion]);
        if (serverVersion < fieldVersion) {
            fieldVersion = serverVersion;
            compile[kCcapFieldVersion] = fieldVersion;
        }
    }
    // End-of-request markers are used only from field version 23.4 on.
    if (fieldVersion < kFieldVersion23_4 && endOfRequest) {
        compile[kCcapTtc4] &= static_cast<uint8_t>(~kCcapEndOfRequest);
        endOfRequest = false;
    }
}

void Capabilities::adjustForServerRuntimeCaps(const std::string& serverCaps) {
    // The time zone fields change the data types exchange: offered only when
    // the server confirms it knows them.
    if (serverCaps.size() <= kRcapTz || (serverCaps[kRcapTz] & kRcapTzEx) == 0) runtime[kRcapTz] = 0;
    bool has32k = serverCaps.size() > kRcapTtc && (serverCaps[kRcapTtc] & kRcapTtc32k);
    maxStringSize = has32k ? 32767 : 4000;
}

}  // namespace dw::ttc
