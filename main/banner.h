// The start-up banner.
#pragma once

#include "common/console.h"

namespace dw {

// The banner line (program name, version, maker's address) and a rule under it.
void printBanner(Console& console);

}  // namespace dw
