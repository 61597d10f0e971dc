/*
 * Answers three fixed queries from the DatabaseInfo and the system clock. builtinStatement
 * compares the query text and calls the matching function, which starts from an empty query and
 * adds columns and then rows. Cells must follow the order of the columns. Statements are built
 * anew on each call, so the timestamp is current.
 */
#include "test-server/builtin_statements.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "test-server/value_encoder.h"
#include "database/types/time_zone.h"

namespace dw::testserver {
namespace {

// These texts are compared exactly, including case and spacing, so a query spelled differently is
// not recognised.
constexpr const char* kSystimestampSql = "SELECT SYSTIMESTAMP FROM DUAL";
constexpr const char* kNlsParametersSql = "SELECT PARAMETER, VALUE FROM NLS_SESSION_PARAMETERS";
constexpr const char* kDbTimeZoneSql = "SELECT DBTIMEZONE FROM DUAL";

// A built-in query of `sql` with no rows yet.
Statement builtinQuery(const char* sql) {
    Statement s;
    s.sql = sql;
    s.isQuery = true;
    s.builtin = true;
    return s;
}

Column column(const char* name, ColumnType type, uint32_t size = 0) {
    Column c;
    c.name = name;
    c.type = &typeInfo(type);
    c.size = size;
    return c;
}

}  // namespace

Statement makeSystimestamp(const DatabaseInfo& db) {
    Statement s = builtinQuery(kSystimestampSql);
    s.columns.push_back(column("SYSTIMESTAMP", ColumnType::TimestampTz));
    s.columns.back().scale = 6;

    auto now = std::chrono::system_clock::now();
    int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // An offset, or a zone name whose offset at this instant is taken.
    const std::string& zoneText = db.systimestampZone;
    bool hasOffset = false;
    // The zone is put behind a made-up date so that the timestamp parser can read it; only the
    // offset is used. "+05:30" gives 19800 seconds.
    Result<TimestampValue> zone = parseTimestampText("2000-01-01 " + zoneText, hasOffset);
    int32_t offset = zone && hasOffset ? zone->offsetSeconds : 0;
    if (!hasOffset) {
        // A zone name gets its offset for the current instant, daylight saving included; a name
        // that does not resolve leaves 0.
        if (std::optional<TimeZone> named = TimeZone::resolve(zoneText)) offset = named->offsetAtUtc(micros / 1000000);
        // Cuts toward zero: 1172 seconds become 1140, which is 19 minutes.
        offset -= offset % 60;  // whole minutes, as the wire form holds
    }
    std::time_t local = static_cast<std::time_t>(micros / 1000000 + offset);
    std::tm tm{};
    // The offset is already added, so the UTC conversion yields the zone's wall clock whatever
    // zone the process runs in.
    gmtime_r(&local, &tm);
    char text[80];
    // The sign is printed apart from the absolute offset: -12600 becomes -03:30. The microseconds
    // need no shift because the offset is whole seconds.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06lld %c%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<long long>(micros % 1000000), offset < 0 ? '-' : '+', std::abs(offset) / 3600,
                  std::abs(offset) / 60 % 60);
    s.rows.push_back({Cell{Cell::Kind::Text, text}});
    return s;
}

Statement makeNlsParameters(const DatabaseInfo& db) {
    Statement s = builtinQuery(kNlsParametersSql);
    for (const char* name : {"PARAMETER", "VALUE"}) s.columns.push_back(column(name, ColumnType::Varchar2, 64));
    std::map<std::string, std::string> values = {
        {"NLS_LANGUAGE", "AMERICAN"},
        {"NLS_TERRITORY", "AMERICA"},
        {"NLS_CURRENCY", "$"},
        {"NLS_NUMERIC_CHARACTERS", ".,"},
        {"NLS_DATE_FORMAT", "DD-MON-RR"},
        {"NLS_TIMESTAMP_FORMAT", "DD-MON-RR HH.MI.SSXFF AM"},
        {"NLS_TIMESTAMP_TZ_FORMAT", "DD-MON-RR HH.MI.SSXFF AM TZR"},
    };
    // Configured values replace the defaults and may add new names; the map returns the rows
    // sorted by name.
    for (const auto& [name, value] : db.nls) values[name] = value;
    for (const auto& [name, value] : values) {
        s.rows.push_back({Cell{Cell::Kind::Text, name}, Cell{Cell::Kind::Text, value}});
    }
    return s;
}

Statement makeDbTimeZone(const DatabaseInfo& db) {
    Statement s = builtinQuery(kDbTimeZoneSql);
    // Sized to the value: the JDBC thin driver cuts a value at the described size.
    const std::string zone = db.dbTimeZone.value_or("+00:00");
    // The minimum of 6 is the length of an offset such as +00:00; a longer zone name widens the
    // column.
    s.columns.push_back(column("DBTIMEZONE", ColumnType::Varchar2, static_cast<uint32_t>(std::max<size_t>(6, zone.size()))));
    // A database always has a zone; +00:00 is the default of a new one.
    s.rows.push_back({Cell{Cell::Kind::Text, zone}});
    return s;
}

std::optional<Statement> builtinStatement(std::string_view sql, const DatabaseInfo& db) {
    if (sql == kSystimestampSql) return makeSystimestamp(db);
    if (sql == kNlsParametersSql) return makeNlsParameters(db);
    if (sql == kDbTimeZoneSql) return makeDbTimeZone(db);
    return std::nullopt;
}

}  // namespace dw::testserver
