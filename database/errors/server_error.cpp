#include "database/errors/server_error.h"

#include <cctype>

#include "database/errors/error_texts.h"
#include "database/wire/ttc_constants.h"

namespace dw {
namespace {

using wire::kErrConnectionRefused;
using wire::kErrEncryptionIncompatible;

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
        case wire::kErrSessionKilled:
        case wire::kErrInvalidCursor:
        case wire::kErrNotLoggedOn:
        case wire::kErrInitOrShutdown:
        case wire::kErrOracleNotAvailable:
        case wire::kErrImmediateShutdown:
        case wire::kErrEndOfFileOnChannel:
        case wire::kErrNotConnected:
        case wire::kErrConnectionLostContact:
        case wire::kErrInstancesBlocking:
        case wire::kErrConnectionClosed:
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
