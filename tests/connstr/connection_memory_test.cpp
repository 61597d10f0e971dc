#include "database/connstr/connection_memory.h"

#include <gtest/gtest.h>

#include "connstr_test_support.h"

namespace dw {
namespace {

// The memory is process-wide, so one test walks through its whole life in order.
TEST(ConnectionMemory, EmptyStringUsesTheFirstSuccessfulConnection) {
    auto before = settingsForNewConnection("");
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error().kind, ErrorKind::ConnectionString);
    EXPECT_EQ(before.error().text, "database url or configuration is required");

    auto first = settingsForNewConnection("oracle://a:pw@first:1521/one", testing_support::fixedEnvironment());
    auto second = settingsForNewConnection("oracle://b:pw@second:1521/two", testing_support::fixedEnvironment());
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    // Reading alone remembers nothing.
    EXPECT_FALSE(settingsForNewConnection("").ok());

    rememberSuccessfulConnection(first.value());
    rememberSuccessfulConnection(second.value());
    auto remembered = settingsForNewConnection("");
    ASSERT_TRUE(remembered.ok());
    EXPECT_EQ(remembered->userName, "a");
    EXPECT_EQ(remembered->serviceName, "one");

    // A non-empty string is still read afresh.
    auto fresh = settingsForNewConnection("oracle://c:pw@third:1521/three");
    ASSERT_TRUE(fresh.ok());
    EXPECT_EQ(fresh->serviceName, "three");
}

}  // namespace
}  // namespace dw
