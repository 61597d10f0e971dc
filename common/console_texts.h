// Every console text of the program, in one place. printf-style formats.
#pragma once

namespace dw::texts {

inline constexpr const char* kProgramName = "dumpwell";
inline constexpr const char* kVersion = "1.1.0";
inline constexpr const char* kMakerAddress = "https://github.com/dumpwell/dumpwell";

// Start-up and polling loop.
inline constexpr const char* kBanner = "%s v%s | Oracle 定时导数工具 | %s\n";  // name, version, address
inline constexpr int kRuleWidth = 50;                                        // "-" characters
inline constexpr const char* kInitDone = "[Init] 已自动生成 tasks.txt，请修改配置。\n";
inline constexpr const char* kListening = "\r[%s] 监听中... ";  // HH:MM:SS
// A second start in a working directory where dumpwell runs already: the one
// line it prints before it exits. Folder, and the other process's id when known.
inline constexpr const char* kAlreadyRunning =
    "[Error] 目录 %s 中已有一个 dumpwell 在运行 (进程号 %lld)，本次启动退出。\n";
inline constexpr const char* kAlreadyRunningUnknown =
    "[Error] 目录 %s 中已有一个 dumpwell 在运行，本次启动退出。\n";
// The working directory's lock file cannot be made or locked: folder, reason.
inline constexpr const char* kLockUnavailable =
    "[Warn] 无法锁定目录 %s (%s)，同一目录中再启动的 dumpwell 将不会被阻止\n";

// Task file lines that can never run, printed once whenever the file's content changes.
inline constexpr const char* kTaskLineByteOrderMark =
    "[Warn] tasks.txt 第 %zu 行: 文件以字节顺序标记 (BOM) 开头，请另存为不带 BOM 的 UTF-8\n";  // line
inline constexpr const char* kTaskLineUtf16 =
    "[Warn] tasks.txt 第 %zu 行: 文件为 UTF-16 编码，其中的任务都不会执行，请另存为 UTF-8\n";  // line
inline constexpr const char* kTaskLineTooFewFields =
    "[Warn] tasks.txt 第 %zu 行: 只有 %zu 个字段（需要 6 个，以 \"|\" 分隔），该行被忽略\n";  // line, count
inline constexpr const char* kTaskLineBadExecTime =
    "[Warn] tasks.txt 第 %zu 行: 执行时间不是有效的 HH:MM（00:00 至 23:59），该任务不会执行\n";  // line
inline constexpr const char* kTaskLineShiftedFields =
    "[Warn] tasks.txt 第 %zu 行: 有 %zu 个字段，执行时间不是有效的 HH:MM；值中的 \"|\"（例如密码中的）会拆分字段，该任务不会执行\n";  // line, count
inline constexpr const char* kTaskLineTooLong =
    "[Warn] tasks.txt 第 %zu 行: 超过 65535 字节，该行及其后的任务都未读取\n";  // line
inline constexpr const char* kTaskLineMoreProblems = "[Warn] tasks.txt: 另有 %zu 个问题未列出\n";  // count

// Export run.
inline constexpr const char* kTaskStart = "\n[%s] 任务启动: %s\n";  // HH:MM:SS, task name
inline constexpr const char* kSqlFileError = "[Error] 无法读取 SQL 文件: %s\n";
inline constexpr const char* kOpenError = "[Error] 连接失败: %s\n";
inline constexpr const char* kQueryError = "[Error] SQL 执行失败: %s\n";
inline constexpr const char* kProgress = "\r  >> 进度: %lld 行 | 速度: %s 行/秒";  // count, speed text
inline constexpr const char* kSummary = "\r  >> 完成: 共计 %lld 行 (耗时: %s)\n";   // count, duration
inline constexpr const char* kZipped = "  >> 已压缩并清理原始文件。\n";
// A run that did not finish: the CSV file cannot be made, the rows stopped early,
// a write failed or values had no text.
inline constexpr const char* kCsvCreateError = "[Error] 无法创建 CSV 文件: %s\n";
inline constexpr const char* kProgressLineEnd = "\n";  // keeps the last progress line in view
inline constexpr const char* kRunIncomplete = "[Error] 导出未完成，已写入 %lld 行: %s\n";  // rows, cause
inline constexpr const char* kCauseSeparator = "; ";
inline constexpr const char* kConversionFailures =
    "%lld 个值无法转换为文本，第一个在第 %lld 行第 %zu 列 (%s): %s";  // count, row, column, name, reason
inline constexpr const char* kPartialKept = "  >> 未完成的文件已保存为: %s\n";  // path
// The cause when the output folder was removed, moved or replaced while the file was written.
inline constexpr const char* kOutputFolderGone =
    "输出目录 %s 在导出期间被删除、移走或替换，写入的文件已不在其中";  // folder
// The archive failed because the folder went away with the CSV file: the folder.
inline constexpr const char* kZipFolderGone =
    "[Error] 压缩失败: 输出目录 %s 在导出期间被删除、移走或替换，写入的文件已不在其中\n";
// After a finished run whose file name was taken: the name of the file written instead.
inline constexpr const char* kSavedAsOtherName = "  >> 同名文件已存在，本次结果已保存为: %s\n";  // path
inline constexpr const char* kZipError = "[Error] 压缩失败，已删除不完整的压缩文件，CSV 文件保留: %s\n";
// Causes for kOpenError and kQueryError when a driver reports success but hands back nothing.
inline constexpr const char* kNoDatabaseHandle = "no database handle";
inline constexpr const char* kNoResultCursor = "no result cursor";

// Printed by the database client when a statement's reply carries a query identifier.
inline constexpr const char* kQueryId = "query ID:  %llu\n";

}  // namespace dw::texts
