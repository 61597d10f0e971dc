/*
 * Turns the options a client sends with its login into the session it gets, or into the error that
 * refuses it. applyLoginOptions works in a fixed order, privilege, proxy client, edition, then
 * time zone, and the first option that fails ends the login. Later steps build on earlier ones: a
 * proxy client replaces the session user set before it, and the zone of an ALTER SESSION statement
 * replaces the database host's. The zone goes through two helpers, one that cuts it out of the
 * statement and one that checks and normalizes it.
 */
#include "test-server/login_options.h"

#include <algorithm>
#include <cctype>

#include "database/types/time_zone.h"
#include "database/wire/ttc_constants.h"

namespace dw::testserver {

namespace {

constexpr const char* kInsufficientPrivileges = "ORA-01031: insufficient privileges";
constexpr const char* kProxyNotAuthorized = "ORA-28150: proxy not authorized to connect as client";
constexpr const char* kNoSuchEdition = "ORA-38802: edition does not exist";
constexpr const char* kRegionNotFound = "ORA-01882: timezone region not found";
constexpr const char* kZoneHourRange = "ORA-01874: time zone hour must be between -15 and 15";
constexpr const char* kZoneMinuteRange = "ORA-01875: time zone minute must be between -59 and 59";
constexpr const char* kEditionKey = "AUTH_ORA_EDITION";

// The logon mode's privilege bits, their names and the user the session runs as.
struct Privilege {
    uint32_t bit;
    const char* name;
    const char* sessionUser;
};
// The order matters when a mode has several of these bits set: the first match in this table
// decides, and later bits are not looked at.
constexpr Privilege kPrivileges[] = {
    {wire::kAuthModeSysdba, "SYSDBA", "SYS"},          {wire::kAuthModeSysoper, "SYSOPER", "PUBLIC"},
    {wire::kAuthModeSysasm, "SYSASM", "SYS"},          {wire::kAuthModeSysbackup, "SYSBACKUP", "SYSBACKUP"},
    {wire::kAuthModeSysdg, "SYSDG", "SYSDG"},          {wire::kAuthModeSyskm, "SYSKM", "SYSKM"},
    {wire::kAuthModeSysrac, "SYSRAC", "SYSRAC"},
};

// The comparison is exact, so callers that pass an upper-cased name match only entries stored in
// upper case.
bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The zone of "... TIME_ZONE = '<zone>'" (or "= LOCAL" / "= DBTIMEZONE"),
// upper case for the keywords; nullopt when the statement sets none.
std::optional<std::string> zoneSetting(const std::string& statement) {
    // Positions found in the upper-case copy are also used to index the original, so both must
    // have the same length. The original is kept because a quoted region name such as Europe/Paris
    // must not lose its case.
    const std::string upper = upperCase(statement);
    size_t pos = upper.find("TIME_ZONE");
    if (pos == std::string::npos) return std::nullopt;
    // Steps over the 9 characters of TIME_ZONE; the loop then takes spaces and equals signs in any
    // mix.
    pos += 9;
    while (pos < upper.size() && (upper[pos] == ' ' || upper[pos] == '=')) ++pos;
    if (pos >= upper.size()) return std::nullopt;
    if (statement[pos] == '\'') {
        size_t end = statement.find('\'', pos + 1);
        // A quote that is never closed counts as no setting, so the session keeps its default zone
        // instead of being refused.
        if (end == std::string::npos) return std::nullopt;
        return statement.substr(pos + 1, end - pos - 1);
    }
    // An unquoted word ends at the first character that is not a letter, digit or underscore, so
    // "local;" gives LOCAL.
    size_t end = pos;
    while (end < upper.size() && (std::isalnum(static_cast<unsigned char>(upper[end])) || upper[end] == '_')) ++end;
    return upper.substr(pos, end - pos);
}

// The session time zone `zone` gives, as SESSIONTIMEZONE shows it, or the refusal.
std::optional<ErrorReply> sessionZone(const DatabaseInfo& db, const std::string& zone, std::string& out) {
    if (zone == "LOCAL") {
        out = db.systimestampZone;  // the database host's zone
        return std::nullopt;
    }
    if (zone == "DBTIMEZONE") {
        out = db.dbTimeZone.value_or("+00:00");
        return std::nullopt;
    }
    // An offset: [+|-]hh:mm, the sign optional.
    if (!zone.empty() && (zone[0] == '+' || zone[0] == '-' || std::isdigit(static_cast<unsigned char>(zone[0])))) {
        const bool signed_ = zone[0] == '+' || zone[0] == '-';
        const char sign = zone[0] == '-' ? '-' : '+';
        size_t colon = zone.find(':');
        const size_t from = signed_ ? 1 : 0;
        // Without a colon the rest of the text is the hours and the minutes count as 0, so "+7"
        // becomes +07:00, and "5:30" becomes +05:30.
        const std::string hours = zone.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        const std::string minutes = colon == std::string::npos ? "0" : zone.substr(colon + 1);
        // At most two digits pass, which also keeps std::stoi from throwing on empty, non-numeric
        // or huge text.
        auto digits = [](const std::string& t) {
            return !t.empty() && t.size() <= 2 &&
                   std::all_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        };
        if (!digits(hours) || !digits(minutes)) return ErrorReply{1882, kRegionNotFound};
        const int h = std::stoi(hours);
        const int m = std::stoi(minutes);
        // Only the magnitude is tested, since the sign was split off before; "-16:00" fails here
        // just as "+16:00" does.
        if (h > 15) return ErrorReply{1874, kZoneHourRange};
        if (m > 59) return ErrorReply{1875, kZoneMinuteRange};
        auto two = [](int n) { return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10); };
        // A zero offset shows as +00:00 whatever its sign.
        out = std::string(1, h == 0 && m == 0 ? '+' : sign) + two(h) + ":" + two(m);
        return std::nullopt;
    }
    if (!TimeZone::resolve(zone)) return ErrorReply{1882, kRegionNotFound};
    // A region name is kept as the client spelled it.
    out = zone;
    return std::nullopt;
}

}  // namespace

