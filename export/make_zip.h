// The compressed copy of a finished CSV file.
#pragma once

#include <string>

#include "common/result.h"
#include "export/file_system.h"
#include "export/zip_archive.h"

namespace dw {

// Writes a zip archive at `dst` holding the file at `src` as its only entry, named
// after the last element of `src`, and syncs it to the disk. Prints nothing. On
// failure the archive stays in whatever state it reached; the caller removes it.
Status makeZip(const std::string& src, const std::string& dst);

// The same with the Zip64 limits given, so tests can reach the Zip64 layout with
// small files.
Status makeZip(const std::string& src, const std::string& dst, zip::Limits limits);

// The same into `archiveFile`, a file the caller created (named `dst` in
// errors), which is closed at the end.
Status makeZipInto(const std::string& src, UniqueFd archiveFile, const std::string& dst,
                   zip::Limits limits = {});

}  // namespace dw
