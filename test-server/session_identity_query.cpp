/*
 * Answers one fixed query from the values of the session's login: text that equals it exactly gets
 * a built-in statement with four VARCHAR2 columns and a single row, and other text gets nullopt.
 */
#include "test-server/session_identity_query.h"

#include "test-server/value_encoder.h"

namespace dw::testserver {

std::optional<Statement> sessionIdentityQuery(std::string_view sql, const SessionIdentity& identity) {
    if (sql != kSessionIdentitySql) return std::nullopt;
    Statement s;
    s.sql = kSessionIdentitySql;
    s.isQuery = true;
    s.builtin = true;
    for (const char* name : {"USER", "SYS_CONTEXT('USERENV','PROXY_USER')",
                             "SYS_CONTEXT('USERENV','CURRENT_EDITION_NAME')", "SESSIONTIMEZONE"}) {
        Column c;
        c.name = name;
        c.type = &typeInfo(ColumnType::Varchar2);
        c.size = 128;
        s.columns.push_back(c);
    }
    // An empty value becomes a NULL cell, as Oracle treats an empty string as NULL.
    auto text = [](const std::string& value) {
        return value.empty() ? Cell{Cell::Kind::Null, {}} : Cell{Cell::Kind::Text, value};
    };
    s.rows.push_back({text(identity.user), text(identity.proxyUser), text(identity.edition), text(identity.timeZone)});
    return s;
}

}  // namespace dw::testserver
