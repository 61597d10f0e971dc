// Two-task common (TTC) protocol constants shared by the client and the test
// server: message types, function codes, capabilities, login keys, execute
// options. Append new values; never renumber.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dw::wire {

// ---------------------------------------------------------------------------
// TTC message types (first byte of every TTC message).

enum MessageType : uint8_t {
    kMsgProtocol = 1,
    kMsgDataTypes = 2,
    kMsgFunction = 3,
    kMsgError = 4,
    kMsgRowHeader = 6,
    kMsgRowData = 7,
    kMsgParameter = 8,
    kMsgStatus = 9,
    kMsgIoVector = 11,
    kMsgLobData = 14,
    kMsgWarning = 15,
    kMsgDescribeInfo = 16,
    kMsgPiggyback = 17,
    kMsgFlushOutBinds = 19,
    kMsgBitVector = 21,
    kMsgServerSidePiggyback = 23,
    kMsgOnewayFunction = 26,
    kMsgImplicitResultset = 27,
    kMsgRenegotiate = 28,
    kMsgEndOfRequest = 29,
    kMsgToken = 33,  // a pipelined reply's token: the token number of the call it answers
    kMsgFastAuth = 34,
};

// TTC function codes (after kMsgFunction).
enum FunctionCode : uint8_t {
    kFuncReexecute = 4,
    kFuncFetch = 5,
    kFuncLogoff = 9,
    kFuncCommit = 14,
    kFuncRollback = 15,
    kFuncReexecuteAndFetch = 78,
    kFuncExecute = 94,
    kFuncLobOp = 96,
    kFuncCloseCursors = 105,
    kFuncAuthPhaseTwo = 115,
    kFuncAuthPhaseOne = 118,
    kFuncCancelAll = 120,
    kFuncSetEndToEndAttr = 135,
    kFuncPing = 147,
    kFuncSessionGet = 162,
    kFuncSessionRelease = 163,
    kFuncSessionState = 176,
    kFuncVersion = 59,              // the database banner and version number
    kFuncSetSchema = 152,
    kFuncAppContext = 154,
    kFuncPipelineBegin = 199,       // a piggyback: the calls after it are pipelined
    kFuncPipelineEnd = 200,         // the last call of a pipeline
    kFuncEndUserSecurityContext = 205,  // a piggyback: attaches an end user's security context
};

// Server side piggyback operation codes.
enum ServerPiggybackCode : uint8_t {
    kServerPiggybackQueryCacheInvalidation = 1,
    kServerPiggybackOsPidMts = 2,
    kServerPiggybackTraceEvent = 3,
    kServerPiggybackSessionReturn = 4,
    kServerPiggybackSync = 5,
    kServerPiggybackLtxid = 7,
    kServerPiggybackAcReplayContext = 8,
    kServerPiggybackExtSync = 9,
    kServerPiggybackSessionSignature = 10,
};

// Data type representations in the data types negotiation.
inline constexpr uint8_t kTypeRepNative = 0;
inline constexpr uint8_t kTypeRepUniversal = 1;
inline constexpr uint8_t kTypeRepOracle = 10;

// The 11-byte day-to-second interval in which the data types exchange carries
// a time zone (client offset out, database zone back, when kRcapTzEx is agreed):
// a 4-byte day count biased by kDurationMid, then hours and minutes each biased
// by kDurationOffset, then a fixed trailer. An hour byte above
// kTimeZoneRegionThreshold marks a region id instead of an offset.
inline constexpr size_t kTimeZoneIntervalSize = 11;
inline constexpr uint32_t kDurationMid = 0x80000000;
inline constexpr uint8_t kDurationOffset = 60;
inline constexpr uint8_t kTimeZoneRegionThreshold = 120;

inline constexpr uint16_t kCharsetUtf8 = 873;
inline constexpr uint16_t kCharsetUtf16 = 2000;
inline constexpr uint8_t kEncodingMultiByte = 0x01;
inline constexpr uint8_t kEncodingConvLength = 0x02;

