#include "database/errors/error_texts.h"

#include <map>

namespace dw::db_texts {
namespace {

const std::map<int, const char*>& fixedTexts() {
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

}  // namespace

std::string codeText(int code) {
    auto it = fixedTexts().find(code);
    if (it != fixedTexts().end()) return it->second;
    return "ORA-" + std::to_string(code);
}

}  // namespace dw::db_texts
