/*
 * Checks the table that links a character set's id, its Oracle name and its ICU converter name.
 * Lookups are tested by example, then the rows are walked to prove that ids and names are unique
 * and that each ICU name given can be opened.
 */
#include "database/types/charset_table.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <set>
#include <string>

namespace dw {
namespace {

TEST(CharsetTable, LooksUpNamesAndIds) {
    EXPECT_EQ(oracleCharsetIdByName("AL32UTF8"), 873);
    // Case is ignored, but the whole name must match: AL32UTF finds nothing.
    EXPECT_EQ(oracleCharsetIdByName("al32utf8"), 873);
    EXPECT_EQ(oracleCharsetIdByName("We8Iso8859P1"), 31);
    EXPECT_EQ(oracleCharsetIdByName("AL16UTF16"), 2000);
    EXPECT_EQ(oracleCharsetIdByName("US7ASCII"), 1);
    EXPECT_EQ(oracleCharsetIdByName("AL32UTF"), std::nullopt);
    EXPECT_EQ(oracleCharsetIdByName(""), std::nullopt);

    EXPECT_STREQ(oracleCharsetName(871), "UTF8");
    EXPECT_STREQ(oracleCharsetName(992), "ZHT16HKSCS31");
    EXPECT_EQ(oracleCharsetName(24), nullptr);
    EXPECT_EQ(oracleCharsetName(-1), nullptr);

    EXPECT_STREQ(icuConverterName(873), "UTF-8");
    EXPECT_STREQ(icuConverterName(871), "CESU-8");
    EXPECT_STREQ(icuConverterName(2000), "UTF-16BE");
    EXPECT_EQ(icuConverterName(2), nullptr);  // WE8DEC: no ICU converter
    EXPECT_EQ(icuConverterName(24), nullptr);
}

TEST(CharsetTable, HasEveryOracleSetOnceAndEveryIcuNameOpens) {
    ASSERT_EQ(detail::kOracleCharsetRowCount, 234u);
    std::set<int> ids;
    std::set<std::string> names;
    for (std::size_t i = 0; i < detail::kOracleCharsetRowCount; ++i) {
        const auto& row = detail::kOracleCharsetRows[i];
        // insert() reports false in second when the id is already there, which marks a duplicate.
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        if (row.icuName == nullptr) continue;
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(row.icuName, &status);
        EXPECT_TRUE(U_SUCCESS(status)) << row.name << " -> " << row.icuName;
        // The ambiguous-alias warning still counts as success in ICU, so U_SUCCESS alone would
        // miss it.
        EXPECT_NE(status, U_AMBIGUOUS_ALIAS_WARNING) << row.icuName;
        if (converter) ucnv_close(converter);
    }
}

}  // namespace
}  // namespace dw
