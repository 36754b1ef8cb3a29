// Start values of an encryption: drawn from a generator seeded with the
// clock's seconds, bounded so each fits its field.
#include "format/start_values.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "korin_encrypt.h"

namespace korin {
namespace {

struct DrawCase {
    std::size_t key_length;
    ClockSeconds seconds;
    unsigned offset;
    unsigned counter;
    const char *what;
};

// Values worked out by hand from the generator's recurrence.
constexpr DrawCase draw_cases[] = {
    {KORIN_MIN_KEY_LENGTH, 0, 2, 69, "the shortest key at second 0"},
    {10, 1700000000, 4, 7, "a longer key"},
    {KORIN_MIN_KEY_LENGTH, 4294967295u, 3, 159, "the last second of the clock"},
    {KORIN_MIN_KEY_LENGTH, 795, 2, 254, "the highest counter start"},
    {300, 67, 89, 111, "the first offset drawn, 257, does not fit a field"},
};

TEST(DrawOffsetAndCounter, GivesTheValuesOfTheSeededSequence) {
    for (const auto &[key_length, seconds, offset, counter, what] : draw_cases) {
        SCOPED_TRACE(::testing::Message() << what << ": " << key_length << " bytes at " << seconds);
        const StartValues start = draw_offset_and_counter(key_length, seconds);
        EXPECT_EQ(start.key_offset, offset);
        EXPECT_EQ(start.counter_start, counter);
    }
}

TEST(DrawOffsetAndCounter, StaysWithinTheFieldsForEveryKeyLength) {
    for (const std::size_t key_length : {5u, 6u, 255u, 256u, 257u, 300u, 1000u, 40000u}) {
        std::set<unsigned> offsets;
        std::set<unsigned> counters;
        for (ClockSeconds seconds = 0; seconds < 20000; ++seconds) {
            const StartValues start = draw_offset_and_counter(key_length, seconds);
            offsets.insert(start.key_offset);
            counters.insert(start.counter_start);
        }
        const unsigned highest_offset =
            static_cast<unsigned>(std::min<std::size_t>(key_length - 2, 254));
        EXPECT_EQ(*offsets.rbegin(), highest_offset) << key_length << "-byte key";
        EXPECT_EQ(offsets.size(), highest_offset + 1) << key_length << "-byte key";
        EXPECT_EQ(*counters.rbegin(), 254u) << key_length << "-byte key";
        EXPECT_EQ(counters.size(), 255u) << key_length << "-byte key";
    }
}

}  // namespace
}  // namespace korin
