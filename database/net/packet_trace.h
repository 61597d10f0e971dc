// The client's connection code finds the packet trace here; it lives in the
// wire layer, shared with the test server.
#pragma once

#include "database/wire/packet_trace.h"
