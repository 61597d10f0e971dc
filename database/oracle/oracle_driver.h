// The Oracle database driver behind the database boundary.
#pragma once

#include "database/database_client.h"

namespace dw {

// The process-wide Oracle driver (driver name "oracle").
DatabaseDriver& oracleDriver();

}  // namespace dw