// ---------------------------------------------------------------------------
// Compile-time capabilities: indexes into the capability vector and values.

inline constexpr size_t kCcapSqlVersion = 0;
inline constexpr size_t kCcapLogonTypes = 4;
inline constexpr size_t kCcapFeatureBackport = 5;
inline constexpr size_t kCcapFieldVersion = 7;
inline constexpr size_t kCcapServerDefineConv = 8;
inline constexpr size_t kCcapDequeueWithSelector = 9;
inline constexpr size_t kCcapTtc1 = 15;
inline constexpr size_t kCcapOci1 = 16;
inline constexpr size_t kCcapTdsVersion = 17;
inline constexpr size_t kCcapRpcVersion = 18;
inline constexpr size_t kCcapRpcSig = 19;
inline constexpr size_t kCcapDbfVersion = 21;
inline constexpr size_t kCcapLob = 23;
inline constexpr size_t kCcapTtc2 = 26;
inline constexpr size_t kCcapUb2Dty = 27;
inline constexpr size_t kCcapOci2 = 31;
inline constexpr size_t kCcapClientFn = 34;
inline constexpr size_t kCcapOci3 = 35;
inline constexpr size_t kCcapTtc3 = 37;
inline constexpr size_t kCcapSessSignatureVersion = 39;
inline constexpr size_t kCcapTtc4 = 40;
inline constexpr size_t kCcapLob2 = 42;
inline constexpr size_t kCcapTtc5 = 44;
inline constexpr size_t kCcapVectorFeatures = 52;
inline constexpr size_t kCcapCount = 53;

// TTC field versions: message layouts grow with them.
inline constexpr uint8_t kFieldVersion11_2 = 6;
inline constexpr uint8_t kFieldVersion12_1 = 7;
inline constexpr uint8_t kFieldVersion12_2 = 8;
inline constexpr uint8_t kFieldVersion12_2Ext1 = 9;
inline constexpr uint8_t kFieldVersion18_1 = 10;
inline constexpr uint8_t kFieldVersion18_1Ext1 = 11;
inline constexpr uint8_t kFieldVersion19_1 = 12;
inline constexpr uint8_t kFieldVersion19_1Ext1 = 13;
inline constexpr uint8_t kFieldVersion20_1 = 14;
inline constexpr uint8_t kFieldVersion20_1Ext1 = 15;
inline constexpr uint8_t kFieldVersion21_1 = 16;
inline constexpr uint8_t kFieldVersion23_1 = 17;
inline constexpr uint8_t kFieldVersion23_1Ext1 = 18;
inline constexpr uint8_t kFieldVersion23_1Ext2 = 19;
inline constexpr uint8_t kFieldVersion23_1Ext3 = 20;
inline constexpr uint8_t kFieldVersion23_4 = 24;
inline constexpr uint8_t kFieldVersionMax = 24;

