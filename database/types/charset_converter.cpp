// Character set conversion through ICU (the Linux build).
#include "database/types/charset_converter.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <climits>

#include "common/utf8.h"
#include "database/types/charset_table.h"

namespace dw {

namespace {

// Input bytes offered to ICU per round. A character cut by a chunk boundary is held in the
// converter's state and completed by the next chunk.
constexpr size_t kInputChunk = 64 * 1024;
// Size of the stack buffer for UTF-16 units, 64 KiB at two bytes a unit.
constexpr int32_t kUnitChunk = 32 * 1024;
constexpr char32_t kReplacement = 0xFFFD;
constexpr size_t kMaxFromUtf8 = size_t{1} << 26;  // keeps every ICU length within int32

Error unsupported(int id) {
    return Error::generic("character set id " + std::to_string(id) + " is not supported");
}


// UTF-16 units to UTF-8, carrying a high surrogate over to the next call.
class Utf16ToUtf8 {
public:
    explicit Utf16ToUtf8(std::string& out) : out_(out) {}

    void add(const UChar* units, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const char16_t unit = units[i];
            // A high surrogate was held back, possibly by an earlier call. With D83D pending and
            // DE00 arriving, the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as one
            // four-byte character.
            if (pendingHigh_ != 0) {
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    appendUtf8Char(out_, 0x10000 + ((char32_t(pendingHigh_) - 0xD800) << 10) +
                                         (unit - 0xDC00));
                    pendingHigh_ = 0;
                    continue;
                }
                // The held surrogate has no partner, so it becomes U+FFFD. The current unit is not
                // consumed by this and is still handled below.
                appendUtf8Char(out_, kReplacement);
                pendingHigh_ = 0;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                pendingHigh_ = unit;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                appendUtf8Char(out_, kReplacement);
            } else {
                appendUtf8Char(out_, unit);
            }
        }
    }

    // Must be called once after the last add, or a high surrogate at the very end of the text
    // would vanish without a replacement character.
    void finish() {
        if (pendingHigh_ != 0) appendUtf8Char(out_, kReplacement);
        pendingHigh_ = 0;
    }

private:
    std::string& out_;
    char16_t pendingHigh_ = 0;
};

}  // namespace

bool isCharsetSupported(int oracleCharsetId) {
    return icuConverterName(oracleCharsetId) != nullptr;
}


void CharsetConverter::Close::operator()(UConverter* converter) const {
    ucnv_close(converter);
}

Result<CharsetConverter> CharsetConverter::open(int oracleCharsetId) {
    const char* icuName = icuConverterName(oracleCharsetId);
    if (icuName == nullptr) return unsupported(oracleCharsetId);
    // AL32UTF8 gets no ICU converter. The null pointer is what the other methods test to pass
    // bytes through.
    if (oracleCharsetId == kCharsetIdAl32Utf8) return CharsetConverter(oracleCharsetId, nullptr);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(icuName, &status);
    if (U_FAILURE(status) || converter == nullptr) {
        if (converter) ucnv_close(converter);
        return unsupported(oracleCharsetId);
    }
    return CharsetConverter(oracleCharsetId, converter);
}

Status CharsetConverter::toUtf8Into(std::string_view bytes, std::string& out) {
    if (!converter_) {
        out.assign(bytes);
        return {};
    }
    UConverter* converter = converter_.get();
    // Clears shift state or a partial character left by an earlier conversion, such as one that
    // stopped on an error.
    ucnv_resetToUnicode(converter);

    out.clear();
    out.reserve(bytes.size());
    Utf16ToUtf8 sink(out);
    UChar units[kUnitChunk];
    const char* source = bytes.data();
    const char* const sourceEnd = bytes.data() + bytes.size();
    while (true) {
        const char* chunkEnd =
            size_t(sourceEnd - source) > kInputChunk ? source + kInputChunk : sourceEnd;
        // Tells ICU that no more input follows, so an incomplete character at the end is flushed
        // instead of being kept for a next chunk. Empty input makes the first chunk the last one,
        // and the loop runs once.
        const bool last = chunkEnd == sourceEnd;
        // Convert this chunk; the target may fill up several times.
        while (true) {
            UChar* target = units;
            UErrorCode status = U_ZERO_ERROR;
            ucnv_toUnicode(converter, &target, units + kUnitChunk, &source, chunkEnd, nullptr,
                           last, &status);
            // The units are passed on before the status is checked, because a full buffer is
            // reported as an error although its content is valid.
            sink.add(units, size_t(target - units));
            // ICU has advanced `source` past what it consumed, so the next call resumes there with
            // an empty buffer.
            if (status == U_BUFFER_OVERFLOW_ERROR) continue;
            if (U_FAILURE(status)) {
                return Error::generic(std::string("character conversion failed: ") +
                                      u_errorName(status));
            }
            break;
        }
        if (last) break;
    }
    sink.finish();
    return {};
}


Result<std::string> CharsetConverter::fromUtf8(std::string_view utf8) {
    if (!converter_) return std::string(utf8);
    if (utf8.size() > kMaxFromUtf8) return Error::generic("text too long to convert");
    UErrorCode status = U_ZERO_ERROR;
    int32_t unitCount = 0;
    // First pass, with no destination, to learn the number of UTF-16 units. ICU reports a buffer
    // overflow for any non-empty text here, which is why that status is let through below.
    u_strFromUTF8WithSub(nullptr, 0, &unitCount, utf8.data(), int32_t(utf8.size()), kReplacement,
                         nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return Error::generic(std::string("character conversion failed: ") + u_errorName(status));
    }
    std::u16string units(size_t(unitCount), u'\0');
    status = U_ZERO_ERROR;
    // The buffer has exactly the measured size and no room for a terminator. ICU answers that with
    // a warning, which U_FAILURE does not count as a failure.
    u_strFromUTF8WithSub(units.data(), unitCount, nullptr, utf8.data(), int32_t(utf8.size()),
                         kReplacement, nullptr, &status);
    if (U_FAILURE(status)) {
        return Error::generic(std::string("character conversion failed: ") + u_errorName(status));
    }

    UConverter* converter = converter_.get();
    ucnv_resetFromUnicode(converter);
    std::string out;
    // An upper bound, so one conversion call is enough: 5 units in a set of at most 3 bytes per
    // character reserve (5 + 10) * 3 = 45 bytes. The 10 spare units leave room for shift
    // sequences, and the string is cut to the written length afterwards.
    out.resize((size_t(unitCount) + 10) * size_t(ucnv_getMaxCharSize(converter)));
    status = U_ZERO_ERROR;
    const int32_t written = ucnv_fromUChars(converter, out.data(), int32_t(out.size()),
                                            units.data(), unitCount, &status);
    if (U_FAILURE(status)) {
        return Error::generic(std::string("character conversion failed: ") + u_errorName(status));
    }
    out.resize(size_t(written));
    return out;
}



}  // namespace dw
