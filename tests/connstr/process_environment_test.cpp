#include "database/connstr/process_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace dw {
namespace {

TEST(ProcessEnvironment, DescribesThisProcess) {
    ProcessEnvironment environment = currentProcessEnvironment();
    EXPECT_EQ(environment.processId, getpid());
#ifdef _WIN32
    EXPECT_TRUE(environment.executablePath.ends_with("\\test_connstr.exe")) << environment.executablePath;
#else
    EXPECT_TRUE(environment.executablePath.ends_with("/test_connstr")) << environment.executablePath;
#endif
    EXPECT_FALSE(environment.computerName.empty());
    EXPECT_TRUE(environment.accountName.has_value());
}

}  // namespace
}  // namespace dw
