// Conversion between an Oracle character set and UTF-8 on Windows, through the
// system's code pages (the Linux build uses ICU). UTF-16BE and CESU-8 are
// converted here directly.
#include "database/types/charset_converter.h"

#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/utf8.h"
#include "database/types/charset_table.h"

// What an open converter holds: the code page, or one of the two forms below.
struct UConverter {
    // A Windows code page number or kCesu8. It is never 0, since open refuses a set that has no
    // usable page.
    unsigned codePage;
};

namespace dw {

namespace {

constexpr unsigned kUtf16BigEndian = 1201;
// Lies above the 16-bit range of Windows code page numbers, so it cannot be mistaken for a real
// one.
constexpr unsigned kCesu8 = 0x10000;  // no Windows code page: converted here
constexpr char32_t kReplacement = 0xFFFD;
constexpr size_t kMaxFromUtf8 = size_t{1} << 26;

Error unsupported(int id) {
    return Error::generic("character set id " + std::to_string(id) + " is not supported");
}

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Reads the leading decimal digits and stops at the first other character. Without a leading digit
// the result is 0, which the callers treat as no code page or add to a base.
unsigned numberAfter(std::string_view text) {
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + unsigned(c - '0');
    }
    return value;
}

// The Windows code page of an ICU converter name, or 0.
unsigned codePageOf(std::string_view icu) {
    struct Named {
        const char* icu;
        unsigned codePage;
    };
    // Exact names are tried before the prefix rules below, which would read some of them wrongly:
    // "windows-31j" would give 31 instead of 932, and "ibm-838" would give 838 instead of 20838.
    static constexpr Named kNamed[] = {
        {"UTF-8", CP_UTF8},          {"CESU-8", kCesu8},        {"UTF-16BE", kUtf16BigEndian},
        {"US-ASCII", 20127},         {"KOI8-R", 20866},         {"KOI8-U", 21866},
        {"windows-31j", 932},        {"GBK", 936},              {"GB2312", 936},
        {"EUC-JP", 20932},           {"EUC-KR", 51949},         {"Big5", 950},
        {"macintosh", 10000},        {"x-mac-cyrillic", 10007}, {"x-mac-centraleurroman", 10029},
        {"x-mac-turkish", 10081},    {"x-mac-greek", 10006},    {"ibm-838", 20838},
        {"ibm-5346_P100-1998", 1250}, {"ibm-5347_P100-1998", 1251},
        {"ibm-5348_P100-1997", 1252}, {"ibm-5349_P100-1998", 1253},
        {"ibm-5350_P100-1998", 1254}, {"ibm-9447_P100-2002", 1255},
        {"ibm-9448_X100-2005", 1256}, {"ibm-9449_P100-2002", 1257},
        {"ibm-5354_P100-1998", 1258},
    };
    for (const Named& named : kNamed) {
        if (icu == named.icu) return named.codePage;
    }
    // Windows numbers the ISO 8859 pages from 28591, so "ISO-8859-15" gives 28590 + 15 = 28605.
    if (startsWith(icu, "ISO-8859-")) return 28590 + numberAfter(icu.substr(9));
    if (startsWith(icu, "windows-")) return numberAfter(icu.substr(8));
    // A plain name such as "ibm-850" carries its code page number. Names with an underscore have a
    // number that is not the Windows page, so they count only when listed in the table.
    if (startsWith(icu, "ibm-") && icu.find('_') == std::string_view::npos) {
        return numberAfter(icu.substr(4));
    }
    return 0;
}

// Returns 0 both for an id without a converter name and for a page this Windows system does not
// have. Support can therefore differ between machines.
unsigned usableCodePage(int oracleCharsetId) {
    const char* icu = icuConverterName(oracleCharsetId);
    if (icu == nullptr) return 0;
    const unsigned codePage = codePageOf(icu);
    // These three are converted by the code in this file without a system call, so they skip the
    // IsValidCodePage test.
    if (codePage == kCesu8 || codePage == kUtf16BigEndian || codePage == CP_UTF8) return codePage;
    return codePage != 0 && IsValidCodePage(codePage) ? codePage : 0;
}


// UTF-16 units to UTF-8; a lone surrogate becomes U+FFFD.
void unitsToUtf8(const std::u16string& units, std::string& out) {
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        // Both halves must be present and in order. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600, and the extra increment then steps over the low half.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            appendUtf8Char(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8Char(out, kReplacement);
        } else {
            appendUtf8Char(out, unit);
        }
    }
}

