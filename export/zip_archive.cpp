#include "export/zip_archive.h"

#include "common/utf8.h"

namespace dw::zip {
namespace {

// Record signatures.
constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kDataDescriptorSignature = 0x08074B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kEndSignature = 0x06054B50;

constexpr uint16_t kVersion20 = 20;         // Deflate, data descriptor; MS-DOS attributes
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8Name = 0x0800;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kZip64ExtraDataSize = 24;  // uncompressed, compressed, local header offset
constexpr uint64_t kZip64EndRestSize = 44;    // the Zip64 end record after its size field

// Little-endian field writers.
void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v & 0xFFFFFFFF));
    put32(out, static_cast<uint32_t>(v >> 32));
}

}  // namespace

bool nameNeedsUtf8Flag(std::string_view name) {
    bool needed = false;
    while (!name.empty()) {
        uint32_t code = 0;
        size_t length = decodeUtf8Char(name, code);
        if (length == 0) return false;  // not UTF-8: leave the name's encoding unstated
        if (code < 0x20 || code > 0x7D || code == '\\') needed = true;
        name.remove_prefix(length);
    }
    return needed;
}

ArchiveWriter::ArchiveWriter(int fd, Limits limits, size_t workers)
    : out_(fd), limits_(limits), workers_(workers) {}

ArchiveWriter::~ArchiveWriter() = default;

Status ArchiveWriter::beginEntry(std::string_view name) {
    if (hasEntry_ || finished_) return Error::generic("zip: the archive already has its entry");
    if (name.size() > 0xFFFF) return Error::generic("zip: entry name too long");
    auto started = DeflateStream::start(
        [this](std::string_view compressed) { return out_.write(compressed); }, workers_);
    if (!started) return started.takeError();
    deflate_ = std::move(started.value());
    hasEntry_ = true;
    name_ = name;
    flags_ = kFlagDataDescriptor | (nameNeedsUtf8Flag(name) ? kFlagUtf8Name : 0);
    localHeaderOffset_ = out_.position();

    // Local file header: CRC and sizes follow the data in the data descriptor.
    std::string header;
    put32(header, kLocalHeaderSignature);
    put16(header, kVersion20);                           // version needed to extract
    put16(header, flags_);                               // general purpose bit flag
    put16(header, kMethodDeflate);                       // compression method
    put16(header, 0);                                    // last modification time
    put16(header, 0);                                    // last modification date
    put32(header, 0);                                    // CRC-32
    put32(header, 0);                                    // compressed size
    put32(header, 0);                                    // uncompressed size
    put16(header, static_cast<uint16_t>(name_.size()));  // file name length
    put16(header, 0);                                    // extra field length
    header += name_;
    return out_.write(header);
}

Status ArchiveWriter::writeEntryData(std::string_view data) {
    if (!hasEntry_ || finished_) return Error::generic("zip: no open entry");
    return deflate_->write(data);
}

Status ArchiveWriter::finish() {
    if (finished_) return Error::generic("zip: the archive is already finished");
    finished_ = true;
    if (hasEntry_) {
        if (Status ended = deflate_->finish(); !ended) return ended;
        crc_ = deflate_->crc();
        compressedSize_ = deflate_->outputSize();
        uncompressedSize_ = deflate_->inputSize();
        const bool zip64 = isZip64Entry();
        std::string descriptor;
        put32(descriptor, kDataDescriptorSignature);
        put32(descriptor, crc_);
        if (zip64) {
            put64(descriptor, compressedSize_);
            put64(descriptor, uncompressedSize_);
        } else {
            put32(descriptor, static_cast<uint32_t>(compressedSize_));
            put32(descriptor, static_cast<uint32_t>(uncompressedSize_));
        }
        if (Status s = out_.write(descriptor); !s) return s;
    }
    if (Status s = writeCentralDirectoryAndEnd(); !s) return s;
    return out_.flush();
}

Status ArchiveWriter::writeCentralDirectoryAndEnd() {
    const uint64_t directoryOffset = out_.position();
    std::string directory;
    if (hasEntry_) {
        const bool zip64 = isZip64Entry();
        auto size32 = [&](uint64_t size) {
            return zip64 ? static_cast<uint32_t>(kZip64Limit) : static_cast<uint32_t>(size);
        };
        put32(directory, kCentralHeaderSignature);
        put16(directory, kVersion20);                              // version made by (MS-DOS)
        put16(directory, zip64 ? kVersionZip64 : kVersion20);      // version needed to extract
        put16(directory, flags_);                                  // general purpose bit flag
        put16(directory, kMethodDeflate);                          // compression method
        put16(directory, 0);                                       // last modification time
        put16(directory, 0);                                       // last modification date
        put32(directory, crc_);                                    // CRC-32
        put32(directory, size32(compressedSize_));                 // compressed size
        put32(directory, size32(uncompressedSize_));               // uncompressed size
        put16(directory, static_cast<uint16_t>(name_.size()));     // file name length
        put16(directory, zip64 ? 4 + kZip64ExtraDataSize : 0);     // extra field length
        put16(directory, 0);                                       // file comment length
        put16(directory, 0);                                       // disk number start
        put16(directory, 0);                                       // internal file attributes
        put32(directory, 0);                                       // external file attributes
        put32(directory, static_cast<uint32_t>(localHeaderOffset_));  // local header offset
        directory += name_;
        if (zip64) {
            put16(directory, kZip64ExtraId);                       // header ID
            put16(directory, kZip64ExtraDataSize);                 // data size
            put64(directory, uncompressedSize_);                   // uncompressed size
            put64(directory, compressedSize_);                     // compressed size
            put64(directory, localHeaderOffset_);                  // local header offset
        }
    }
    const uint64_t directorySize = directory.size();
    const uint16_t entries = hasEntry_ ? 1 : 0;
    const bool zip64End = directoryOffset >= limits_.directoryOffset;

    std::string end;
    if (zip64End) {
        const uint64_t zip64EndOffset = directoryOffset + directorySize;
        put32(end, kZip64EndSignature);
        put64(end, kZip64EndRestSize);                             // size of the rest
        put16(end, kVersionZip64);                                 // version made by
        put16(end, kVersionZip64);                                 // version needed
        put32(end, 0);                                             // number of this disk
        put32(end, 0);                                             // disk with the directory
        put64(end, entries);                                       // entries on this disk
        put64(end, entries);                                       // total entries
        put64(end, directorySize);                                 // size of the directory
        put64(end, directoryOffset);                               // offset of the directory

        put32(end, kZip64LocatorSignature);
        put32(end, 0);                                             // disk with the Zip64 end
        put64(end, zip64EndOffset);                                // offset of the Zip64 end
        put32(end, 1);                                             // total number of disks
    }
    put32(end, kEndSignature);
    put16(end, 0);                                                 // number of this disk
    put16(end, 0);                                                 // disk with the directory
    put16(end, zip64End ? 0xFFFF : entries);                       // entries on this disk
    put16(end, zip64End ? 0xFFFF : entries);                       // total entries
    put32(end, zip64End ? static_cast<uint32_t>(kZip64Limit)
                        : static_cast<uint32_t>(directorySize));   // size of the directory
    put32(end, zip64End ? static_cast<uint32_t>(kZip64Limit)
                        : static_cast<uint32_t>(directoryOffset)); // offset of the directory
    put16(end, 0);                                                 // comment length

    if (Status s = out_.write(directory); !s) return s;
    return out_.write(end);
}

}  // namespace dw::zip
