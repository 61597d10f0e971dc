#include "database/errors/server_error.h"

#include <cctype>

#include "database/errors/error_texts.h"

namespace dw {
namespace {

// ORA-12660: the encryption or crypto-checksumming parameters of client and
// server are incompatible.
constexpr int kErrEncryptionIncompatible = 12660;
constexpr int kErrConnectionRefused = 12564;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True when `message` is no more than its "ORA-nnnnn:" prefix.
bool onlyCodePrefix(std::string_view message) {
    while (!message.empty() && (message.back() == ' ' || message.back() == ':')) message.remove_suffix(1);
    if (message.size() < 5 || message.substr(0, 4) != "ORA-") return message.empty();
    for (char c : message.substr(4)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

Error fromServer(const ServerError& error) {
    return Error{ErrorKind::Server, error.message, error.code, error.position};
}

bool endsSession(int oraCode) {
    switch (oraCode) {
        case 28:     // your session has been killed: a new one is not
        case 1001:   // invalid cursor: the session lost its cursors (it was reset under us)
        case 1012:   // not logged on: the session ended on the server
        case 1033:   // initialization or shutdown in progress: the instance comes back
        case 1034:   // ORACLE not available: the instance was down for this session
        case 1089:   // immediate shutdown in progress: this session ends with it
        case 3113:   // end-of-file on communication channel
        case 3114:   // not connected to ORACLE
        case 3135:   // connection lost contact
        case 12528:  // listener: all instances are blocking new connections for now
        case 12537:  // TNS: connection closed
            return true;
        default:
            return false;
    }
}

bool isBrokenConnection(const Error& e) {
    if (e.kind == ErrorKind::BrokenConnection) return true;
    return e.kind == ErrorKind::Server && endsSession(e.oraCode);
}

std::string serverErrorText(int code, std::string_view message, int position) {
    std::string text = onlyCodePrefix(message) ? db_texts::codeText(code) : std::string(message);
    return text + db_texts::kPositionSuffix + std::to_string(position);
}

Error printable(Error e) {
    if (e.kind == ErrorKind::Server) e.text = serverErrorText(e.oraCode, e.text, e.position);
    return e;
}

Error controlError(bool oraFacility, uint32_t code) {
    Error e = Error::broken((oraFacility ? "ORA-" : "TNS-") + std::to_string(code));
    e.oraCode = static_cast<int>(code);
    return e;
}

int refusalCode(std::string_view text) {
    for (size_t open = text.find('('); open != std::string_view::npos;
         open = text.find('(', open + 1)) {
        size_t i = open + 1;
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i + 3 > text.size()) break;
        if (std::toupper(static_cast<unsigned char>(text[i])) != 'E' ||
            std::toupper(static_cast<unsigned char>(text[i + 1])) != 'R' ||
            std::toupper(static_cast<unsigned char>(text[i + 2])) != 'R') {
            continue;
        }
        i += 3;
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i >= text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && isBlank(text[i])) ++i;
        size_t digitsStart = i;
        long long value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
               i - digitsStart < 9) {
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        if (i == digitsStart) continue;
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i < text.size() && text[i] == ')') return static_cast<int>(value);
    }
    return kErrConnectionRefused;
}

Error refusalError(std::string_view refuseText) {
    int code = refusalCode(refuseText);
    if (code == kErrEncryptionIncompatible) return Error::generic(db_texts::kNativeEncryptionRequiredByServer);
    return Error::generic(db_texts::codeText(code));
}

Error serviceError(int code, bool tls) {
    if (code == kErrEncryptionIncompatible) {
        return Error::generic(tls ? db_texts::kNativeEncryptionRequiredOverTls : db_texts::kNativeEncryptionRequiredByServer);
    }
    return Error::generic(db_texts::codeText(code));
}

}  // namespace dw
