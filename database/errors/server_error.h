// Where an error code from the server or its listener becomes an Error: the
// one conversion, and which codes mean the session is gone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace dw {

// An error the server reported for a call.
struct ServerError {
    int code = 0;
    int position = 0;
    std::string message;  // as sent, trailing white space removed
    uint16_t cursorId = 0;
    uint64_t rowCount = 0;
};

// The server's error as an Error of kind Server: its code, its position and
// its message as sent (serverErrorText makes the printed form).
Error fromServer(const ServerError& error);

// True for the codes after which this session can run nothing more, so that
// the call may be made again on a new connection.
bool endsSession(int oraCode);

// True when `e` means the connection is lost: a broken stream, or a server
// error whose code ends the session.
bool isBrokenConnection(const Error& e);

// A server error as printed: its message (or the code's text when it sent
// none), " error occur at position: " and the position.
std::string serverErrorText(int code, std::string_view message, int position);

// `e` with the printed text when it is a server error; other errors unchanged.
Error printable(Error e);

// The code of the first "(ERR=n)" group of a listener's refusal text
// (letter case and blanks as in descriptors), or 12564 when there is none.
int refusalCode(std::string_view text);

// A listener's refusal: the text of its code, or the native-encryption
// remedy when the code says the two sides' encryption settings do not meet.
Error refusalError(std::string_view refuseText);

// A control packet's error: the session ends, with "ORA-" or "TNS-" (by the
// packet's facility) and the code as the text.
Error controlError(bool oraFacility, uint32_t code);

// A code a network service reported during the services negotiation; the
// native-encryption one names the remedy, which depends on `tls` (the
// connection already runs over TLS).
Error serviceError(int code, bool tls);

}  // namespace dw
