// The parts of character set conversion that are the same whichever
// converter a system has (ICU on Linux, the code pages on Windows).
#include "database/types/charset_converter.h"

#include <string>

namespace dw {

// The database set is checked before the national one, so when neither is supported the error
// names the database id.
Status checkServerCharsets(int databaseCharsetId, int nationalCharsetId) {
    if (!isCharsetSupported(databaseCharsetId)) {
        return Error::generic("the server use charset with id: " + std::to_string(databaseCharsetId) +
                              " which is not supported by the driver");
    }
    if (!isCharsetSupported(nationalCharsetId)) {
        return Error::generic("the server use ncharset with id: " + std::to_string(nationalCharsetId) +
                              " which is not supported by the driver");
    }
    return {};
}

Result<std::string> CharsetConverter::toUtf8(std::string_view bytes) {
    std::string out;
    // On failure the partly filled string is dropped and the error alone is passed on.
    if (Status converted = toUtf8Into(bytes, out); !converted) return converted.takeError();
    return out;
}

Result<std::string> CharsetConverter::toUtf8Moved(std::string&& bytes) {
    // A null converter_ means pass-through, so the caller's string is moved out without copying a
    // byte. Otherwise the argument is read through a view and keeps its content.
    if (!converter_) return std::move(bytes);
    return toUtf8(std::string_view(bytes));
}

// The converter lives for this one call, so converting many values is cheaper through a
// CharsetConverter that is kept open.
Result<std::string> convertToUtf8(int oracleCharsetId, std::string_view bytes) {
    auto converter = CharsetConverter::open(oracleCharsetId);
    if (!converter) return converter.takeError();
    return converter->toUtf8(bytes);
}

Result<std::string> convertFromUtf8(int oracleCharsetId, std::string_view utf8) {
    auto converter = CharsetConverter::open(oracleCharsetId);
    if (!converter) return converter.takeError();
    return converter->fromUtf8(utf8);
}

}  // namespace dw
