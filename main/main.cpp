// The entry point: banner, first-run setup, then the polling loop for ever.
#include <utility>

#include "common/clock.h"
#include "common/console.h"
#include "common/platform/console_output.h"
#include "database/oracle/oracle_driver.h"
#include "export/export_run.h"
#include "main/banner.h"
#include "main/first_run_setup.h"
#include "main/polling_loop.h"

int main() {
    dw::platform::prepareConsole();
    dw::Clock& clock = dw::systemClock();
    dw::Console& console = dw::standardOutput();

    dw::printBanner(console);
    dw::ensureConfig(console);
    dw::PollingLoop loop(clock, console, [&](dw::Task task) {
        dw::runExport(std::move(task), dw::oracleDriver(), clock, console);
    });
    loop.runForever();
}
