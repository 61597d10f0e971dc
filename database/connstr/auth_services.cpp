/*
 * Accepts or refuses a list of authentication service names with exact, case-sensitive
 * comparisons; an empty list passes.
 */
#include "database/connstr/auth_services.h"

#include "database/errors/error_texts.h"
#include "database/wire/auth_service_names.h"

namespace dw {

Status checkAuthServices(const std::vector<std::string>& services) {
    for (const std::string& name : services) {
        if (name.empty()) return Error::generic(db_texts::kEmptyAuthService);
    }
    for (const std::string& name : services) {
        // ALL and NONE count as known only when alone: a list of ALL and NTS is refused.
        bool known = name == wire::kAuthServiceNts || name == wire::kAuthServiceKerberos ||
                     name == wire::kAuthServiceTcps ||
                     (services.size() == 1 && (name == wire::kAuthServiceAll || name == wire::kAuthServiceNone));
        if (!known) return Error::generic(db_texts::kUnsupportedAuthService);
    }
    return {};
}

}  // namespace dw
