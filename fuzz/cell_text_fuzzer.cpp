// The text of a value of every kind: byte 0 picks the kind, the rest is the value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/column_value.h"
#include "export/cell_text.h"

// Builds one column value from the fuzzer's input and formats it with cellText; the text is
// dropped, so only a crash, hang or sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    dw::ColumnValue value;
    // The provider takes integers from the end of the input, so the last byte modulo 10 picks the
    // kind: 18 gives 8, a timestamp. Empty input gives 0, null.
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0: value = dw::NullValue{}; break;
        case 1: value = dw::TextValue{in.ConsumeRemainingBytesAsString()}; break;
        case 2: value = dw::BytesValue{in.ConsumeRemainingBytesAsString()}; break;
        case 3: value = in.ConsumeIntegral<int64_t>(); break;
        case 4: value = in.ConsumeIntegral<uint64_t>(); break;
        // Yields finite numbers only, so neither this case nor the double one reaches NaN or
        // infinity.
        case 5: value = in.ConsumeFloatingPoint<float>(); break;
        case 6: value = in.ConsumeFloatingPoint<double>(); break;
        case 7: value = in.ConsumeBool(); break;
        case 8: {
            // Fields may be out of calendar range, such as month 0 or 255. Once the input runs
            // out, signed fields get their minimum, unsigned ones 0.
            dw::TimestampValue t;
            t.year = in.ConsumeIntegral<int32_t>();
            t.month = in.ConsumeIntegral<uint8_t>();
            t.day = in.ConsumeIntegral<uint8_t>();
            t.hour = in.ConsumeIntegral<uint8_t>();
            t.minute = in.ConsumeIntegral<uint8_t>();
            t.second = in.ConsumeIntegral<uint8_t>();
            t.nanosecond = in.ConsumeIntegral<uint32_t>();
            t.offsetSeconds = in.ConsumeIntegral<int32_t>();
            value = t;
            break;
        }
        default: value = dw::OtherValue{in.ConsumeRemainingBytesAsString()}; break;
    }
    (void)dw::cellText(value);
    return 0;
}
