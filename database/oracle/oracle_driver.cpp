#include "database/oracle/oracle_driver.h"

namespace dw {
namespace {

// Placeholder until the wire-protocol client lands: every query fails clearly.
class UnavailableHandle final : public DatabaseHandle {
public:
    Result<std::unique_ptr<ResultCursor>> query(std::string_view, const QueryDeadline&) override {
        return Error::generic("oracle client is not available in this build");
    }
    Status close() override { return {}; }
};

class OracleDriver final : public DatabaseDriver {
public:
    Result<std::unique_ptr<DatabaseHandle>> open(std::string_view, std::string_view) override {
        return std::unique_ptr<DatabaseHandle>(std::make_unique<UnavailableHandle>());
    }
};

}  // namespace

DatabaseDriver& oracleDriver() {
    static OracleDriver driver;
    return driver;
}

}  // namespace dw
