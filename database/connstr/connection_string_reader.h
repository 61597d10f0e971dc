// Reading a connection string into the settings of one new connection.
#pragma once

#include <string_view>

#include "common/result.h"
#include "database/connstr/connection_settings.h"
#include "database/connstr/process_environment.h"

namespace dw {

// Reads `dsn`: the URL, its options, then the checks and the completion from `environment`.
// Every fault is of kind ConnectionString and never shows a password.
//
// Distinct option keys are handled in the order of the option table (SERVER, SERVICE NAME,
// SID, INSTANCE NAME, CONNSTR, CID, PROGRAM, OS USER, DOMAIN, OS PASS..., AUTH TYPE,
// AUTH SERV, ENCRYPTION, DATA INTEGRITY, SSL, SSL VERIFY, WALLET, WALLET PASSWORD,
// DBA PRIVILEGE, PROXY CLIENT NAME, CONNECT TIMEOUT, TIMEOUT, PREFETCH_ROWS, LOB FETCH,
// LANGUAGE, TERRITORY, CHARSET, SERVER LOCATION, UNIX SOCKET, USE_OOB, TRACE FILE, TRACE DIR,
// FAILOVER, RETRY TIME), keys of one row in byte order of the key as written. So a descriptor
// replaces the servers of "SERVER" and its connect data wins over "SERVICE NAME" and "SID";
// of two spellings of one option the one later in byte order wins ("sid" over "SID"). An
// unknown key is reported before any option is handled (the first in byte order).
Result<ConnectionSettings> readConnectionString(std::string_view dsn, const ProcessEnvironment& environment);

}  // namespace dw
