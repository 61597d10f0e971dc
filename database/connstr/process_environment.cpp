/*
 * Copies facts about the running process from the platform functions into one plain struct,
 * calling them again each time and keeping nothing between calls.
 */
#include "database/connstr/process_environment.h"

#include "common/platform/process_facts.h"

namespace dw {

ProcessEnvironment currentProcessEnvironment() {
    ProcessEnvironment environment;
    environment.userVariable = platform::environmentVariable("USER");
    environment.accountName = platform::accountName();
    environment.computerName = platform::computerName();
    environment.executablePath = platform::executablePath();
    environment.processId = platform::processId();
    return environment;
}

}  // namespace dw
