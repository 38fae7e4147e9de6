#include "model/storedint.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// The ends of int are kept as they are; one beyond either end counts as missing, whether the
// settings give the number as text, as the settings file does, or as a number.
TEST(StoredInt, KeepsTheEndsOfIntAndTakesOneBeyondAsMissing)
{
    constexpr int fallback = 42;
    const struct
    {
        const char *what;
        QVariant stored;
        int read;
    } cases[] = {
        { "INT_MAX as text", QString("2147483647"), INT_MAX },
        { "INT_MIN as text", QString("-2147483648"), INT_MIN },
        { "INT_MAX + 1 as text", QString("2147483648"), fallback },
        { "INT_MIN - 1 as text", QString("-2147483649"), fallback },
        { "INT_MAX as a number", qlonglong(INT_MAX), INT_MAX },
        { "INT_MIN as a number", qlonglong(INT_MIN), INT_MIN },
        { "INT_MAX + 1 as a number", qlonglong(INT_MAX) + 1, fallback },
        { "INT_MIN - 1 as a number", qlonglong(INT_MIN) - 1, fallback },
        { "missing", QVariant(), fallback },
        { "text that is no number", QString("many"), 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(storedInt(c.stored, fallback), c.read);
    }
}

} // namespace
