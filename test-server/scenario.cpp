/*
 * Turns a JSON text into a checked `Scenario` and answers lookups on it. `loadScenario` reads the
 * file and hands the text to `parseScenario`, which walks the database, users, listener,
 * statements and faults sections and leaves the nested items to the small parsers in the unnamed
 * namespace. Those return a `Result`, so the first bad item ends the whole parse with an error
 * naming its place, while JSON type errors travel as exceptions to the one handler in
 * `parseScenario`. The finished scenario is handed out as const. After that, rows of generated
 * columns are worked out on demand from the row number alone, with no state kept between calls.
 */
#include "test-server/scenario.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "database/types/column_description.h"
#include "database/types/charset_table.h"
#include "database/types/time_zone.h"
#include "test-server/bind_replies.h"

namespace dw::testserver {

using nlohmann::json;

namespace {

// Gives scenario errors one shape. Callers extend `where` as they descend, so a bad cell in the
// second row of a statement reads "scenario: statements[<sql>].rows[1]: ...". Indexes in these
// paths count from 0.
Error bad(const std::string& where, const std::string& what) {
    return Error::generic("scenario: " + where + ": " + what);
}

Result<Phase> parsePhase(const json& value, const std::string& where) {
    if (!value.is_string()) return bad(where, "expected a phase name");
    std::string name = value.get<std::string>();
    if (name == "connect") return Phase::Connect;
    if (name == "auth") return Phase::Auth;
    if (name == "execute") return Phase::Execute;
    if (name == "fetch") return Phase::Fetch;
    if (name == "none") return Phase::None;
    return bad(where, "unknown phase \"" + name + "\" (connect, auth, execute, fetch)");
}

// Starts from a default `Faults`, so keys left out keep their "no fault" values. Most branches
// test the key and the value's type together; a known key with a wrong type therefore falls
// through to the last branch, which is why that message covers both cases.
Result<Faults> parseFaults(const json& j, const std::string& where) {
    Faults f;
    if (!j.is_object()) return bad(where, "expected an object");
    for (auto& [key, value] : j.items()) {
        std::string at = where + "." + key;
        // No type test is needed here, because `parsePhase` refuses a value that is not a string.
        if (key == "dropAt" || key == "stallAt" || key == "malformedAt") {
            Result<Phase> phase = parsePhase(value, at);
            // The nested conditional yields the field itself, not a copy, so the assignment lands
            // in whichever of the three the key chose. All three operands must stay the same type
            // for that to hold.
            if (!phase) return phase.takeError();
            (key == "dropAt" ? f.dropAt : key == "stallAt" ? f.stallAt : f.malformedAt) = *phase;
        } else if (key == "dropAfterRows" && value.is_number_integer()) {
            f.dropAfterRows = value.get<int64_t>();
        } else if (key == "dropQueryCalls" && value.is_number_integer()) {
            f.dropQueryCalls = value.get<int>();
        } else if (key == "delayMs" && value.is_number_integer()) {
            f.delayMs = value.get<int>();
        } else if (key == "firstRowDelayMs" && value.is_number_integer()) {
            f.firstRowDelayMs = value.get<int>();
        } else if (key == "hostile" && value.is_string()) {
            // The list of accepted names comes from the same module as the lookup, so a new
            // hostile reply needs no change here.
            std::optional<HostileReply> kind = hostileReplyNamed(value.get<std::string>());
            if (!kind) return bad(at, std::string("one of ") + hostileReplyNames());
            f.hostile = *kind;
        } else if (key == "serverPiggybacks" && value.is_boolean()) {
            f.serverPiggybacks = value.get<bool>();
        } else if (key == "control" && value.is_object()) {
            // A control fault without "at" strikes at the execute phase. The default is wrapped as
            // JSON so that given and defaulted values pass through the same `parsePhase` check.
            Result<Phase> phase = parsePhase(value.value("at", json("execute")), at + ".at");
            if (!phase) return phase.takeError();
            f.controlAt = *phase;
            std::string kind = value.value("kind", std::string());
            static const std::pair<const char*, ControlKind> kinds[] = {
                {"resetOob", ControlKind::ResetOob},     {"cmanShutdown", ControlKind::CmanShutdown},
                {"message", ControlKind::Message},       {"oraError", ControlKind::OraError},
                {"tnsError", ControlKind::TnsError},
            };
            for (const auto& [name, k] : kinds) {
                if (kind == name) f.control = k;
            }
            // `control` still being None means that no name in the table matched, which covers a
            // missing "kind" as well as an unknown one. A new control kind needs a row in the
            // table and its name in this message.
            if (f.control == ControlKind::None) {
                return bad(at + ".kind", "one of resetOob, cmanShutdown, message, oraError, tnsError");
            }
            f.controlError = value.value("error", 0);
            f.controlText = value.value("text", std::string());
        } else {
            return bad(at, "unknown fault or wrong value type");
        }
    }
    return f;
}

// Maps one JSON value to a cell by its JSON type. The wire and xml_lob forms are objects, so they
// can't be confused with text that happens to look like hex or XML.
Result<Cell> parseCell(const json& value, const std::string& where) {
    Cell cell;
    // A default `Cell` already has kind Null.
    if (value.is_null()) return cell;
    if (value.is_string()) {
        cell.kind = Cell::Kind::Text;
        cell.text = value.get<std::string>();
        return cell;
    }
    if (value.is_number() || value.is_boolean()) {
        cell.kind = Cell::Kind::Text;
        // Numbers become text through the JSON library, so the scenario's spelling is not kept:
        // 1.50 arrives as "1.5". A value whose exact digits matter, or that has more of them than
        // a double holds, must be written as a string.
        cell.text = value.is_boolean() ? (value.get<bool>() ? "true" : "false") : value.dump();
        return cell;
    }
    if (value.is_object() && value.contains("wire") && value["wire"].is_string()) {
        std::string hex = value["wire"].get<std::string>();
        // Checked before the loop, which reads two digits per step and would otherwise run past
        // the last one.
        if (hex.size() % 2 != 0) return bad(where, "wire bytes must be even-length hex");
        cell.kind = Cell::Kind::Wire;
        for (size_t i = 0; i < hex.size(); i += 2) {
            int byte = 0;
            for (size_t k = 0; k < 2; ++k) {
                char c = hex[i + k];
                // The cast keeps `isdigit` defined for bytes above 127, which are negative where
                // char is signed. Both letter cases are accepted, and -1 marks any other
                // character.
                int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                    : -1;
                if (v < 0) return bad(where, "wire bytes must be hex");
                // The high digit comes first: for "c1" the byte is 12, then 12 * 16 + 1 = 193.
                byte = byte * 16 + v;
            }
            cell.text.push_back(static_cast<char>(byte));
        }
        return cell;
    }
    if (value.is_object() && value.contains("xml_lob") && value["xml_lob"].is_string()) {
        // Unlike the wire form, this one refuses extra keys, so a misspelt "utf16" is reported
        // instead of being ignored. A "utf16" that is not a boolean fails the first test and is
        // refused by the second.
        for (const auto& [key, member] : value.items()) {
            if (key == "utf16" && member.is_boolean()) continue;
            if (key != "xml_lob") return bad(where, "an xml_lob cell has only \"xml_lob\" and \"utf16\" (boolean)");
        }
        cell.kind = Cell::Kind::XmlLob;
        cell.text = value["xml_lob"].get<std::string>();
        cell.utf16 = value.value("utf16", false);
        return cell;
    }
    return bad(where, "a cell is null, a string, a number, a boolean, {\"wire\": hex} or {\"xml_lob\": text}");
}

// Fills only the fields its kind uses; the others keep the defaults of `Generator`. It also
// guarantees what `cellFor` relies on without checking: one value for a constant, at least one for
// a cycle.
Result<Generator> parseGenerator(const json& j, const std::string& where) {
    Generator g;
    if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string()) {
        return bad(where, "a generator needs a \"kind\"");
    }
    std::string kind = j["kind"].get<std::string>();
    if (kind == "sequence") {
        g.kind = Generator::Kind::Sequence;
        g.start = j.value("start", int64_t{1});
        g.step = j.value("step", int64_t{1});
    } else if (kind == "text") {
        g.kind = Generator::Kind::Text;
        g.prefix = j.value("prefix", std::string());
    } else if (kind == "constant" || kind == "cycle") {
        g.kind = kind == "constant" ? Generator::Kind::Constant : Generator::Kind::Cycle;
        // `value()` returns a new JSON object, and binding it to a const reference keeps it alive
        // to the end of this block. A missing key gives JSON null, which makes a null constant but
        // is refused below as a cycle.
        const json& values = kind == "constant" ? j.value("value", json()) : j.value("values", json());
        if (kind == "constant") {
            Result<Cell> cell = parseCell(values, where + ".value");
            if (!cell) return cell.takeError();
            g.values.push_back(*cell);
        } else {
            // An empty list would make `cellFor` take a remainder by zero.
            if (!values.is_array() || values.empty()) return bad(where, "\"values\" must be a non-empty list");
            for (const json& v : values) {
                Result<Cell> cell = parseCell(v, where + ".values");
                if (!cell) return cell.takeError();
                g.values.push_back(*cell);
            }
        }
    } else if (kind == "date") {
        g.kind = Generator::Kind::Date;
        // This default replaces the 0 that `Generator` itself starts with, so a date column
        // without a start begins in 2024 and not in 1970.
        g.startEpochSeconds = j.value("startEpochSeconds", int64_t{1704067200});  // 2024-01-01
        g.stepSeconds = j.value("stepSeconds", int64_t{86400});
    } else if (kind == "null") {
        g.kind = Generator::Kind::Null;
    } else {
        return bad(where, "unknown generator kind \"" + kind + "\"");
    }
    return g;
}

// Values of the wrong JSON type are not tested one by one: the JSON library throws, and
// `parseScenario` turns the exception into an error. Callers must therefore stay inside its try
// block.
Result<Column> parseColumn(const json& j, const std::string& where) {
    Column c;
    if (!j.is_object() || !j.contains("name") || !j.contains("type")) {
        return bad(where, "a column needs \"name\" and \"type\"");
    }
    c.name = j["name"].get<std::string>();
    std::string typeName = j["type"].get<std::string>();
    // Points into the constant type table, so columns can be copied freely and the pointer stays
    // valid.
    c.type = findType(typeName);
    if (!c.type) return bad(where, "unknown column type \"" + typeName + "\"");
    c.size = j.value("size", 0u);
    c.precision = j.value("precision", 0);
    // Types other than NUMBER default to 6, read as fractional second digits where the type has
    // them. NUMBER gets its final default just below, because that depends on whether a precision
    // was given.
    c.scale = j.value("scale", c.type->type == ColumnType::Number ? -127 : 6);
    if (c.type->type == ColumnType::Number && !j.contains("scale") && !j.contains("precision")) {
        c.scale = -127;  // NUMBER without precision and scale
    } else if (c.type->type == ColumnType::Number && !j.contains("scale")) {
        // A precision without a scale means an integer, as in Oracle: NUMBER(10) is NUMBER(10,0).
        c.scale = 0;
    }
    c.nullable = j.value("nullable", true);
    if (j.contains("dimensions")) c.vectorDimensions = j["dimensions"].get<uint32_t>();
    if (j.contains("domain")) {
        const json& d = j["domain"];
        if (!d.is_object() || !d.contains("name")) return bad(where, "\"domain\" needs a \"name\"");
        c.domainSchema = d.value("schema", std::string());
        c.domainName = d["name"].get<std::string>();
    }
    if (j.contains("annotations")) {
        if (!j["annotations"].is_object()) return bad(where, "\"annotations\" is an object of names and values");
        for (const auto& [name, value] : j["annotations"].items()) c.annotations.emplace_back(name, value.get<std::string>());
    }
    c.vectorFormat = j.value("vectorFormat", c.vectorFormat);
    if (c.vectorFormat != "float32" && c.vectorFormat != "float64" && c.vectorFormat != "int8") {
        return bad(where, "vectorFormat is float32, float64 or int8");
    }
    return c;
}

// The order of steps matters: columns come first, because rows, xml_lob cells and generators are
// checked against them, and the bit vector test needs to know whether rows are generated.
Result<Statement> parseStatement(const std::string& sql, const json& j, const std::string& where) {
    Statement s;
    s.sql = sql;
    if (!j.is_object()) return bad(where, "expected an object");
    if (j.contains("error")) {
        const json& e = j["error"];
        if (!e.is_object() || !e.contains("code")) return bad(where, "\"error\" needs a \"code\"");
        s.errorCode = e["code"].get<int>();
        s.errorMessage = e.value("message", std::string());
        s.errorPosition = e.value("position", 0);
    }
    if (j.contains("columns")) {
        // The presence of "columns" is what makes a statement a query; rows alone do not.
        s.isQuery = true;
        for (size_t i = 0; i < j["columns"].size(); ++i) {
            Result<Column> c = parseColumn(j["columns"][i], where + ".columns[" + std::to_string(i) + "]");
            if (!c) return c.takeError();
            s.columns.push_back(std::move(*c));
        }
    }
    if (j.contains("rows")) {
        const json& rows = j["rows"];
        if (!rows.is_array()) return bad(where, "\"rows\" must be a list");
        for (size_t r = 0; r < rows.size(); ++r) {
            std::string at = where + ".rows[" + std::to_string(r) + "]";
            // With no "columns" the expected width is 0, so rows that hold cells are refused here
            // too.
            if (!rows[r].is_array() || rows[r].size() != s.columns.size()) {
                return bad(at, "a row needs one cell per column");
            }
            std::vector<Cell> row;
            for (const json& v : rows[r]) {
                Result<Cell> cell = parseCell(v, at);
                if (!cell) return cell.takeError();
                // `row.size()` is the index of the cell being read, as the cell is appended only
                // afterwards. The width check above keeps that index within the columns.
                if (cell->kind == Cell::Kind::XmlLob && s.columns[row.size()].type->type != ColumnType::XmlType) {
                    return bad(at, "an xml_lob cell needs an XMLTYPE column");
                }
                row.push_back(std::move(*cell));
            }
            s.rows.push_back(std::move(row));
        }
    }
    if (j.contains("generate")) {
        const json& g = j["generate"];
        if (!g.is_object() || !g.contains("count") || !g.contains("columns")) {
            return bad(where, "\"generate\" needs \"count\" and \"columns\"");
        }
        s.generatedCount = g["count"].get<int64_t>();
        // Generators are matched to columns by position, so the two lists must have the same
        // length.
        if (g["columns"].size() != s.columns.size()) {
            return bad(where, "\"generate\" needs one generator per column");
        }
        for (size_t i = 0; i < g["columns"].size(); ++i) {
            Result<Generator> gen = parseGenerator(g["columns"][i], where + ".generate.columns[" + std::to_string(i) + "]");
            if (!gen) return gen.takeError();
            s.generators.push_back(std::move(*gen));
        }
    }
    if (j.contains("warning")) {
        const json& w = j["warning"];
        if (!w.is_object() || !w.contains("code")) return bad(where, "\"warning\" needs a \"code\"");
        s.warningCode = w["code"].get<int>();
        s.warningMessage = w.value("message", std::string());
    }
    s.bitVector = j.value("bitVector", false);
    // Tests whether a count was given, not its value, so a "generate" with a count of 0 is refused
    // as well.
    if (s.bitVector && s.generatedCount) return bad(where, "\"bitVector\" needs \"rows\", not \"generate\"");
    s.rowCount = j.value("rowCount", int64_t{0});
    if (j.contains("queryId")) s.queryId = j["queryId"].get<uint64_t>();
    if (Status st = parseBindReplies(j, s.bindReplies, where); !st) return st.takeError();
    // Parsed from defaults and not merged with the scenario's faults: a statement that sets only
    // "delayMs" has no other fault. An empty object still sets the optional, unlike a missing key.
    if (j.contains("faults")) {
        Result<Faults> f = parseFaults(j["faults"], where + ".faults");
        if (!f) return f.takeError();
        s.faults = *f;
    }
    return s;
}

// An entry is either a bare action name or an object, and an object without "action" accepts.
// Redirect and refuse read further keys, so they need the object form.
Result<ListenerEntry> parseListenerEntry(const json& j, const std::string& where) {
    ListenerEntry e;
    std::string action = j.is_string() ? j.get<std::string>() : j.value("action", std::string("accept"));
    if (action == "accept") {
        e.action = ListenerAction::Accept;
    } else if (action == "redirect") {
        e.action = ListenerAction::Redirect;
        e.address = j.value("address", std::string());
        if (e.address.empty()) return bad(where, "a redirect needs an \"address\"");
        e.service = j.value("service", std::string());
    } else if (action == "refuse") {
        e.action = ListenerAction::Refuse;
        e.text = j.value("text", std::string("(ERR=12514)"));
    } else if (action == "other") {
        e.action = ListenerAction::Other;
    } else {
        return bad(where, "unknown listener action \"" + action + "\"");
    }
    return e;
}

}  // namespace

