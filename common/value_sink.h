// Receives the values of one row in column order, each in the form its
// decoder gives it, so a value reaches its destination without being made
// into a ColumnValue first.
#pragma once

#include <string_view>

#include "common/column_value.h"

namespace dw {

class ValueSink {
public:
    // A null value.
    virtual void null() = 0;
    // What a TextValue (UTF-8) or a BytesValue would hold; valid only during the call.
    virtual void text(std::string_view utf8) = 0;
    virtual void bytes(std::string_view bytes) = 0;
    // The exact decimal text of a number (what a TextValue would hold): a
    // sign, digits and a point, or an infinity's name.
    virtual void number(std::string_view text) = 0;
    virtual void timestamp(const TimestampValue& value) = 0;
    // Any other value.
    virtual void value(const ColumnValue& value) = 0;

protected:
    ~ValueSink() = default;
};

}  // namespace dw