inline constexpr uint8_t kCcapSqlVersionMax = 6;
inline constexpr uint8_t kCcapO5Logon = 8;
inline constexpr uint8_t kCcapO5LogonNp = 2;
inline constexpr uint8_t kCcapO7Logon = 32;
inline constexpr uint8_t kCcapO8LogonLongIdentifier = 64;
inline constexpr uint8_t kCcapO9LogonLongPassword = 0x80;
inline constexpr uint8_t kCcapEndOfCallStatus = 0x01;
inline constexpr uint8_t kCcapIndRcd = 0x08;
inline constexpr uint8_t kCcapFastBvec = 0x20;
inline constexpr uint8_t kCcapFastSessionPropagate = 0x10;
inline constexpr uint8_t kCcapAppCtxPiggyback = 0x80;
inline constexpr uint8_t kCcapTdsVersionMax = 3;
inline constexpr uint8_t kCcapRpcVersionMax = 7;
inline constexpr uint8_t kCcapRpcSigValue = 3;
inline constexpr uint8_t kCcapDbfVersionMax = 1;
inline constexpr uint8_t kCcapLtxid = 0x08;
inline constexpr uint8_t kCcapImplicitResults = 0x10;
inline constexpr uint8_t kCcapBigChunkClr = 0x20;
inline constexpr uint8_t kCcapKeepOutOrder = 0x80;
inline constexpr uint8_t kCcapLobUb8Size = 0x01;
inline constexpr uint8_t kCcapLobEncs = 0x02;
inline constexpr uint8_t kCcapLobPrefetchData = 0x04;
inline constexpr uint8_t kCcapLobTempSize = 0x08;
inline constexpr uint8_t kCcapLobPrefetch = 0x40;
inline constexpr uint8_t kCcapLob12c = 0x80;
inline constexpr uint8_t kCcapDrcp = 0x10;
inline constexpr uint8_t kCcapZlnp = 0x04;
inline constexpr uint8_t kCcapInbandNotification = 0x04;
inline constexpr uint8_t kCcapEndOfRequest = 0x20;
inline constexpr uint8_t kCcapClientFnMax = 12;
inline constexpr uint8_t kCcapLob2Quasi = 0x01;
inline constexpr uint8_t kCcapLob2_2gbPrefetch = 0x04;
inline constexpr uint8_t kCcapImplicitPool = 0x08;
inline constexpr uint8_t kCcapOauthMsgOnErr = 0x10;
inline constexpr uint8_t kCcapVectorSupport = 0x08;
inline constexpr uint8_t kCcapVectorFeatureBinary = 0x01;
inline constexpr uint8_t kCcapVectorFeatureSparse = 0x02;
inline constexpr uint8_t kCcapSessionlessTxns = 0x20;
inline constexpr uint8_t kCcapOci3OcsSync = 0x20;

// Runtime capabilities.
inline constexpr size_t kRcapCompat = 0;
inline constexpr size_t kRcapTz = 1;
inline constexpr size_t kRcapTtc = 6;
inline constexpr size_t kRcapCount = 7;
inline constexpr uint8_t kRcapCompat81 = 2;
inline constexpr uint8_t kRcapTzEx = 0x01;  // time zones travel in the data types exchange
inline constexpr uint8_t kRcapTtcZeroCopy = 0x01;
inline constexpr uint8_t kRcapTtc32k = 0x04;

// ---------------------------------------------------------------------------
// Authentication.

// Logon modes sent in both authentication phases.
inline constexpr uint32_t kAuthModeLogon = 0x00000001;
inline constexpr uint32_t kAuthModeChangePassword = 0x00000002;
inline constexpr uint32_t kAuthModeSysdba = 0x00000020;
inline constexpr uint32_t kAuthModeSysoper = 0x00000040;
inline constexpr uint32_t kAuthModePrelim = 0x00000080;
inline constexpr uint32_t kAuthModeWithPassword = 0x00000100;
inline constexpr uint32_t kAuthModeSysasm = 0x00400000;
inline constexpr uint32_t kAuthModeSysbackup = 0x01000000;
inline constexpr uint32_t kAuthModeSysdg = 0x02000000;
inline constexpr uint32_t kAuthModeSyskm = 0x04000000;
inline constexpr uint32_t kAuthModeSysrac = 0x08000000;
inline constexpr uint32_t kAuthModeIamToken = 0x20000000;

// Password verifier types announced by the server (AUTH_VFR_DATA flags) are
// in database/crypto/o5logon_crypto.h, with the cryptography they select.