// Works byte by byte. The cast is needed because `toupper` is undefined for negative values other
// than EOF, which bytes above 127 are where char is signed.
std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The names in the table must be in upper case, since only the argument is converted.
const TypeInfo* findType(std::string_view name) {
    std::string upper = upperCase(name);
    for (const TypeInfo& t : kColumnTypes) {
        if (upper == t.name) return &t;
    }
    return nullptr;
}

// Falls back to the first row, VARCHAR2, for a type with no row in the table.
const TypeInfo& typeInfo(ColumnType type) {
    for (const TypeInfo& t : kColumnTypes) {
        if (t.type == type) return t;
    }
    return kColumnTypes[0];
}

// Rows count from 1, hence the `row - 1` in the formulas. The result depends on the row number
// only, so rows can be asked for in any order or more than once.
Cell Generator::cellFor(int64_t row) const {
    Cell cell;
    switch (kind) {
    case Kind::Sequence:
        cell.kind = Cell::Kind::Text;
        // With start 10 and step 5, row 3 gives 10 + 2 * 5 = 20.
        cell.text = std::to_string(start + (row - 1) * step);
        break;
    case Kind::Text:
        cell.kind = Cell::Kind::Text;
        cell.text = prefix + std::to_string(row);
        break;
    case Kind::Constant:
        cell = values.front();
        break;
    case Kind::Cycle:
        // With three values, rows 1 to 3 take indexes 0 to 2 and row 4 starts again at 0. The
        // remainder is taken in signed arithmetic, so the size is cast before the division.
        cell = values[static_cast<size_t>((row - 1) % static_cast<int64_t>(values.size()))];
        break;
    case Kind::Date: {
        TimestampValue v = dateFor(row);
        char buf[128];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", v.year, v.month, v.day, v.hour, v.minute,
                      v.second);
        cell.kind = Cell::Kind::Text;
        cell.text = buf;
        break;
    }
    case Kind::Null:
        break;
    }
    return cell;
}

