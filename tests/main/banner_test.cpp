#include "main/banner.h"

#include <gtest/gtest.h>

#include <string>

namespace dw {
namespace {

TEST(Banner, BannerLineAndRule) {
    CapturedConsole console;
    printBanner(console);
    EXPECT_EQ(console.text(),
              "dumpwell v1.1.0 | Oracle 定时导数"
              "工具 | https://github.com/dumpwell/dumpwell\n" +
                  std::string(50, '-') + "\n");
}

}  // namespace
}  // namespace dw