// Authentication key names.
inline constexpr const char* kAuthTerminal = "AUTH_TERMINAL";
inline constexpr const char* kAuthProgramName = "AUTH_PROGRAM_NM";
inline constexpr const char* kAuthMachine = "AUTH_MACHINE";
inline constexpr const char* kAuthPid = "AUTH_PID";
inline constexpr const char* kAuthSid = "AUTH_SID";           // operating-system user
inline constexpr const char* kAuthConnectString = "AUTH_CONNECT_STRING";
inline constexpr const char* kAuthProxyClientName = "PROXY_CLIENT_NAME";
inline constexpr const char* kAuthSessionKey = "AUTH_SESSKEY";
inline constexpr const char* kAuthPassword = "AUTH_PASSWORD";
inline constexpr const char* kAuthNewPassword = "AUTH_NEWPASSWORD";
inline constexpr const char* kAuthPbkdf2SpeedyKey = "AUTH_PBKDF2_SPEEDY_KEY";
inline constexpr const char* kAuthVerifierData = "AUTH_VFR_DATA";
inline constexpr const char* kAuthPbkdf2CskSalt = "AUTH_PBKDF2_CSK_SALT";
inline constexpr const char* kAuthPbkdf2VgenCount = "AUTH_PBKDF2_VGEN_COUNT";
inline constexpr const char* kAuthPbkdf2SderCount = "AUTH_PBKDF2_SDER_COUNT";
inline constexpr const char* kAuthServerResponse = "AUTH_SVR_RESPONSE";
inline constexpr const char* kAuthSessionId = "AUTH_SESSION_ID";
inline constexpr const char* kAuthSerialNumber = "AUTH_SERIAL_NUM";
inline constexpr const char* kAuthVersionNumber = "AUTH_VERSION_NO";
inline constexpr const char* kAuthVersionString = "AUTH_VERSION_STRING";
inline constexpr const char* kAuthDbName = "AUTH_DBNAME";
inline constexpr const char* kAuthAlterSession = "AUTH_ALTER_SESSION";
inline constexpr const char* kAuthLanguage = "AUTH_NLS_LXLAN";
inline constexpr const char* kAuthTerritory = "AUTH_NLS_LXCTERRITORY";
inline constexpr const char* kAuthFailoverId = "AUTH_FAILOVER_ID";
inline constexpr const char* kSessionClientCharset = "SESSION_CLIENT_CHARSET";
inline constexpr const char* kSessionClientDriverName = "SESSION_CLIENT_DRIVER_NAME";
inline constexpr const char* kSessionClientVersion = "SESSION_CLIENT_VERSION";
inline constexpr const char* kSessionClientLobattr = "SESSION_CLIENT_LOBATTR";
inline constexpr const char* kAuthCopyrightText = "AUTH_COPYRIGHT";
inline constexpr const char* kAuthUdsSeed = "AUTH_UDS_SEED";  // unused; reserved for the server

// ---------------------------------------------------------------------------
// Execute options.

inline constexpr uint32_t kExecParse = 0x01;
inline constexpr uint32_t kExecBind = 0x08;
inline constexpr uint32_t kExecDefine = 0x10;
inline constexpr uint32_t kExecExecute = 0x20;
inline constexpr uint32_t kExecFetch = 0x40;
inline constexpr uint32_t kExecCommit = 0x100;
inline constexpr uint32_t kExecCommitReexecute = 0x1;
inline constexpr uint32_t kExecPlsqlBind = 0x400;
inline constexpr uint32_t kExecDmlRowcounts = 0x4000;
inline constexpr uint32_t kExecNotPlsql = 0x8000;
inline constexpr uint32_t kExecImplicitResultset = 0x8000;
inline constexpr uint32_t kExecDescribe = 0x20000;
inline constexpr uint32_t kExecNoCompressedFetch = 0x40000;
inline constexpr uint32_t kExecBatchErrors = 0x80000;
inline constexpr uint32_t kExecNoImplicitRelease = 0x200000;

// Parameter message keyword numbers.
inline constexpr uint16_t kKeywordCurrentSchema = 168;
inline constexpr uint16_t kKeywordEdition = 172;
inline constexpr uint16_t kKeywordTransactionId = 201;

// End of call status flags.
inline constexpr uint32_t kEndOfCallTxnInProgress = 0x00000002;
inline constexpr uint32_t kEndOfCallSessionRelease = 0x00008000;

// ---------------------------------------------------------------------------
// LOB operations.

