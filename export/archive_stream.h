// The archive of a CSV file, made while the file is written.
//
// Every byte the CSV file takes goes on to the archive's Deflate stream, whose
// worker threads compress it beside the export into an unnamed file next to
// the CSV file, so that little work is left once the last row is written. The
// archive gets a name only when it is complete; a run that stops, fails or is
// killed leaves nothing of it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "export/buffered_file_writer.h"
#include "export/file_system.h"
#include "export/zip_archive.h"

namespace dw {

class ArchiveStream final : public WriteFollower {
public:
    // Starts the archive of the file that will be `csvPath` (its entry named after
    // the last element) in that file's directory. Fails where no unnamed file can
    // be made there.
    static Result<std::unique_ptr<ArchiveStream>> start(const std::string& csvPath,
                                                        zip::Limits limits = {});

    // Stops the compression; an archive not yet named vanishes.
    ~ArchiveStream() override;

    ArchiveStream(const ArchiveStream&) = delete;
    ArchiveStream& operator=(const ArchiveStream&) = delete;

    void taken(std::string_view bytes) override;
    bool giveUpRoom() override;

    // Compresses the last bytes, finishes the archive, writes it through to the
    // disk and names it `path`, which must not exist. Fails when any of this, or
    // any earlier step of the compression, failed, or when the stream was given
    // up; then nothing is named.
    Status finishAs(const std::string& path);

    // The two steps of finishAs, for a name that may be taken: finish waits,
    // finishes and syncs the archive; nameNumbered then gives it the first free
    // numberedName(stem, n, suffix), n from `first` on.
    Status finish();
    Result<std::string> nameNumbered(std::string_view stem, std::string_view suffix, int first);

    // The name of the archive's entry.
    const std::string& entryName() const { return entryName_; }

private:
    ArchiveStream(UniqueFd file, zip::Limits limits);

    void stop();

    UniqueFd file_;
    std::unique_ptr<zip::ArchiveWriter> archive_;  // gone once stopped or failed
    std::string entryName_;
    Status outcome_;            // of the compression so far
    bool givenUp_ = false;
    bool finished_ = false;
};

}  // namespace dw
