// Once a connection string with an operating-system password hash has been read, every later
// operating-system login of the process uses hash mode.
#pragma once

namespace dw {

bool osLoginsUseHashMode();
void switchOsLoginsToHashMode();

}  // namespace dw
