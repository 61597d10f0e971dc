/*
 * Runs lists of authentication service names through checkAuthServices and compares the error
 * text, where an empty text stands for an accepted list.
 */
#include "database/connstr/auth_services.h"

#include <gtest/gtest.h>

namespace dw {
namespace {

TEST(AuthServices, NamesTheLoginKnows) {
    struct Case {
        std::vector<std::string> names;
        std::string error;  // empty: fine
    };
    // An empty list is accepted but an empty name is not, and that fault is reported even when an
    // unsupported name stands before it.
    const Case cases[] = {
        {{}, ""},
        {{"NTS", "KERBEROS5", "TCPS"}, ""},
        {{"ALL"}, ""},
        {{"NONE"}, ""},
        {{"BOGUS"}, "unsupported authentication service"},
        {{"TCPS", "RADIUS"}, "unsupported authentication service"},
        {{"NONE", "NTS"}, "unsupported authentication service"},  // NONE and ALL only alone
        {{"ALL", "TCPS"}, "unsupported authentication service"},
        {{""}, "empty authentication service"},
        {{"BOGUS", ""}, "empty authentication service"},
    };
    for (const Case& c : cases) {
        Status s = checkAuthServices(c.names);
        EXPECT_EQ(s ? std::string() : s.error().text, c.error) << ::testing::PrintToString(c.names);
    }
}

}  // namespace
}  // namespace dw
