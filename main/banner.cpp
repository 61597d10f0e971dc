#include "main/banner.h"

#include <cstdio>
#include <string>

#include "common/console_texts.h"

namespace dw {

void printBanner(Console& console) {
    char banner[256];
    std::snprintf(banner, sizeof banner, texts::kBanner, texts::kProgramName, texts::kVersion,
                  texts::kMakerAddress);
    console.write(banner);
    console.write(std::string(texts::kRuleWidth, '-') + "\n");
}

}  // namespace dw
