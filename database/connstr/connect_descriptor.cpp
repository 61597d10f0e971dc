/*
 * Reads addresses and connect data out of a connect descriptor, and builds a descriptor from
 * settings and one server entry. Both readers jump from one "(" to the next and try a small match
 * with a Cursor there, so no tree is built and unrecognised groups are passed over. Matches are
 * views into the descriptor and become strings before they are returned. The builder refuses or
 * replaces "(", ")" and "=" in the text it inserts, except in a given client identification.
 */
#include "database/connstr/connect_descriptor.h"

#include "common/text_format.h"
#include "database/connstr/host_port.h"
#include "database/errors/error_texts.h"

namespace dw {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n'; }
bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The colon lets IPv6 addresses such as ::1 through.
bool isHostCharacter(char c) { return isWordCharacter(c) || c == '.' || c == '-' || c == ':'; }
bool isNameValueCharacter(char c) { return isWordCharacter(c) || c == '.' || c == '-'; }

// Folds ASCII letters by hand, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// A forward-only cursor; every method either consumes what it matched or reports failure.
class Cursor {
public:
    Cursor(std::string_view text, size_t position) : text_(text), position_(position) {}

    size_t position() const { return position_; }
    void skipBlanks() {
        while (position_ < text_.size() && isBlank(text_[position_])) ++position_;
    }
    // On a mismatch the position stays put, so the caller may try something else there.
    bool take(char c) {
        if (position_ >= text_.size() || text_[position_] != c) return false;
        ++position_;
        return true;
    }
    // May return an empty view, which is no failure here; callers that need a value check for it.
    template <class Predicate>
    std::string_view takeWhile(Predicate predicate) {
        size_t begin = position_;
        while (position_ < text_.size() && predicate(text_[position_])) ++position_;
        return text_.substr(begin, position_ - begin);
    }

private:
    // Not owned: the descriptor must outlive the cursor and the views taken from it.
    std::string_view text_;
    size_t position_;
};

// "(" name "=" value ")" with blanks around each part; `name` matched ignoring case.
std::optional<std::string_view> takeNamedValue(Cursor& cursor, std::string_view& name,
                                               std::initializer_list<std::string_view> names) {
    if (!cursor.take('(')) return std::nullopt;
    cursor.skipBlanks();
    std::string_view written = cursor.takeWhile(isWordCharacter);
    bool known = false;
    for (std::string_view candidate : names) {
        if (equalsIgnoringCase(written, candidate)) {
            // The candidate's spelling is handed back, so later comparisons with "HOST" work for a
            // descriptor that says "host".
            name = candidate;
            known = true;
            break;
        }
    }
    if (!known) return std::nullopt;
    cursor.skipBlanks();
    if (!cursor.take('=')) return std::nullopt;
    cursor.skipBlanks();
    std::string_view value;
    // A value stops at the first character outside its set, and the ")" check below then refuses
    // what is left: "(PORT=15x)" yields 15 and fails at the x.
    if (name == "HOST") {
        value = cursor.takeWhile(isHostCharacter);
    } else if (name == "PORT") {
        value = cursor.takeWhile(isDigit);
    } else if (name == "PROTOCOL") {
        value = cursor.takeWhile(isWordCharacter);
    } else {
        value = cursor.takeWhile(isNameValueCharacter);
    }
    if (value.empty()) return std::nullopt;
    cursor.skipBlanks();
    if (!cursor.take(')')) return std::nullopt;
    return value;
}

// Views into the descriptor; an unset member means that no such parameter was matched, since an
// empty value fails to match.
struct AddressGroup {
    std::optional<std::string_view> protocol;
    std::optional<std::string_view> host;
    std::optional<std::string_view> port;
};

// An address group starting at `cursor`, or nothing. Parameter values hold no "(", so a
// failed attempt never covers the start of another address group: the scan stays linear.
std::optional<AddressGroup> takeAddressGroup(Cursor& cursor) {
    if (!cursor.take('(')) return std::nullopt;
    cursor.skipBlanks();
    if (!equalsIgnoringCase(cursor.takeWhile(isWordCharacter), "ADDRESS")) return std::nullopt;
    cursor.skipBlanks();
    if (!cursor.take('=')) return std::nullopt;
    cursor.skipBlanks();
    AddressGroup group;
    bool any = false;
    while (true) {
        // The attempt runs on a copy, so a failed one leaves `cursor` before the parameter. In
        // "(ADDRESS=(HOST=db)(KEY=x))" KEY is not accepted, the cursor stays at its "(" and the
        // closing check below refuses the whole group.
        Cursor attempt = cursor;
        std::string_view name;
        auto value = takeNamedValue(attempt, name, {"HOST", "PORT", "PROTOCOL", "COMMUNITY"});
        if (!value) break;
        if (name == "HOST") group.host = value;
        if (name == "PORT") group.port = value;
        if (name == "PROTOCOL") group.protocol = value;
        any = true;
        cursor = attempt;
        cursor.skipBlanks();
    }
    if (!any || !cursor.take(')')) return std::nullopt;
    return group;
}

}  // namespace

std::string removeLineBreaks(std::string_view descriptor) {
    std::string cleaned;
    cleaned.reserve(descriptor.size());
    for (char c : descriptor) {
        if (c != '\r' && c != '\n') cleaned.push_back(c);
    }
    return cleaned;
}

