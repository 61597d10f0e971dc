/*
 * Builds the texts shown for server error codes and extracts the code from a refusal text. A
 * server's own message wins; the fixed table steps in when that message is empty or holds only its
 * code.
 */
#include "database/oracle/error_texts.h"

#include <cctype>
#include <map>

namespace dw::oracle_texts {
namespace {

const std::map<int, const char*>& fixedTexts() {
    // Built once, on the first call, which C++ makes thread-safe for a local static. The values
    // are string literals, so the pointers stay valid.
    static const std::map<int, const char*> texts = {
        {1, "ORA-00001: Unique constraint violation"},
        {900, "ORA-00900: Invalid SQL statement"},
        {901, "ORA-00901: Invalid CREATE command"},
        {902, "ORA-00902: Invalid data type"},
        {903, "ORA-00903: Invalid table name"},
        {904, "ORA-00904: Invalid identifier"},
        {905, "ORA-00905: Misspelled keyword"},
        {906, "ORA-00906: Missing left parenthesis"},
        {907, "ORA-00907: Missing right parenthesis"},
        {1001, "ORA-01001: invalid cursor"},
        {1013, "ORA-01013: user requested cancel of current operation"},
        {3135, "ORA-03135: connection lost contact"},
        {12506, "ORA-12506: TNS:listener rejected connection based on service ACL filtering"},
        {12514, "ORA-12514: TNS:listener does not currently know of service requested in connect descriptor"},
        {12516, "ORA-12516: TNS:listener could not find available handler with matching protocol stack"},
        {12564, "ORA-12564: TNS connection refused"},
        {12631, "ORA-12631: Username retrieval failed"},
        {28041, "ORA-28041: Authentication protocol internal error"},
    };
    return texts;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string codeText(int code) {
    auto it = fixedTexts().find(code);
    if (it != fixedTexts().end()) return it->second;
    // A code outside the table gives just the number: 20001 becomes "ORA-20001".
    return "ORA-" + std::to_string(code);
}

// True when `message` is no more than its "ORA-nnnnn:" prefix.
static bool onlyCodePrefix(std::string_view message) {
    while (!message.empty() && (message.back() == ' ' || message.back() == ':')) message.remove_suffix(1);
    // Trailing blanks and colons are gone by now: "ORA-01013: " has become "ORA-01013" and passes
    // the digit check, while ": " has become empty and counts as well.
    if (message.size() < 5 || message.substr(0, 4) != "ORA-") return message.empty();
    for (char c : message.substr(4)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// The position is appended in every case, including 0 and texts from the table.
std::string serverErrorText(int code, std::string_view message, int position) {
    std::string text = onlyCodePrefix(message) ? codeText(code) : std::string(message);
    return text + kPositionSuffix + std::to_string(position);
}

// Finds the first well-formed "(ERR=number)", in either case and with blanks allowed between its
// parts. In "(DESCRIPTION=(ERR=12514))" the first parenthesis fails at "D", and the second yields
// 12514.
int refusalCode(std::string_view text) {
    for (size_t open = text.find('('); open != std::string_view::npos;
         open = text.find('(', open + 1)) {
        size_t i = open + 1;
        while (i < text.size() && isBlank(text[i])) ++i;
        // Ends the search instead of trying on: a later parenthesis would have even less text
        // after it.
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
        // Nine digits at most, so the value fits an int. In "(ERR=1234567890)" the loop stops
        // before the 0, which is not the closing parenthesis, and the group is passed over.
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
               i - digitsStart < 9) {
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        if (i == digitsStart) continue;
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i < text.size() && text[i] == ')') return static_cast<int>(value);
    }
    // No usable group: fall back to the table's code for a refused connection.
    return 12564;
}

}  // namespace dw::oracle_texts
