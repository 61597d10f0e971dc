#include "main/first_run_setup.h"

#include <cerrno>
#include <string_view>

#include "common/console_texts.h"
#include "common/platform/files.h"
#include "main/task_file.h"

namespace dw {
namespace {

// Two lines, each ended by a line feed: the field legend and one sample task.
constexpr std::string_view kTaskFileTemplate =
    "# 任务名 | 数据库DSN | SQL文件路径 | 执行时间(HH:MM) | 输出目录 | 压缩(true/false)\n"
    "每日报表 | oracle://user:pass@127.0.0.1:1521/orcl | query.sql | 01:00 | ./exports | true\n";

constexpr std::string_view kSampleQuery = "SELECT * FROM DUAL";

constexpr int kFileMode = 0644;

// Creates `path` with `content`. Never replaces an existing file or follows a
// symbolic link left in its place. The outcome is deliberately not reported.
void writeNewFile(const std::string& path, std::string_view content) {
    int fd = platform::openFile(path, O_WRONLY | O_CREAT | O_EXCL | platform::kOpenNoFollow,
                                kFileMode);
    if (fd < 0) return;
    while (!content.empty()) {
        long written = platform::writeFile(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        content.remove_prefix(static_cast<size_t>(written));
    }
    platform::closeFile(fd);
}

}  // namespace

void ensureConfig(Console& console, const std::string& directory) {
    const std::string prefix = directory.empty() ? std::string() : directory + "/";
    if (platform::pathExists(prefix + kTaskFileName)) return;
    if (errno != ENOENT && errno != ENOTDIR) return;

    writeNewFile(prefix + kSampleQueryFileName, kSampleQuery);
    writeNewFile(prefix + kTaskFileName, kTaskFileTemplate);
    console.write(texts::kInitDone);
}

}  // namespace dw