// Splits the row's time into a day number and the seconds within that day, then converts the day
// number to a calendar date with integer arithmetic. It uses no library time call, so the
// machine's time zone has no influence.
TimestampValue Generator::dateFor(int64_t row) const {
    int64_t t = startEpochSeconds + (row - 1) * stepSeconds;
    // Rounds down, where plain division would round towards zero. For t = -1 this gives day -1 and
    // 86399 seconds, which is 23:59:59 on 1969-12-31.
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t secs = t - days * 86400;
    // Civil date from days since 1970-01-01.
    int64_t z = days + 719468;
    // 146097 is the number of days in 400 Gregorian years, after which the calendar repeats. Days
    // are counted here from 1 March of year 0, so a leap day falls at the end of its year and
    // needs no special case. For 2024-01-01, days is 19723, z is 739191, era is 5 and doe is 8706.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. In the example, (8706 - 5 + 0 - 0) / 365
    // gives year 23 of the era, so y is 2023 and doy is 306.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March = 0. A doy of 306 gives mp = 1532 / 153 = 10, d = 306 - 306 + 1 = 1
    // and m = 1.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, so the calendar year is
    // one higher: 2023 becomes 2024 in the example.
    if (m <= 2) ++y;
    TimestampValue v;
    v.year = static_cast<int32_t>(y);
    v.month = static_cast<uint8_t>(m);
    v.day = static_cast<uint8_t>(d);
    v.hour = static_cast<uint8_t>(secs / 3600);
    v.minute = static_cast<uint8_t>(secs / 60 % 60);
    v.second = static_cast<uint8_t>(secs % 60);
    return v;
}

