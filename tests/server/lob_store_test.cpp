// The server's LOB store: locators name the kept values, reads count
// characters (CLOB), 2-byte units (NCLOB) or bytes, and only recent LOBs stay.
#include "test-server/lob_store.h"

#include <gtest/gtest.h>

namespace dw::testserver {
namespace {

TEST(LobStore, ReadsCountTheUnitsOfEachKind) {
    LobStore store;
    const std::string clob = store.keep("h\xC3\xA9llo w\xC3\xB6rld", ColumnType::Clob);  // 11 characters, 13 bytes
    const std::string nclob = store.keep(std::string("\0a\0b\0c", 6), ColumnType::NClob);
    const std::string blob = store.keep("\x01\x02\x03\x04", ColumnType::Blob);
    ASSERT_EQ(clob.size(), kLocatorSize);

    struct Case {
        const std::string* locator;
        uint64_t length;
        uint64_t offset;
        uint64_t count;
        std::string piece;
    } cases[] = {
        {&clob, 11, 2, 4, "\xC3\xA9llo"},
        {&clob, 11, 0, 1, "h"},  // offset 0 reads from the start
        {&nclob, 3, 2, 2, std::string("\0b\0c", 4)},
        {&blob, 4, 3, 2, "\x03\x04"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        const LobStore::Lob* lob = store.find(*c.locator);
        ASSERT_NE(lob, nullptr);
        EXPECT_EQ(lob->length(), c.length);
        Result<std::string> piece = lob->read(c.offset, c.count, 873);
        ASSERT_TRUE(piece) << piece.error().text;
        EXPECT_EQ(*piece, c.piece);
    }
    // CLOB pieces go out in the client's character set.
    Result<std::string> latin1 = store.find(clob)->read(2, 1, 31);  // WE8ISO8859P1
    ASSERT_TRUE(latin1) << latin1.error().text;
    EXPECT_EQ(*latin1, "\xE9");

    EXPECT_EQ(store.find(std::string(kLocatorSize, '\0')), nullptr);
    EXPECT_EQ(store.find("short"), nullptr);
}

TEST(LobStore, KeepsOnlyRecentLobs) {
    LobStore store;
    const std::string first = store.keep("first", ColumnType::Blob);
    std::string last;
    for (int i = 0; i < 10000; ++i) last = store.keep("x", ColumnType::Blob);
    EXPECT_EQ(store.find(first), nullptr);
    ASSERT_NE(store.find(last), nullptr);
    EXPECT_EQ(store.find(last)->content, "x");
}

}  // namespace
}  // namespace dw::testserver
