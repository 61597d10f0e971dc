#include "common/platform/zone_database.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/platform/process_facts.h"
#include "common/platform/wide_text_windows.h"

namespace dw::platform {

// A region read from its TZif file: the offset after each transition, with a
// first entry for all time before the first transition.
class ZoneRules {
public:
    struct Transition {
        int64_t at;  // UTC seconds
        int32_t offset;
    };
    std::string name;
    std::vector<Transition> transitions;  // never empty
};

namespace {

constexpr size_t kMaxFileSize = 1 << 20;
constexpr size_t kMaxNameLength = 128;

// The zoneinfo folder: TZDIR when set, else "zoneinfo" beside the program.
std::wstring zoneFolder() {
    if (auto dir = environmentVariable("TZDIR"); dir && !dir->empty()) return widen(*dir);
    std::wstring exe = widen(executablePath());
    const size_t slash = exe.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? L"." : exe.substr(0, slash)) + L"\\zoneinfo";
}

std::optional<std::string> readZoneFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string content;
    char chunk[16384];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, chunk, sizeof chunk, &got, nullptr)) && got > 0) {
        content.append(chunk, got);
        if (content.size() > kMaxFileSize) {
            ok = false;
            break;
        }
    }
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return content;
}

// A name of the database: letters, digits, "_", "-", "+" in "/"-separated
// elements, none of them "." or "..".
bool isZoneName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '/' || name.back() == '/') {
        return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view element = name.substr(start, end - start);
        if (element.empty() || element == "." || element == "..") return false;
        for (char c : element) {
            const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                 (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+' ||
                                 c == '.';
            if (!allowed) return false;
        }
        start = end + 1;
    }
    return true;
}

int64_t bigEndian(const unsigned char* p, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
    if (width == 4) return static_cast<int32_t>(static_cast<uint32_t>(value));
    return static_cast<int64_t>(value);
}

// The transitions of a TZif file (the 64-bit block of version 2 and later).
// Before the first transition the first standard-time type holds, as the date
// library reads these files on Linux.
std::optional<std::vector<ZoneRules::Transition>> parseTzif(const std::string& data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    size_t position = 0;
    const auto header = [&](size_t at, uint64_t counts[6]) {
        if (data.size() < at + 44 || data.compare(at, 4, "TZif") != 0) return false;
        for (int i = 0; i < 6; ++i) counts[i] = static_cast<uint32_t>(bigEndian(bytes + at + 20 + 4 * i, 4));
        return true;
    };
    uint64_t counts[6];
    if (!header(0, counts)) return std::nullopt;
    size_t width = 4;
    const char version = data[4];
    if (version >= '2') {
        // Skip the 32-bit block to the second header.
        const uint64_t v1 = counts[3] * 5 + counts[4] * 6 + counts[5] + counts[2] * 8 + counts[1] +
                            counts[0];
        position = 44 + v1;
        if (!header(position, counts)) return std::nullopt;
        width = 8;
    }
    position += 44;
    const uint64_t isutcnt = counts[0], isstdcnt = counts[1], leapcnt = counts[2],
                   timecnt = counts[3], typecnt = counts[4], charcnt = counts[5];
    const uint64_t need = timecnt * width + timecnt + typecnt * 6 + charcnt +
                          leapcnt * (width + 4) + isstdcnt + isutcnt;
    if (typecnt == 0 || typecnt > 256 || timecnt > 100000 || data.size() < position + need) {
        return std::nullopt;
    }
    const unsigned char* times = bytes + position;
    const unsigned char* indices = times + timecnt * width;
    const unsigned char* types = indices + timecnt;
    const auto offsetOf = [&](size_t type) {
        return static_cast<int32_t>(bigEndian(types + 6 * type, 4));
    };
    size_t first = 0;
    for (size_t t = 0; t < typecnt; ++t) {
        if (types[6 * t + 4] == 0) {
            first = t;
            break;
        }
    }
    std::vector<ZoneRules::Transition> transitions;
    transitions.push_back({std::numeric_limits<int64_t>::min(), offsetOf(first)});
    for (size_t i = 0; i < timecnt; ++i) {
        if (indices[i] >= typecnt) return std::nullopt;
        const int64_t at = bigEndian(times + i * width, width);
        if (at <= transitions.back().at) return std::nullopt;
        transitions.push_back({at, offsetOf(indices[i])});
    }
    return transitions;
}

// "links" in the zoneinfo folder: one "alias target" pair a line, for the
// names that are links in the system's database.
std::optional<std::string> linkTarget(const std::wstring& folder, std::string_view name) {
    static std::once_flag once;
    static std::map<std::string, std::string, std::less<>> links;
    std::call_once(once, [&] {
        auto content = readZoneFile(folder + L"\\links");
        if (!content) return;
        size_t start = 0;
        while (start < content->size()) {
            size_t end = content->find('\n', start);
            if (end == std::string::npos) end = content->size();
            std::string line = content->substr(start, end - start);
            start = end + 1;
            const size_t blank = line.find(' ');
            if (blank != std::string::npos) links[line.substr(0, blank)] = line.substr(blank + 1);
        }
    });
    auto found = links.find(name);
    if (found == links.end()) return std::nullopt;
    return found->second;
}

}  // namespace

const ZoneRules* findZone(std::string_view requested) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<ZoneRules>, std::less<>> zones;
    if (!isZoneName(requested)) return nullptr;
    std::lock_guard lock(mutex);
    if (auto found = zones.find(requested); found != zones.end()) return found->second.get();
    const std::wstring folder = zoneFolder();
    std::string name(requested);
    if (auto target = linkTarget(folder, name)) {
        if (!isZoneName(*target)) return nullptr;
        name = *target;
    }
    std::wstring path = folder + L"\\" + widen(name);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    auto content = readZoneFile(path);
    if (!content) return nullptr;
    auto transitions = parseTzif(*content);
    if (!transitions) return nullptr;
    auto zone = std::make_unique<ZoneRules>();
    zone->name = std::string(requested);  // a link keeps its own name, as on Linux
    zone->transitions = std::move(*transitions);
    const ZoneRules* result = zone.get();
    zones.emplace(std::string(requested), std::move(zone));
    return result;
}

std::string zoneName(const ZoneRules& zone) { return zone.name; }

int32_t zoneOffsetAtUtc(const ZoneRules& zone, int64_t unixSeconds) {
    auto after = std::upper_bound(zone.transitions.begin(), zone.transitions.end(), unixSeconds,
                                  [](int64_t t, const ZoneRules::Transition& x) { return t < x.at; });
    return std::prev(after)->offset;
}

int32_t zoneOffsetAtLocal(const ZoneRules& zone, int64_t wallClockSeconds) {
    // A transition's new offset holds from the wall-clock time at which both the
    // old and the new clock have passed it; before, the old one holds (also in
    // the gap or overlap it makes).
    const auto& t = zone.transitions;
    size_t low = 1, high = t.size();  // first transition not yet in force
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        const int64_t from = t[mid].at + std::max(t[mid - 1].offset, t[mid].offset);
        if (from <= wallClockSeconds) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return t[low - 1].offset;
}

}  // namespace dw::platform