std::optional<ErrorReply> applyLoginOptions(const DatabaseInfo& db, const User& user, uint32_t mode,
                                            const std::map<std::string, std::string>& values,
                                            SessionIdentity& identity) {
    // Clears what an earlier call left. After a refusal the identity may be partly filled, so it
    // describes a session only when nullopt is returned.
    identity = SessionIdentity{};
    identity.user = upperCase(user.name);
    for (const Privilege& p : kPrivileges) {
        if (!(mode & p.bit)) continue;
        // The user must have been granted the privilege by name; asking for it in the mode is not
        // enough.
        if (!contains(user.privileges, p.name)) return ErrorReply{1031, kInsufficientPrivileges};
        identity.privilege = p.name;
        identity.user = p.sessionUser;
        break;
    }
    if (auto it = values.find(wire::kAuthProxyClientName); it != values.end()) {
        const std::string client = upperCase(it->second);
        if (!contains(user.proxyClients, client)) return ErrorReply{28150, kProxyNotAuthorized};
        // The connecting user is recorded from the account itself, while the session user becomes
        // the client.
        identity.proxyUser = upperCase(user.name);
        identity.user = client;
    }
    identity.edition = "ORA$BASE";
    if (auto it = values.find(kEditionKey); it != values.end() && !it->second.empty()) {
        const std::string edition = upperCase(it->second);
        if (!contains(db.editions, edition)) return ErrorReply{38802, kNoSuchEdition};
        identity.edition = edition;
    }
    // The default must be set before the statement is read, because sessionZone writes its output
    // only when it accepts the zone.
    identity.timeZone = db.systimestampZone;
    if (auto it = values.find(wire::kAuthAlterSession); it != values.end()) {
        std::string statement = it->second;
        while (!statement.empty() && statement.back() == '\0') statement.pop_back();
        if (std::optional<std::string> zone = zoneSetting(statement)) {
            if (std::optional<ErrorReply> refused = sessionZone(db, *zone, identity.timeZone)) return refused;
        }
    }
    return std::nullopt;
}

}  // namespace dw::testserver