Result<std::vector<ServerEntry>> readDescriptorAddresses(std::string_view descriptor) {
    std::vector<ServerEntry> servers;
    size_t position = descriptor.find('(');
    while (position != std::string_view::npos) {
        Cursor cursor(descriptor, position);
        auto group = takeAddressGroup(cursor);
        if (!group) {
            // The next "(" may lie inside the group that failed: DESCRIPTION is refused at the
            // first "(", and its nested ADDRESS is tried next.
            position = descriptor.find('(', position + 1);
            continue;
        }
        // Move past the matched group before the host check, whose `continue` would otherwise
        // repeat the same position forever.
        position = descriptor.find('(', cursor.position());
        if (!group->host) continue;
        ServerEntry entry;
        entry.protocol = std::string(group->protocol.value_or(""));
        entry.host = std::string(*group->host);
        // The port text holds digits only, so a failure here means that the number is too large;
        // without a port the entry keeps its default.
        if (group->port && !parseDecimalInteger(*group->port, entry.port)) {
            return Error::connectionString("strconv.Atoi: parsing " + std::string("\"") + std::string(*group->port) +
                                           "\": value out of range");
        }
        servers.push_back(std::move(entry));
    }
    return servers;
}

namespace {

// A group with the right name but an unreadable value is passed over, and the search goes on at
// the next "(".
std::optional<std::string> firstNamedValue(std::string_view descriptor, std::string_view name) {
    for (size_t position = descriptor.find('('); position != std::string_view::npos;
         position = descriptor.find('(', position + 1)) {
        Cursor cursor(descriptor, position);
        std::string_view matched;
        if (auto value = takeNamedValue(cursor, matched, {name})) return std::string(*value);
    }
    return std::nullopt;
}

}  // namespace

// Three separate scans of the whole descriptor: a SERVICE_NAME counts wherever it stands, not just
// inside CONNECT_DATA.
DescriptorConnectData readDescriptorConnectData(std::string_view descriptor) {
    DescriptorConnectData data;
    data.serviceName = firstNamedValue(descriptor, "SERVICE_NAME");
    data.sid = firstNamedValue(descriptor, "SID");
    data.instanceName = firstNamedValue(descriptor, "INSTANCE_NAME");
    return data;
}

namespace {

bool isDescriptorSyntax(char c) { return c == '(' || c == ')' || c == '='; }

// A fault naming `what` when `value` holds descriptor syntax.
Status checkPlainValue(const char* what, const std::string& value) {
    for (char c : value) {
        if (isDescriptorSyntax(c)) {
            return Error::connectionString(formatText(db_texts::kDescriptorSyntaxInValue, what, value.c_str()));
        }
    }
    return Status::success();
}

// Works on its own copy: "C:\dir (x86)\a" becomes "C:\dir ?x86?\a".
std::string withoutDescriptorSyntax(std::string value) {
    for (char& c : value) {
        if (isDescriptorSyntax(c)) c = '?';
    }
    return value;
}

}  // namespace

Result<std::string> buildConnectDescriptor(const ConnectionSettings& settings, const ServerEntry& entry) {
    std::string address;
    // With a Unix socket path the address is fixed and `entry` is not read.
    if (!settings.unixSocketPath.empty()) {
        address = "(ADDRESS=(PROTOCOL=IPC)(KEY=EXTPROC1))";
    } else {
        const std::string& protocol = entry.protocol.empty() ? settings.protocol : entry.protocol;
        if (Status s = checkPlainValue("protocol", protocol); !s) return s.takeError();
        if (Status s = checkPlainValue("host", entry.host); !s) return s.takeError();
        address = "(ADDRESS=(PROTOCOL=" + protocol + ")(HOST=" + entry.host + ")(PORT=" + std::to_string(entry.port) +
                  "))";
    }
    std::string service;
    // A SID takes precedence over a service name when both are set.
    if (!settings.sid.empty()) {
        if (Status s = checkPlainValue("SID", settings.sid); !s) return s.takeError();
        service = "(SID=" + settings.sid + ")";
    } else {
        if (Status s = checkPlainValue("service name", settings.serviceName); !s) return s.takeError();
        service = "(SERVICE_NAME=" + settings.serviceName + ")";
    }
    std::string instance;
    if (!settings.instanceName.empty()) {
        if (Status s = checkPlainValue("instance name", settings.instanceName); !s) return s.takeError();
        instance = "(INSTANCE_NAME=" + settings.instanceName + ")";
    }
    std::string client = !settings.clientIdentification.empty()
                             ? settings.clientIdentification
                             : "(CID=(PROGRAM=" + withoutDescriptorSyntax(settings.programPath) +
                                   ")(HOST=" + withoutDescriptorSyntax(settings.computerName) +
                                   ")(USER=" + withoutDescriptorSyntax(settings.osUser) + "))";
    // Host db, port 1521, protocol tcp and service x give
    // "(DESCRIPTION=(ADDRESS=(PROTOCOL=tcp)(HOST=db)(PORT=1521))(CONNECT_DATA=(SERVICE_NAME=x)(CID=...)))"
    // when no instance name is set.
    return "(DESCRIPTION=" + address + "(CONNECT_DATA=" + service + instance + client + "))";
}

}  // namespace dw