// Both names are converted on each call because the users keep their spelling from the file. The
// first match wins, and the pointer is valid as long as the scenario lives.
const User* Scenario::findUser(std::string_view name) const {
    std::string upper = upperCase(name);
    for (const User& u : users) {
        if (upperCase(u.name) == upper) return &u;
    }
    return nullptr;
}

// The text must match to the byte: letter case, spaces and a trailing semicolon all count.
const Statement* Scenario::findStatement(const std::string& sql) const {
    auto it = statements.find(sql);
    return it == statements.end() ? nullptr : &it->second;
}

// Collects the numbers in a local array and touches `db` only once all are read, so a failure
// leaves the old version in place. "19.3" gives the parts 19, 3, 0, 0, 0, while `versionText`
// keeps "19.3" as written.
Status setDatabaseVersion(DatabaseInfo& db, const std::string& text) {
    int parts[5] = {0, 0, 0, 0, 0};
    std::istringstream in(text);
    std::string piece;
    int n = 0;
    while (std::getline(in, piece, '.') && n < 5) {
        try {
            // Throws for text that doesn't start with a number, for a number too large for int,
            // and for the empty piece in "19..3"; the handler covers all three.
            parts[n++] = std::stoi(piece);
        } catch (...) {
            return bad("database.version", "expected numbers separated by dots");
        }
    }
    if (n == 0) return bad("database.version", "expected numbers separated by dots");
    db.versionText = text;
    for (int i = 0; i < 5; ++i) db.versionParts[i] = parts[i];
    return {};
}

