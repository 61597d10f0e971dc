#include "main/banner.h"

#include <gtest/gtest.h>

#include <string>

namespace dw {
namespace {

TEST(Banner, BannerLineAndRule) {
    CapturedConsole console;
    printBanner(console);
    EXPECT_EQ(console.text(),
              "dumpwell v1.1.0 | Oracle \xE5\xAE\x9A\xE6\x97\xB6\xE5\xAF\xBC\xE6\x95\xB0"
              "\xE5\xB7\xA5\xE5\x85\xB7 | https://github.com/dumpwell/dumpwell\n" +
                  std::string(50, '-') + "\n");
}

}  // namespace
}  // namespace dw
