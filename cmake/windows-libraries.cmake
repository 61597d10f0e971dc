# Libraries of the Windows build besides OpenSSL and zlib (found above): the
# date library's header part and libdeflate from build-windows/deps, and the
# Windows system libraries behind the platform layer.
if(NOT DUMPWELL_WINDOWS_DEPS)
  message(FATAL_ERROR "DUMPWELL_WINDOWS_DEPS must name the cross-built dependencies")
endif()
include_directories(SYSTEM ${DUMPWELL_WINDOWS_DEPS}/include)
# Windows 8 APIs (GetSystemTimePreciseAsFileTime) and above.
# The C99 printf family of MinGW (%zu, %lld, exponents as on Linux), not msvcrt's.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1 _WIN32_WINNT=0x0602 WINVER=0x0602 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
set(DW_PLATFORM_LIBRARIES ws2_32 secur32 crypt32 advapi32 user32)
set(DW_ZONE_LIBRARY "")
set(DW_CHARSET_LIBRARY "")
set(DW_BLOCK_DEFLATE_LIBRARY ${DUMPWELL_WINDOWS_DEPS}/lib/libdeflate.a)
