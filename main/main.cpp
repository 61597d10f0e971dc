// The entry point: the folder's lock, banner, first-run setup, then the polling
// loop for ever.
#include <utility>

#include "common/clock.h"
#include "common/console.h"
#include "common/platform/console_output.h"
#include "database/oracle/oracle_driver.h"
#include "export/export_run.h"
#include "main/banner.h"
#include "main/first_run_setup.h"
#include "main/folder_guard.h"
#include "main/polling_loop.h"

int main() {
    dw::platform::prepareConsole();
    dw::Clock& clock = dw::systemClock();
    dw::Console& console = dw::standardOutput();

    // Before anything is read or written: a second program in this folder ends here.
    const auto folderLock = dw::guardFolder(console);
    if (!folderLock) {
        dw::platform::keepOwnConsoleInView();
        return 1;
    }
    dw::printBanner(console);
    dw::ensureConfig(console);
    dw::PollingLoop loop(clock, console, [&](dw::Task task) {
        dw::runExport(std::move(task), dw::oracleDriver(), clock, console);
    });
    loop.runForever();
}
