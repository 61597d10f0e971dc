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

// Export run.
inline constexpr const char* kTaskStart = "\n[%s] 任务启动: %s\n";  // HH:MM:SS, task name
inline constexpr const char* kSqlFileError = "[Error] 无法读取 SQL 文件: %s\n";
inline constexpr const char* kOpenError = "[Error] 连接失败: %s\n";
inline constexpr const char* kQueryError = "[Error] SQL 执行失败: %s\n";
inline constexpr const char* kProgress = "\r  >> 进度: %lld 行 | 速度: %s 行/秒";  // count, speed text
inline constexpr const char* kSummary = "\r  >> 完成: 共计 %lld 行 (耗时: %s)\n";   // count, duration
inline constexpr const char* kZipped = "  >> 已压缩并清理原始文件。\n";

// Printed by the database client when a statement's reply carries a query identifier.
inline constexpr const char* kQueryId = "query ID:  %llu\n";

}  // namespace dw::texts
