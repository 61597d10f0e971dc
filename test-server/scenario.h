// The scenario a test server plays: database facts, users, listener answers,
// statements and their results, and faults. Read from a JSON file; the format
// is documented in docs/test-server.md.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test-server/hostile_reply.h"
#include "common/column_value.h"
#include "common/result.h"
#include "database/types/charset_table.h"
#include "database/types/column_description.h"
#include "test-server/scenario_binds.h"

namespace dw::testserver {

struct DatabaseInfo {
    std::string versionText = "19.3.0.0.0";  // five dotted numbers
    int versionParts[5] = {19, 3, 0, 0, 0};
    std::string name = "TESTDB";
    std::string instanceName = "testdb1";
    uint16_t charsetId = kCharsetIdAl32Utf8;
    uint16_t ncharsetId = kCharsetIdAl16Utf16;
    std::optional<std::string> dbTimeZone;   // "+05:00"; none when absent
    std::string systimestampZone = "+00:00"; // offset of SELECT SYSTIMESTAMP FROM DUAL
    std::map<std::string, std::string> nls;  // NLS parameter name -> value
    uint8_t fieldVersion = 0;                // TTC field version offered; 0 = from the version
    std::optional<bool> tzEx;                // TZ_EX offered; absent = as the release does
    std::optional<bool> endOfRequest;        // "end of request" mode offered; absent = as the release does
    std::optional<bool> fastAuth;            // fast authentication offered (23 on); absent = as the release does
    std::optional<std::string> maxStringSize;  // "STANDARD" or "EXTENDED"; absent = as the release does
    bool checkDataTypes = true;              // a column type the client did not list fails the query
    bool networkCompression = false;         // SQLNET.COMPRESSION=on: zlib for a client that asks for it
    std::vector<std::string> editions = {"ORA$BASE"};  // editions a login may ask for, upper case
};

enum class VerifierKind { V12c, V11g };

struct User {
    std::string name;      // compared case-insensitively
    std::string password;  // test data: kept in the scenario as given
    VerifierKind verifier = VerifierKind::V12c;
    bool locked = false;
    std::string certificate;  // common name of a TLS client certificate that logs in as this user
    bool expired = false;     // the password has expired: a login must change it
    std::vector<std::string> privileges;    // administrative privileges granted (SYSDBA, SYSOPER, ...), upper case
    std::vector<std::string> proxyClients;  // users this one may connect through to (proxy logins), upper case
};

enum class ListenerAction { Accept, Redirect, Refuse, Other };

struct ListenerEntry {
    ListenerAction action = ListenerAction::Accept;
    std::string address;  // redirect target; "${PORT}" / "${TLS_PORT}" are replaced
    std::string text;     // refusal text, e.g. "(ERR=12514)"
    std::string service;  // redirect: the service name the client asks for at the new address
};

// Where a fault strikes.
enum class Phase { None, Connect, Auth, Execute, Fetch };

// A control packet sent before the reply of a phase.
enum class ControlKind { None, ResetOob, CmanShutdown, Message, OraError, TnsError };

struct Faults {
    Phase dropAt = Phase::None;        // close the connection when this phase starts
    int64_t dropAfterRows = -1;        // close after sending this many rows of a query
    int dropQueryCalls = 0;            // the first K connections lose their query call
    Phase stallAt = Phase::None;       // stop answering (connection stays open)
    Phase malformedAt = Phase::None;   // answer with a packet that makes no sense
    int delayMs = 0;                   // wait before each reply
    int firstRowDelayMs = 0;           // wait before answering a query's execute call
    Phase controlAt = Phase::None;     // send a control packet of `control` before this phase's reply
    ControlKind control = ControlKind::None;
    int controlError = 0;              // OraError / TnsError: the error number
    std::string controlText;           // Message: the notification text
    bool serverPiggybacks = false;     // every execute reply starts with each server piggyback kind
    HostileReply hostile = HostileReply::None;  // bytes a careful client must refuse (hostile_reply.h)
};

// Oracle column types the server can describe and encode.
enum class ColumnType {
    Varchar2, NVarchar2, Char, NChar, Number, BinaryFloat, BinaryDouble, Date, Timestamp,
    TimestampTz, TimestampLtz, IntervalYm, IntervalDs, Raw, Long, LongRaw, Clob, NClob,
    Blob, Bfile, Rowid, Urowid, Boolean, Json, Vector, XmlType, RefCursor,
};

struct TypeInfo {
    ColumnType type;
    const char* name;      // as written in scenarios
    uint8_t oracleType;    // wire type code
    uint8_t charsetForm;   // 0 none, 1 database, 2 national
    uint32_t defaultSize;  // bytes (characters for character types) of a column that gives no size
    bool describesChars;   // the description gives the size in characters too (twice the bytes when national)
    bool describesScale;   // the description gives the column's scale (else 0)
};

// Every type the server can describe: a new type is a value of `ColumnType`,
// a row here and its encoding in value_encoder.cpp's `encodeCellText`.
inline constexpr TypeInfo kColumnTypes[] = {
    // type, name, wire code, character set form, default size, describes chars, describes scale
    {ColumnType::Varchar2, "VARCHAR2", oracle_type::kVarchar, kCharsetFormDatabase, 4000, true, false},
    {ColumnType::NVarchar2, "NVARCHAR2", oracle_type::kVarchar, kCharsetFormNational, 4000, true, false},
    {ColumnType::Char, "CHAR", oracle_type::kChar, kCharsetFormDatabase, 1, true, false},
    {ColumnType::NChar, "NCHAR", oracle_type::kChar, kCharsetFormNational, 1, true, false},
    {ColumnType::Number, "NUMBER", oracle_type::kNumber, 0, 22, false, true},
    {ColumnType::BinaryFloat, "BINARY_FLOAT", oracle_type::kBinaryFloat, 0, 4, false, false},
    {ColumnType::BinaryDouble, "BINARY_DOUBLE", oracle_type::kBinaryDouble, 0, 8, false, false},
    {ColumnType::Date, "DATE", oracle_type::kDate, 0, 7, false, false},
    {ColumnType::Timestamp, "TIMESTAMP", oracle_type::kTimestamp, 0, 11, false, true},
    {ColumnType::TimestampTz, "TIMESTAMP WITH TIME ZONE", oracle_type::kTimestampTz, 0, 13, false, true},
    {ColumnType::TimestampLtz, "TIMESTAMP WITH LOCAL TIME ZONE", oracle_type::kTimestampLtz, 0, 11, false, true},
    {ColumnType::IntervalYm, "INTERVAL YEAR TO MONTH", oracle_type::kIntervalYearToMonth, 0, 5, false, false},
    {ColumnType::IntervalDs, "INTERVAL DAY TO SECOND", oracle_type::kIntervalDayToSecond, 0, 11, false, true},
    {ColumnType::Raw, "RAW", oracle_type::kRaw, 0, 2000, true, false},
    {ColumnType::Long, "LONG", oracle_type::kLong, kCharsetFormDatabase, 4000, false, false},
    {ColumnType::LongRaw, "LONG RAW", oracle_type::kLongRaw, 0, 4000, false, false},
    {ColumnType::Clob, "CLOB", oracle_type::kClob, kCharsetFormDatabase, 4000, false, false},
    {ColumnType::NClob, "NCLOB", oracle_type::kClob, kCharsetFormNational, 4000, false, false},
    {ColumnType::Blob, "BLOB", oracle_type::kBlob, 0, 4000, false, false},
    {ColumnType::Bfile, "BFILE", oracle_type::kBfile, 0, 4000, false, false},
    {ColumnType::Rowid, "ROWID", oracle_type::kRowId, 0, 10, false, false},
    {ColumnType::Urowid, "UROWID", oracle_type::kUrowId, 0, 4000, false, false},
    {ColumnType::Boolean, "BOOLEAN", oracle_type::kBoolean, 0, 4, false, false},
    {ColumnType::Json, "JSON", oracle_type::kJson, 0, 4000, false, false},
    {ColumnType::Vector, "VECTOR", oracle_type::kVector, 0, 4000, false, false},
    {ColumnType::XmlType, "XMLTYPE", oracle_type::kObject, kCharsetFormDatabase, 4000, false, false},
    {ColumnType::RefCursor, "REF CURSOR", oracle_type::kCursor, 0, 4000, false, false},
};

// The table of supported types; nullptr for an unknown name (case-insensitive).
const TypeInfo* findType(std::string_view name);
const TypeInfo& typeInfo(ColumnType type);

struct Column {
    std::string name;
    const TypeInfo* type = nullptr;
    uint32_t size = 0;       // bytes (strings, raw); 0 = a default for the type
    int precision = 0;
    int scale = 0;           // NUMBER scale, or fractional second digits
    bool nullable = true;
    std::string vectorFormat = "float64";  // VECTOR: float32, float64 or int8
    std::optional<uint32_t> vectorDimensions;  // VECTOR: fixed dimensions (none: flexible)
    std::string domainSchema;                // the column's data use case domain (23.1 on)
    std::string domainName;
    std::vector<std::pair<std::string, std::string>> annotations;  // name, value ("": none), 23.1 ext 3 on
};

// One cell as written in the scenario: null, readable text, or raw wire bytes
// (sent as given, for malformed-value tests).
struct Cell {
    // XmlLob: an XMLTYPE document the server keeps in a character LOB.
    enum class Kind { Null, Text, Wire, XmlLob } kind = Kind::Null;
    std::string text;    // Text / XmlLob: the readable value; Wire: the bytes
    bool utf16 = false;  // XmlLob: the LOB content travels in UTF-16 (flagged locator)
};

// A generated column: row number (from 1) -> cell.
struct Generator {
    enum class Kind { Sequence, Text, Constant, Cycle, Date, Null } kind = Kind::Sequence;
    int64_t start = 1;
    int64_t step = 1;
    std::string prefix;               // Text: prefix + row number
    std::vector<Cell> values;         // Constant (one) / Cycle (several)
    int64_t startEpochSeconds = 0;    // Date: first value, seconds since 1970 (UTC)
    int64_t stepSeconds = 86400;
    Cell cellFor(int64_t row) const;
    // Date: the value of a row as fields (UTC, whole seconds).
    TimestampValue dateFor(int64_t row) const;
};

struct Statement {
    std::string sql;
    bool isQuery = false;
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows;
    std::optional<int64_t> generatedCount;  // rows made by `generators`
    std::vector<Generator> generators;
    // Failure of the statement.
    int errorCode = 0;
    std::string errorMessage;
    int errorPosition = 0;
    int64_t rowCount = 0;                   // DML rows affected
    std::optional<uint64_t> queryId;
    std::optional<Faults> faults;           // overrides the scenario's for this statement
    int warningCode = 0;                    // a warning sent with the execute reply
    std::string warningMessage;
    bool builtin = false;                   // answered by the server itself, never struck by faults
    // A column whose value repeats the row before (on the same cursor, across
    // fetch calls) is left out of the row and a bit vector says which are sent.
    bool bitVector = false;
    BindReplies bindReplies;                // answers to the statement's binds
};

struct Scenario {
    DatabaseInfo database;
    std::vector<User> users;
    std::map<std::string, ListenerEntry> services;  // by upper-case service name
    std::map<std::string, ListenerEntry> sids;      // by upper-case SID
    bool acceptUnknownServices = false;
    // Network services: when set and the client asks for the negotiation, the
    // server takes part and chooses this authentication service if offered
    // (empty: none).
    std::optional<std::string> networkServicesAuth;
    // The login must report the connect descriptor the listener received.
    bool checkConnectString = false;
    bool encryptionRequired = false;                // the listener requires native network encryption
    bool renegotiateTls = false;                    // TLS connections are asked to renegotiate first
    std::map<std::string, Statement> statements;    // by exact SQL text
    Faults faults;

    const User* findUser(std::string_view name) const;
    const Statement* findStatement(const std::string& sql) const;
};

// Reads and checks a scenario; errors name the faulty item.
Result<std::shared_ptr<const Scenario>> loadScenario(const std::string& path);
Result<std::shared_ptr<const Scenario>> parseScenario(const std::string& jsonText);

std::string upperCase(std::string_view text);

// Sets `version` (five dotted numbers, fewer are padded with zeros).
Status setDatabaseVersion(DatabaseInfo& db, const std::string& text);

}  // namespace dw::testserver
