#include "test-server/release_profile.h"

#include "database/wire/tns_constants.h"
#include "database/wire/ttc_constants.h"
#include "test-server/scenario.h"

namespace dw::testserver {

namespace {

// TNS versions: the vendor drivers treat 315 as the first version with
// 4-byte lengths and the 12.1 minimum, 318 as the first with accept flags 2
// and 319 as the first that can signal the end of a response. Each release
// answers the newest version of its generation within those steps.
ReleaseProfile make(const char* name, uint16_t tns, uint8_t field) {
    ReleaseProfile p;
    p.name = name;
    p.tnsVersion = tns;
    p.fieldVersion = field;
    p.largeSdu = tns >= wire::kTnsVersionMinLargeSdu;
    p.dataFlags = tns >= wire::kTnsVersionMinDataFlags;
    return p;
}

}  // namespace

ReleaseProfile releaseProfile(const DatabaseInfo& db) {
    int major = db.versionParts[0];
    int minor = db.versionParts[1];
    ReleaseProfile p;
    if (major > 23 || (major == 23 && minor >= 26)) {
        // 26ai reports itself as 23.26 (and later updates); it answers like 23.4.
        p = make("26ai", 319, wire::kFieldVersion23_4);
    } else if (major == 23 && minor >= 4) {
        p = make("23.4", 319, wire::kFieldVersion23_4);
    } else if (major == 23) {
        // 23.1 to 23.3: 23 field versions, but the drivers use "end of
        // request" from the 23.4 field version on only.
        p = make("23.1", 319, wire::kFieldVersion23_1Ext3);
    } else if (major >= 21) {
        p = make("21", 318, wire::kFieldVersion21_1);
    } else if (major >= 19) {
        p = make("19", 318, wire::kFieldVersion19_1Ext1);
    } else if (major >= 18) {
        p = make("18", 317, wire::kFieldVersion18_1Ext1);
    } else if (major == 12 && minor >= 2) {
        p = make("12.2", 316, wire::kFieldVersion12_2Ext1);
    } else if (major == 12) {
        p = make("12.1", 315, wire::kFieldVersion12_1);
    } else {
        // 11.2: the version 314 accept packet (no large SDU, compression or
        // flags 2 fields) and the 11.2 field version; no PBKDF2 verifiers,
        // which came with 12.1.
        p = make("11.2", 314, wire::kFieldVersion11_2);
        p.verifier12c = false;
        p.extendedStrings = false;  // MAX_STRING_SIZE came with 12.1
    }
    if (db.fieldVersion != 0) p.fieldVersion = db.fieldVersion;
    // The drivers offer "end of request" only to a server with the 23.4
    // field version, after the accept packet's flag.
    p.endOfRequest = p.tnsVersion >= wire::kTnsVersionMinEndOfResponse && p.fieldVersion >= wire::kFieldVersion23_4;
    if (db.endOfRequest) p.endOfRequest = *db.endOfRequest && p.tnsVersion >= wire::kTnsVersionMinEndOfResponse;
    if (db.tzEx) p.tzEx = *db.tzEx;
    // MAX_STRING_SIZE=STANDARD turns extended strings off where the release has them.
    if (db.maxStringSize && p.extendedStrings) p.extendedStrings = *db.maxStringSize == "EXTENDED";
    // Fast authentication (protocol, data types and login phase one in one
    // message) came with 23: "starting in Oracle Database version 23, fast
    // authentication is possible" (Python driver, connection.pyx).
    p.fastAuth = major >= 23 && db.fastAuth.value_or(true);
    return p;
}

}  // namespace dw::testserver