Result<std::shared_ptr<const Scenario>> parseScenario(const std::string& jsonText) {
    // With exceptions switched off, bad syntax comes back as a discarded value, tested on the next
    // line.
    json root = json::parse(jsonText, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        return Error::generic("scenario: not a JSON object");
    }
    auto scenario = std::make_shared<Scenario>();
    // Covers the nested parsers too, so a missing required key or a wrong value type anywhere
    // below ends as an ordinary error and does not escape to the caller.
    try {
        if (root.contains("database")) {
            const json& d = root["database"];
            DatabaseInfo& db = scenario->database;
            if (d.contains("version")) {
                if (Status s = setDatabaseVersion(db, d["version"].get<std::string>()); !s) return s.takeError();
            }
            // Passing the current field as the default keeps the values of `DatabaseInfo` in one
            // place.
            db.name = d.value("name", db.name);
            db.instanceName = d.value("instanceName", db.instanceName);
            db.charsetId = d.value("charsetId", db.charsetId);
            db.ncharsetId = d.value("ncharsetId", db.ncharsetId);
            // Runs after the numeric ids are read, so a character set given by name wins over one
            // given by id.
            for (const char* key : {"charset", "ncharset"}) {
                if (!d.contains(key)) continue;
                std::string name = d[key].get<std::string>();
                std::optional<int> id = oracleCharsetIdByName(name);
                if (!id) return bad(std::string("database.") + key, "unknown character set \"" + name + "\"");
                (std::string(key) == "charset" ? db.charsetId : db.ncharsetId) = static_cast<uint16_t>(*id);
            }
            // A null here counts as absent and leaves the time zone unset.
            if (d.contains("dbTimeZone") && d["dbTimeZone"].is_string()) {
                db.dbTimeZone = d["dbTimeZone"].get<std::string>();
            }
            db.systimestampZone = d.value("systimestampZone", db.systimestampZone);
            // Text that starts with a sign is taken as an offset; other text must be a zone name
            // that `TimeZone::resolve` knows.
            if (!db.systimestampZone.empty() && db.systimestampZone[0] != '+' && db.systimestampZone[0] != '-' &&
                !TimeZone::resolve(db.systimestampZone)) {
                return bad("database.systimestampZone", "neither an offset nor a known zone name");
            }
            db.fieldVersion = d.value("fieldVersion", uint8_t{0});
            // These are set only when the key is present, because an unset optional means "as the
            // release does", which differs from an explicit false.
            if (d.contains("tzEx")) db.tzEx = d["tzEx"].get<bool>();
            if (d.contains("endOfRequest")) db.endOfRequest = d["endOfRequest"].get<bool>();
            if (d.contains("fastAuth")) db.fastAuth = d["fastAuth"].get<bool>();
            if (d.contains("maxStringSize")) {
                const json& size = d["maxStringSize"];
                if (!size.is_string() || (size != "STANDARD" && size != "EXTENDED")) {
                    return bad("database.maxStringSize", "\"STANDARD\" or \"EXTENDED\"");
                }
                db.maxStringSize = size.get<std::string>();
            }
            db.checkDataTypes = d.value("checkDataTypes", true);
            db.networkCompression = d.value("networkCompression", false);
            if (d.contains("editions")) {
                // Adds to the built-in ORA$BASE entry and does not replace it.
                for (const json& name : d["editions"]) db.editions.push_back(upperCase(name.get<std::string>()));
            }
            if (d.contains("nls")) {
                for (auto& [k, v] : d["nls"].items()) db.nls[k] = v.get<std::string>();
            }
        }
        if (root.contains("users")) {
            for (const json& u : root["users"]) {
                User user;
                user.name = u.at("name").get<std::string>();
                user.password = u.at("password").get<std::string>();
                std::string verifier = u.value("verifier", std::string("12c"));
                // "12c" needs no assignment, as it is already the default of `User`.
                if (verifier == "11g") {
                    user.verifier = VerifierKind::V11g;
                } else if (verifier != "12c") {
                    return bad("users." + user.name, "verifier is \"12c\" or \"11g\"");
                }
                user.locked = u.value("locked", false);
                user.certificate = u.value("certificate", std::string());
                user.expired = u.value("expired", false);
                for (const char* key : {"privileges", "proxyClients"}) {
                    if (!u.contains(key)) continue;
                    for (const json& name : u[key]) {
                        (std::string(key) == "privileges" ? user.privileges : user.proxyClients)
                            .push_back(upperCase(name.get<std::string>()));
                    }
                }
                scenario->users.push_back(std::move(user));
            }
        }
        if (root.contains("listener")) {
            const json& l = root["listener"];
            for (const char* kind : {"services", "sids"}) {
                if (!l.contains(kind)) continue;
                for (auto& [name, entry] : l[kind].items()) {
                    Result<ListenerEntry> e = parseListenerEntry(entry, std::string("listener.") + kind + "." + name);
                    if (!e) return e.takeError();
                    (std::string(kind) == "services" ? scenario->services : scenario->sids)[upperCase(name)] = *e;
                }
            }
            // Unless told otherwise, the listener is strict as soon as the scenario lists a
            // service or SID section. One that sets only "encryption" still accepts any name.
            scenario->acceptUnknownServices =
                l.value("acceptUnknown", !l.contains("services") && !l.contains("sids"));
            std::string encryption = l.value("encryption", std::string("off"));
            if (encryption != "off" && encryption != "required") {
                return bad("listener.encryption", "\"off\" or \"required\"");
            }
            scenario->encryptionRequired = encryption == "required";
            scenario->renegotiateTls = l.value("renegotiateTls", false);
            // The key's presence alone switches the optional on; without "authService" it holds an
            // empty name, which means that no authentication service is chosen.
            if (l.contains("networkServices")) {
                scenario->networkServicesAuth = l["networkServices"].value("authService", std::string());
            }
            scenario->checkConnectString = l.value("checkConnectString", false);
        } else {
            scenario->acceptUnknownServices = true;
        }
        if (root.contains("statements")) {
            const json& statements = root["statements"];
            // Statements may be an object keyed by SQL text or a list whose items carry "sql". In
            // the list, a later item with the same text replaces the earlier one.
            if (statements.is_object()) {
                for (auto& [sql, body] : statements.items()) {
                    Result<Statement> s = parseStatement(sql, body, "statements[" + sql + "]");
                    if (!s) return s.takeError();
                    scenario->statements[sql] = std::move(*s);
                }
            } else if (statements.is_array()) {
                for (const json& body : statements) {
                    std::string sql = body.at("sql").get<std::string>();
                    Result<Statement> s = parseStatement(sql, body, "statements[" + sql + "]");
                    if (!s) return s.takeError();
                    scenario->statements[sql] = std::move(*s);
                }
            }
        }
        if (root.contains("faults")) {
            Result<Faults> f = parseFaults(root["faults"], "faults");
            if (!f) return f.takeError();
            scenario->faults = *f;
        }
    } catch (const json::exception& e) {
        return Error::generic(std::string("scenario: ") + e.what());
    }
    return std::shared_ptr<const Scenario>(std::move(scenario));
}

// Opened in binary mode so that the parser sees the file's bytes without newline translation. An
// empty file is reported by `parseScenario` as not being a JSON object.
Result<std::shared_ptr<const Scenario>> loadScenario(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error::generic("scenario: cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return parseScenario(text.str());
}

}  // namespace dw::testserver
