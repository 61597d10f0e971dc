// TNS protocol versions, options and the layouts of the connect-phase
// packets (connect, accept, refuse, redirect) and of control packets. Offsets
// count from the start of the packet, header included. Append new values;
// never renumber.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dw::wire {

inline constexpr uint16_t kTnsVersionDesired = 319;
inline constexpr uint16_t kTnsVersionMinimum = 300;
inline constexpr uint16_t kTnsVersionMinAccepted = 300;     // older servers are refused
inline constexpr uint16_t kTnsVersionMinLargeSdu = 315;     // 4-byte packet lengths from here
inline constexpr uint16_t kTnsVersionMinDataFlags = 318;
inline constexpr uint16_t kTnsVersionMinEndOfResponse = 319;

// Connect packet.
inline constexpr size_t kConnectOffsetVersion = 8;
inline constexpr size_t kConnectOffsetMinVersion = 10;
inline constexpr size_t kConnectOffsetServiceOptions = 12;
inline constexpr size_t kConnectOffsetSdu = 14;
inline constexpr size_t kConnectOffsetTdu = 16;
inline constexpr size_t kConnectOffsetProtocolChars = 18;
inline constexpr size_t kConnectOffsetLineTurnaround = 20;
inline constexpr size_t kConnectOffsetValueOfOne = 22;
inline constexpr size_t kConnectOffsetDataLength = 24;
inline constexpr size_t kConnectOffsetDataOffset = 26;
inline constexpr size_t kConnectOffsetMaxReceiveData = 28;
inline constexpr size_t kConnectOffsetFlags0 = 32;
inline constexpr size_t kConnectOffsetFlags1 = 33;
inline constexpr size_t kConnectOffsetLargeSdu = 58;
inline constexpr size_t kConnectOffsetLargeTdu = 62;
inline constexpr size_t kConnectOffsetCompression = 66;
inline constexpr size_t kConnectOffsetFlags2 = 70;
inline constexpr size_t kConnectHeaderSize = 74;           // connect data starts here
inline constexpr size_t kMaxConnectData = 230;             // longer data goes in a following data packet

inline constexpr uint16_t kServiceOptionsDontCare = 0x0001;
inline constexpr uint16_t kServiceOptionsCanReceiveAttention = 0x0400;
// TCP transport characteristics: async, callback, more data, readiness,
// full duplex, SIGPIPE.
inline constexpr uint16_t kProtocolCharacteristics = 0x130E;
inline constexpr uint8_t kNaFlagWanted = 0x01;           // the client wants native network services
inline constexpr uint8_t kNaFlagNoServices = 0x08;       // no native network services
inline constexpr uint8_t kNaFlagDisabled = 0x04;         // services disabled for this connection
inline constexpr uint8_t kNaFlagRequired = 0x10;         // accept: the server requires the services
inline constexpr uint32_t kConnectFlag2CheckOob = 0x00000001;

// Accept packet.
inline constexpr size_t kAcceptOffsetVersion = 8;
inline constexpr size_t kAcceptOffsetServiceOptions = 10;
inline constexpr size_t kAcceptOffsetSdu = 12;
inline constexpr size_t kAcceptOffsetTdu = 14;
inline constexpr size_t kAcceptOffsetValueOfOne = 16;
inline constexpr size_t kAcceptOffsetDataLength = 18;
inline constexpr size_t kAcceptOffsetDataOffset = 20;
inline constexpr size_t kAcceptOffsetFlags0 = 22;
inline constexpr size_t kAcceptOffsetFlags1 = 23;
inline constexpr size_t kAcceptOffsetLargeSdu = 32;        // version >= 315
inline constexpr size_t kAcceptOffsetLargeTdu = 36;
inline constexpr size_t kAcceptOffsetCompression = 40;
inline constexpr size_t kAcceptOffsetFlags2 = 41;          // 4 bytes
inline constexpr size_t kAcceptMinSize = 45;               // header included, version >= 318
inline constexpr size_t kAcceptV310Size = 32;              // up to version 314: accept data from here
inline constexpr size_t kAcceptV315Size = 41;              // 315 to 317: large SDU, TDU, compression added
inline constexpr size_t kAcceptConnectionIdSize = 16;      // 319: a connection id after flags 2
inline constexpr uint32_t kAcceptFlagCheckOob = 0x00000001;
inline constexpr uint32_t kAcceptFlagHasEndOfRequest = 0x02000000;
inline constexpr uint32_t kAcceptFlagFastAuth = 0x10000000;

// Refuse packet.
inline constexpr size_t kRefuseOffsetUserReason = 8;
inline constexpr size_t kRefuseOffsetSystemReason = 9;
inline constexpr size_t kRefuseOffsetDataLength = 10;
inline constexpr size_t kRefuseHeaderSize = 12;

// Redirect packet: a 2-byte data length, then the data (address text, then
// after a NUL the connect data when the packet carries the redirect flag).
inline constexpr size_t kRedirectOffsetDataLength = 8;
inline constexpr size_t kRedirectHeaderSize = 10;

// Control packets: a 2-byte command after the header; an in-band
// notification carries three 4-byte numbers (the error facility, 22 for ORA
// errors, the error number and, for a message, its length) and the message.
inline constexpr uint16_t kControlTypeInbandNotification = 8;
inline constexpr uint16_t kControlTypeResetOob = 9;
inline constexpr size_t kControlOffsetCommand = 8;
inline constexpr size_t kControlOffsetFacility = 10;
inline constexpr size_t kControlOffsetError = 14;
inline constexpr size_t kControlOffsetMessageLength = 18;
inline constexpr size_t kControlOffsetMessage = 22;
inline constexpr uint32_t kControlFacilityOra = 22;
// Error numbers of in-band notifications that do not end the call.
inline constexpr uint32_t kErrSessionShutdown = 12572;  // the server will end the session
inline constexpr uint32_t kErrInbandMessage = 12573;    // a message for the client

// Session data unit sizes.
inline constexpr uint32_t kDefaultSdu = 8192;
inline constexpr uint32_t kMinSdu = 512;
inline constexpr uint32_t kMaxSdu = 2097152;
inline constexpr uint32_t kDefaultTdu = 65535;
inline constexpr uint32_t kMinTdu = 255;        // the transport data unit a listener may answer: 255 bytes to 2 MB
inline constexpr uint32_t kMaxTdu = 2097152;

}  // namespace dw::wire