// UTF-8 bytes (CESU-8 with `surrogates`: a surrogate as three bytes) to UTF-16
// units; a malformed sequence gives U+FFFD.
std::u16string utf8ToUnits(std::string_view bytes, bool surrogates) {
    std::u16string units;
    units.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        // The top bits of the lead byte give the length: C3 >> 5 is 6 for two bytes, E2 >> 4 is 14
        // for three, F0 >> 3 is 30 for four. A stray continuation byte or F8 and above gives 0.
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                                        : (lead >> 3) == 30 ? 4 : 0;
        // A sequence cut off by the end of the input is malformed too. Just one byte is skipped,
        // so decoding picks up again at the next possible lead byte.
        if (length == 0 || i + length > bytes.size()) {
            units.push_back(char16_t(kReplacement));
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 1F for length 2, 0F for 3, 07 for 4.
        // E2 82 AC starts with 2, becomes 0x82, then 0x20AC.
        char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        // Smallest code point that needs each length, indexed by length. It rejects overlong
        // forms: C0 80 decodes to 0, which is below 0x80, and so gives one U+FFFD for each of its
        // two bytes.
        const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || cp < minimum[length] || cp > 0x10FFFF ||
            (!surrogates && cp >= 0xD800 && cp <= 0xDFFF)) {
            units.push_back(char16_t(kReplacement));
            ++i;
            continue;
        }
        // Code points beyond 16 bits are split into a pair. For 0x1F600 the offset is 0xF600,
        // whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            units.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(char16_t(cp));
        }
        i += length;
    }
    return units;
}

}  // namespace

bool isCharsetSupported(int oracleCharsetId) { return usableCodePage(oracleCharsetId) != 0; }


void CharsetConverter::Close::operator()(UConverter* converter) const { delete converter; }

Result<CharsetConverter> CharsetConverter::open(int oracleCharsetId) {
    const unsigned codePage = usableCodePage(oracleCharsetId);
    if (codePage == 0) return unsupported(oracleCharsetId);
    // The null converter marks pass-through, which the conversion methods test first.
    if (oracleCharsetId == kCharsetIdAl32Utf8) return CharsetConverter(oracleCharsetId, nullptr);
    // The new object is owned by converter_ and deleted by Close.
    return CharsetConverter(oracleCharsetId, new UConverter{codePage});
}

Status CharsetConverter::toUtf8Into(std::string_view bytes, std::string& out) {
    if (!converter_) {
        out.assign(bytes);
        return {};
    }
    const unsigned codePage = converter_->codePage;
    out.clear();
    out.reserve(bytes.size());
    if (codePage == kUtf16BigEndian) {
        std::u16string units;
        units.reserve(bytes.size() / 2);
        // The high byte comes first, so 20 AC is U+20AC. The bound i + 1 keeps the loop from
        // reading past an odd last byte, which becomes U+FFFD below.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            units.push_back(char16_t((static_cast<unsigned char>(bytes[i]) << 8) |
                                     static_cast<unsigned char>(bytes[i + 1])));
        }
        if (bytes.size() % 2 != 0) units.push_back(char16_t(kReplacement));
        unitsToUtf8(units, out);
        return {};
    }
    // Going through UTF-16 joins the two three-byte surrogates of CESU-8 into one four-byte UTF-8
    // character. The same path replaces malformed bytes, which pass-through does not do.
    if (codePage == kCesu8 || codePage == CP_UTF8) {
        unitsToUtf8(utf8ToUnits(bytes, codePage == kCesu8), out);
        return {};
    }
    // MultiByteToWideChar treats a length of zero as an error, so empty input has to return before
    // the call.
    if (bytes.empty()) return {};
    // Keeps the size within int for the casts below.
    if (bytes.size() > INT_MAX / 2) return Error::generic("character conversion failed: text too long");
    // The first call measures and the second fills a buffer of exactly that size. The length is
    // passed explicitly, so no terminator is needed or counted.
    const int count = MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    if (count <= 0) return Error::generic("character conversion failed: code page " + std::to_string(codePage));
    std::wstring wide(size_t(count), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), wide.data(), count);
    // wchar_t is 16 bits on Windows, so each element is one UTF-16 unit and can be copied across
    // unchanged.
    unitsToUtf8(std::u16string(wide.begin(), wide.end()), out);
    return {};
}


Result<std::string> CharsetConverter::fromUtf8(std::string_view utf8) {
    if (!converter_) return std::string(utf8);
    // Each input byte yields at most one UTF-16 unit, so this limit also keeps the unit count
    // within int for the Windows calls.
    if (utf8.size() > kMaxFromUtf8) return Error::generic("text too long to convert");
    const unsigned codePage = converter_->codePage;
    // Surrogates encoded as three bytes are not valid UTF-8 input and become U+FFFD here.
    const std::u16string units = utf8ToUnits(utf8, false);
    std::string out;
    if (codePage == kUtf16BigEndian) {
        for (char16_t unit : units) {
            out.push_back(char(unit >> 8));
            out.push_back(char(unit & 0xFF));
        }
        return out;
    }
    if (codePage == kCesu8) {
        // Each UTF-16 unit, surrogates included, as up to three bytes.
        for (char16_t unit : units) appendUtf8Char(out, unit);
        return out;
    }
    if (codePage == CP_UTF8) {
        unitsToUtf8(units, out);
        return out;
    }
    // As with the reverse call, WideCharToMultiByte fails on a length of zero.
    if (units.empty()) return out;
    const std::wstring wide(units.begin(), units.end());
    // Measures first, then converts below with the same arguments. With no default character
    // given, the system's own substitute stands in for characters the page lacks.
    const int count = WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), nullptr, 0,
                                          nullptr, nullptr);
    if (count <= 0) return Error::generic("character conversion failed: code page " + std::to_string(codePage));
    out.resize(size_t(count));
    WideCharToMultiByte(codePage, 0, wide.data(), int(wide.size()), out.data(), count, nullptr, nullptr);
    return out;
}



}  // namespace dw
