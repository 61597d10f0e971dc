#include "test-server/oson_encoder.h"

#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/types/number.h"

namespace dw::testserver {

namespace {

using nlohmann::json;

// Header flags and node types of the image.
constexpr uint16_t kFlagHashIdUint8 = 0x0100;
constexpr uint16_t kFlagNumFieldNamesUint16 = 0x0400;
constexpr uint16_t kFlagFieldNamesSegUint32 = 0x0800;
constexpr uint16_t kFlagTreeSegUint32 = 0x1000;
constexpr uint16_t kFlagIsScalar = 0x0010;
// Inline leaves, lengths in the node codes and the tiny-nodes statistic: the
// flags the vendor's Python encoder sets on every image. They change nothing
// in this layout, but the JDBC thin driver refuses a container image without
// them (UnsupportedOperationException from its OSON header).
constexpr uint16_t kFlagsOfEveryImage = 0x0002 | 0x0004 | 0x2000;
constexpr uint8_t kNodeNull = 0x30;
constexpr uint8_t kNodeTrue = 0x31;
constexpr uint8_t kNodeFalse = 0x32;
constexpr uint8_t kNodeStringUint8 = 0x33;
constexpr uint8_t kNodeNumberUint8 = 0x34;
constexpr uint8_t kNodeStringUint16 = 0x37;
constexpr uint8_t kNodeStringUint32 = 0x38;
// Containers: top bit set; 0x40 = array; 0x20 = 32-bit child offsets; 0x10 = 32-bit child count.
constexpr uint8_t kNodeObject = 0x80 | 0x20 | 0x10;
constexpr uint8_t kNodeArray = 0x80 | 0x40 | 0x20 | 0x10;

void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

void put32(std::string& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

void set32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

class Encoder {
public:
    // Field names get ids 1, 2, ... in order of first appearance.
    void collectNames(const json& value) {
        if (value.is_object()) {
            for (auto& [name, child] : value.items()) {
                if (!ids_.count(name)) {
                    ids_[name] = static_cast<uint32_t>(names_.size() + 1);
                    names_.push_back(name);
                }
                collectNames(child);
            }
        } else if (value.is_array()) {
            for (const json& child : value) collectNames(child);
        }
    }

    // Appends the node of `value` to the tree segment; returns its offset there.
    Result<uint32_t> node(const json& value) {
        uint32_t offset = static_cast<uint32_t>(tree_.size());
        if (value.is_null()) {
            tree_.push_back(static_cast<char>(kNodeNull));
        } else if (value.is_boolean()) {
            tree_.push_back(static_cast<char>(value.get<bool>() ? kNodeTrue : kNodeFalse));
        } else if (value.is_string()) {
            const std::string& text = value.get_ref<const std::string&>();
            if (text.size() <= 31) {
                tree_.push_back(static_cast<char>(text.size()));
            } else if (text.size() <= 0xFF) {
                tree_.push_back(static_cast<char>(kNodeStringUint8));
                tree_.push_back(static_cast<char>(text.size()));
            } else if (text.size() <= 0xFFFF) {
                tree_.push_back(static_cast<char>(kNodeStringUint16));
                put16(tree_, static_cast<uint32_t>(text.size()));
            } else {
                tree_.push_back(static_cast<char>(kNodeStringUint32));
                put32(tree_, static_cast<uint32_t>(text.size()));
            }
            tree_ += text;
        } else if (value.is_number()) {
            std::string text = value.dump();
            if (size_t e = text.find("e+"); e != std::string::npos) text.erase(e + 1, 1);
            Result<std::string> number = encodeNumber(text);
            if (!number) return number.takeError();
            tree_.push_back(static_cast<char>(kNodeNumberUint8));
            tree_.push_back(static_cast<char>(number->size()));
            tree_ += *number;
        } else if (value.is_object() || value.is_array()) {
            bool isObject = value.is_object();
            auto count = static_cast<uint32_t>(value.size());
            tree_.push_back(static_cast<char>(isObject ? kNodeObject : kNodeArray));
            put32(tree_, count);
            if (isObject) {
                for (auto& [name, child] : value.items()) put16(tree_, ids_.at(name));
            }
            size_t slots = tree_.size();
            tree_.append(size_t{4} * count, '\0');
            size_t i = 0;
            for (auto it = value.begin(); it != value.end(); ++it, ++i) {
                Result<uint32_t> childOffset = node(*it);
                if (!childOffset) return childOffset;
                set32(tree_, slots + 4 * i, *childOffset);
            }
        }
        return offset;
    }

    Result<std::string> image(const json& root) {
        collectNames(root);
        if (Result<uint32_t> r = node(root); !r) return r.takeError();
        std::string out = {'\xFF', 'J', 'Z', '\x01'};
        if (!root.is_object() && !root.is_array()) {
            put16(out, kFlagIsScalar | kFlagTreeSegUint32);
            put32(out, static_cast<uint32_t>(tree_.size()));
            return out + tree_;
        }
        if (names_.size() > 0xFFFF) return Error::generic("too many JSON field names");
        std::string segment;
        std::vector<uint32_t> offsets;
        for (const std::string& name : names_) {
            if (name.size() > 255) return Error::generic("JSON field name longer than 255 bytes");
            offsets.push_back(static_cast<uint32_t>(segment.size()));
            segment.push_back(static_cast<char>(name.size()));
            segment += name;
        }
        put16(out, kFlagsOfEveryImage | kFlagHashIdUint8 | kFlagNumFieldNamesUint16 | kFlagFieldNamesSegUint32 | kFlagTreeSegUint32);
        put16(out, static_cast<uint32_t>(names_.size()));  // number of field names
        put32(out, static_cast<uint32_t>(segment.size()));  // size of the field names segment
        put32(out, static_cast<uint32_t>(tree_.size()));    // size of the tree segment
        put16(out, 0);                                       // number of tiny nodes
        for (const std::string& name : names_) {
            // A one-byte hash id per name (readers locate names by id, not by hash).
            uint8_t hash = 0;
            for (unsigned char c : name) hash = static_cast<uint8_t>(hash * 31 + c);
            out.push_back(static_cast<char>(hash));
        }
        for (uint32_t offset : offsets) put32(out, offset);
        return out + segment + tree_;
    }

private:
    std::map<std::string, uint32_t> ids_;
    std::vector<std::string> names_;
    std::string tree_;
};

}  // namespace

Result<std::string> encodeOson(std::string_view jsonText) {
    json root = json::parse(jsonText, nullptr, false);
    if (root.is_discarded()) return Error::generic("not JSON: " + std::string(jsonText.substr(0, 40)));
    return Encoder().image(root);
}

}  // namespace dw::testserver