inline constexpr uint32_t kLobOpGetLength = 0x0001;
inline constexpr uint32_t kLobOpRead = 0x0002;
inline constexpr uint32_t kLobOpFreeTemp = 0x0111;
inline constexpr uint32_t kLobOpCreateTemp = 0x0110;
inline constexpr uint32_t kLobOpWrite = 0x0040;
inline constexpr uint32_t kLobOpGetChunkSize = 0x4000;
inline constexpr uint32_t kLobOpFileOpen = 0x0100;
inline constexpr uint32_t kLobOpFileClose = 0x0200;
inline constexpr uint32_t kLobOpArray = 0x80000;
inline constexpr uint8_t kLobLocFlagsBlob = 0x01;
inline constexpr uint8_t kLobLocFlagsValueBased = 0x20;
inline constexpr uint8_t kLobLocFlagsAbstract = 0x40;
inline constexpr uint8_t kLobLocFlagsInit = 0x08;
inline constexpr uint8_t kLobLocFlagsTemp = 0x01;
inline constexpr uint8_t kLobLocFlagsVarLengthCharset = 0x80;
inline constexpr size_t kLobLocOffsetFlag1 = 4;
inline constexpr size_t kLobLocOffsetFlag3 = 6;
inline constexpr size_t kLobLocOffsetFlag4 = 7;
inline constexpr size_t kLobLocFixedOffset = 16;
inline constexpr uint32_t kLobPrefetchFlag = 0x2000000;

// Flags of a column description's user-defined-storage (UDS) field.
inline constexpr uint32_t kUdsFlagIsJson = 0x00000100;  // the column holds JSON
inline constexpr uint32_t kUdsFlagIsOson = 0x00000800;  // its JSON travels as OSON

// ---------------------------------------------------------------------------
// Server error codes the client treats specially.

inline constexpr int kErrNoDataFound = 1403;
inline constexpr int kErrInconsistentDataTypes = 932;
inline constexpr int kErrVarNotInSelectList = 1007;
inline constexpr int kErrUserRequestedCancel = 1013;
inline constexpr int kErrConnectionRefused = 12564;       // also a refusal that names no code
inline constexpr int kErrEncryptionIncompatible = 12660;  // native encryption or checksumming settings do not meet

// Codes after which the session can run nothing more.
inline constexpr int kErrSessionKilled = 28;             // a new session is not killed
inline constexpr int kErrInvalidCursor = 1001;           // the session lost its cursors (reset under us)
inline constexpr int kErrNotLoggedOn = 1012;             // the session ended on the server
inline constexpr int kErrInitOrShutdown = 1033;          // the instance comes back
inline constexpr int kErrOracleNotAvailable = 1034;      // the instance was down for this session
inline constexpr int kErrImmediateShutdown = 1089;       // this session ends with the instance
inline constexpr int kErrEndOfFileOnChannel = 3113;
inline constexpr int kErrNotConnected = 3114;
inline constexpr int kErrConnectionLostContact = 3135;
inline constexpr int kErrInstancesBlocking = 12528;      // the listener blocks new connections for now
inline constexpr int kErrConnectionClosed = 12537;

// Other limits.
inline constexpr uint8_t kEscapeChar = 253;
inline constexpr size_t kMaxRowidLength = 18;
inline constexpr size_t kMaxUrowidLength = 3950;
inline constexpr uint32_t kMaxLongLength = 0x7FFFFFFF;

}  // namespace dw::wire

namespace dw::wire {

// The return-parameter message (kMsgParameter) of a statement call starts with
// the al8o4 array of UB4 values. A reply carries a query identifier when the
// array has more than kAl8o4QueryIdHigh entries: the identifier is
// (al8o4[kAl8o4QueryIdHigh] << 32) | al8o4[kAl8o4QueryIdLow], and zero means none.
inline constexpr size_t kAl8o4QueryIdLow = 8;
inline constexpr size_t kAl8o4QueryIdHigh = 9;

}  // namespace dw::wire
