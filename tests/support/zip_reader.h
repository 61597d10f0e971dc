// Zip archives read back by readers other than ours: Python's zipfile, which
// checks each entry's CRC-32 and size as it reads it, and `unzip -t`. Many
// archives are read in one run of Python, which starts slowly.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace dw::testing {

// What the readers found in one archive. `problem` is empty when zipfile read
// exactly one entry without complaint and `unzip -t` passed.
struct UnzippedEntry {
    std::string name;
    std::string content;
    std::string problem;
};

inline std::vector<UnzippedEntry> unzipIndependently(const std::vector<std::string>& archives) {
    TempDir scratch("dw-unzip");
    std::string list;
    for (const std::string& archive : archives) list += archive + "\n";
    writeFile(scratch.path() / "list", list);
    writeFile(scratch.path() / "read.py", R"(import os, subprocess, sys, zipfile
scratch = sys.argv[1]
paths = open(os.path.join(scratch, "list"), encoding="utf-8").read().split("\n")[:-1]
for i, path in enumerate(paths):
    def out(kind, data):
        open(os.path.join(scratch, "%d.%s" % (i, kind)), "wb").write(data)
    try:
        with zipfile.ZipFile(path) as z:
            entries = z.infolist()
            if len(entries) != 1:
                raise ValueError("%d entries" % len(entries))
            out("content", z.read(entries[0]))
            out("name", entries[0].filename.encode("utf-8"))
        tested = subprocess.run(["unzip", "-tqq", path], capture_output=True)
        if tested.returncode != 0:
            raise ValueError("unzip -t: " + (tested.stdout + tested.stderr).decode("utf-8", "replace"))
    except Exception as error:
        out("problem", ("%s: %s" % (type(error).__name__, error)).encode("utf-8"))
)");
    const std::string command =
        "python3 '" + (scratch.path() / "read.py").string() + "' '" + scratch.path().string() + "'";
    const int status = std::system(command.c_str());
    std::vector<UnzippedEntry> entries(archives.size());
    for (size_t i = 0; i < archives.size(); ++i) {
        const std::filesystem::path base = scratch.path() / std::to_string(i);
        UnzippedEntry& entry = entries[i];
        if (status != 0) {
            entry.problem = "python3 did not run: " + command;
        } else if (std::filesystem::exists(base.string() + ".problem")) {
            entry.problem = readFile(base.string() + ".problem");
        } else {
            entry.name = readFile(base.string() + ".name");
            entry.content = readFile(base.string() + ".content");
        }
    }
    return entries;
}

inline UnzippedEntry unzipIndependently(const std::string& archive) {
    return unzipIndependently(std::vector<std::string>{archive}).front();
}

}  // namespace dw::testing
