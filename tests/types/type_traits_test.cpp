/*
 * Checks the table that tells, for a column type code, how its values are defined, sent and
 * decoded. The first test pins the LOB-like types field by field, the second walks codes 0 to 255
 * for rules that tie the fields of an entry together, and the last covers single traits and codes
 * without an entry. Entries refer to each other by code through inlineForm and readAs, so changing
 * one entry can break a rule for another.
 */
#include "database/types/type_traits.h"

#include <gtest/gtest.h>

#include "database/types/column_description.h"

namespace dw {
namespace {

TEST(TypeTraits, LobLikeTypesAndHowTheyTravel) {
    struct Case {
        int code;
        bool needsDefine;
        int inlineForm;
        bool readThroughLocator;
        bool travelsAsLong;
        bool largeValues;
    };
    // An inlineForm of 0 means the type has none. JSON and VECTOR need a define although they have
    // no inline form and are not read through a locator.
    const Case cases[] = {
        {oracle_type::kClob, true, oracle_type::kLong, true, false, true},
        {oracle_type::kBlob, true, oracle_type::kLongRaw, true, false, true},
        {oracle_type::kJson, true, 0, false, false, true},
        {oracle_type::kVector, true, 0, false, false, true},
        {oracle_type::kLong, false, 0, false, true, true},
        {oracle_type::kLongRaw, false, 0, false, true, true},
        {oracle_type::kObject, false, 0, false, false, true},
        {oracle_type::kBfile, false, 0, false, false, false},
        {oracle_type::kVarchar, false, 0, false, false, false},
        {oracle_type::kNumber, false, 0, false, false, false},
    };
    for (const Case& c : cases) {
        const TypeTraits& t = typeTraits(c.code);
        // The name is null for a code without an entry, so the trace has a fallback text.
        SCOPED_TRACE(t.name ? t.name : "unnamed");
        EXPECT_EQ(t.needsDefine, c.needsDefine);
        EXPECT_EQ(t.inlineForm, c.inlineForm);
        EXPECT_EQ(t.readThroughLocator, c.readThroughLocator);
        EXPECT_EQ(t.travelsAsLong, c.travelsAsLong);
        EXPECT_EQ(t.largeValues, c.largeValues);
    }
}

TEST(TypeTraits, EveryCodeAgreesWithItsInlineFormAndReadingForm) {
    for (int code = 0; code < 256; ++code) {
        const TypeTraits& t = typeTraits(code);
        SCOPED_TRACE(code);
        if (t.inlineForm != 0) {
            // Content defined inline travels as long data of the same kind.
            const TypeTraits& form = typeTraits(t.inlineForm);
            // CLOB leads to LONG and BLOB to LONG RAW. A form that differed in characterData would
            // mix up text and raw bytes.
            EXPECT_TRUE(form.travelsAsLong);
            EXPECT_EQ(form.characterData, t.characterData);
            EXPECT_TRUE(t.needsDefine);
        }
        if (t.readThroughLocator) {
            EXPECT_TRUE(t.needsDefine && t.largeValues);
        }
        // This holds in one direction only: an object has large values but neither needs a define
        // nor travels as long.
        if (t.travelsAsLong || t.needsDefine) {
            EXPECT_TRUE(t.largeValues);
        }
        // A value is read by a known type's decoder, or (unknown) as itself.
        if (t.readAs != code) {
            EXPECT_NE(typeTraits(t.readAs).name, nullptr);
        }
    }
}

TEST(TypeTraits, ReadingFormsEmptyValuesAndUnknownCodes) {
    EXPECT_EQ(typeTraits(oracle_type::kTimestampExternal).readAs, oracle_type::kTimestamp);
    EXPECT_EQ(typeTraits(oracle_type::kTimestampTzExternal).readAs, oracle_type::kTimestampTz);
    EXPECT_EQ(typeTraits(oracle_type::kTimestampLtzExternal).readAs, oracle_type::kTimestampLtz);
    for (int code : {oracle_type::kNumber, oracle_type::kDate, oracle_type::kBoolean, oracle_type::kUrowId,
                     oracle_type::kClob, oracle_type::kIntervalDayToSecond}) {
        EXPECT_TRUE(typeTraits(code).emptyIsNull) << code;
    }
    for (int code : {oracle_type::kVarchar, oracle_type::kRaw, oracle_type::kBlob, oracle_type::kRowId}) {
        EXPECT_FALSE(typeTraits(code).emptyIsNull) << code;
    }
    // Values a described size of 0 does not suppress.
    for (int code : {oracle_type::kLong, oracle_type::kLongRaw, oracle_type::kUrowId}) {
        // These types can still carry bytes when the column is described with size 0, so a reader
        // must not skip them on the size alone.
        EXPECT_FALSE(typeTraits(code).noBytesAtSizeZero) << code;
    }
    EXPECT_TRUE(typeTraits(oracle_type::kVarchar).noBytesAtSizeZero);
    // 0, 3 and 255 lie in the range walked above but have no entry; the others lie outside it, and
    // the lookup has to answer them in the same way.
    for (int code : {0, 3, 255, -1, 256, 100000}) {
        const TypeTraits& t = typeTraits(code);
        EXPECT_EQ(t.name, nullptr) << code;
        EXPECT_FALSE(t.needsDefine || t.largeValues || t.emptyIsNull || t.characterData) << code;
        // Following readAs from an unknown code must not end at a known type, whose decoder would
        // misread the bytes.
        EXPECT_EQ(typeTraits(t.readAs).name, nullptr) << code;
    }
}

}  // namespace
}  // namespace dw
