// The clearing of a console line written over a longer one, as a terminal shows it.
#include "common/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/terminal_screen.h"

namespace dw {
namespace {

using testing::TerminalScreen;

// Expected widths add up one character at a time: the first text has twelve columns of ASCII and
// three Chinese characters of two each, which makes 18.
TEST(DisplayWidth, WideCharactersTakeTwoColumns) {
    EXPECT_EQ(displayWidth("  >> 进度: 1000 行"), 18u);
    EXPECT_EQ(displayWidth("（，）"), 6u);   // full-width punctuation
    EXPECT_EQ(displayWidth("e\xCC\x81"), 1u);  // e and a combining accent
    EXPECT_EQ(displayWidth("\xF0\x9F\x98\x80"), 2u);  // an emoji
    EXPECT_EQ(displayWidth("\xFF"), 1u);  // a byte that is no character
}

// Each case replays its writes through the clearing onto a simulated terminal, so the test holds
// what a reader sees and not which bytes did the erasing.
TEST(LineClearing, ShorterLineLeavesNothingOfTheLongerOne) {
    struct Case {
        std::string label;
        std::vector<std::string> writes;
        std::vector<std::string> shown;
        size_t column;  // where the cursor stays
    };
    // This line is 39 columns wide and the "+Inf" line that follows it in the second case 37, so
    // two columns of the old text would stay visible without clearing.
    const std::string progress = "\r  >> 进度: 2000 行 | 速度: 123456 行/秒";
    const Case cases[] = {
        {"summary over the last progress line",
         {"\n[01:00:00] 任务启动: t\n", progress, "\r  >> 完成: 共计 2000 行 (耗时: 0s)\n"},
         {"", "[01:00:00] 任务启动: t", "  >> 完成: 共计 2000 行 (耗时: 0s)", ""},
         0},
        {"progress lines among themselves, the cursor after the text",
         {progress, "\r  >> 进度: 3000 行 | 速度: +Inf 行/秒"},
         {"  >> 进度: 3000 行 | 速度: +Inf 行/秒"},
         37},
        {"status line over a longer line in the same text",
         {"\r[01:00:00] 监听中... and more words\r[01:00:30] 监听中... "},
         {"[01:00:30] 监听中..."},
         21},
        {"a longer line needs nothing", {"\rab", "\rabcd\n"}, {"abcd", ""}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // One object serves all writes of a case, since the longer line may have come in an
        // earlier call than the one that overwrites it.
        LineClearing clearing;
        TerminalScreen screen;
        for (const std::string& text : c.writes) screen.write(clearing.pass(text));
        EXPECT_EQ(screen.lines(), c.shown);
        // Checked apart from the text: erasing with blanks moves the cursor, and it must end up
        // behind the new text again.
        EXPECT_EQ(screen.column(), c.column);
    }
}

// The two status lines are equally wide, 21 columns with the trailing blank, so the second covers
// the first and passes unchanged.
TEST(LineClearing, NothingAddedWhereNothingIsOverwritten) {
    LineClearing clearing;
    const std::string text = "\n[01:00:00] 任务启动: 报表\n[Error] 连接失败: x\n";
    EXPECT_EQ(clearing.pass(text), text);
    EXPECT_EQ(clearing.pass("\r[01:00:30] 监听中... "), "\r[01:00:30] 监听中... ");
    EXPECT_EQ(clearing.pass("\r[01:01:00] 监听中... "), "\r[01:01:00] 监听中... ");
}

}  // namespace
}  // namespace dw
