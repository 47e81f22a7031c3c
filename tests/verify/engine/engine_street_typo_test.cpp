// The edits between a typed street and a street name: one for each letter
// replaced, left out or put in and for two neighbouring letters swapped
// (the optimal string alignment distance), and "far" beyond two.
#include <gtest/gtest.h>

#include "verify/engine/scoring/engine_street_typo.h"

namespace {

using kt::engine::kStreetTypoFar;
using kt::engine::StreetTypoEdits;

TEST(StreetTypoEdits, CountsEachKindOfTypoAsOneEditAndStopsBeyondTwo) {
    struct Case {
        const char *typed, *name;
        uint32_t edits;
    };
    const Case cases[] = {
        {"THE GREEN", "THE GREEN", 0},
        {"THE GEREN", "THE GREEN", 1},           // two letters swapped
        {"THE CRQSCENT", "THE CRESCENT", 1},     // one replaced
        {"THE GREN", "THE GREEN", 1},            // one left out
        {"LLOWER BROAD CLOSE", "LOWER BROAD CLOSE", 1},  // one put in
        {"KINGSAY", "KINGSWAY", 1},
        {"KINGSAY", "KINGS WAY", 2},
        {"THE STREEJ", "THE CRESCENT", kStreetTypoFar},
        {"BROAD CLOSE", "LOWER BROAD CLOSE", kStreetTypoFar},  // a whole word more
        {"", "THE", kStreetTypoFar},
        {"ABCD", "BADC", 2},                     // two swaps
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + c.name);
        EXPECT_EQ(StreetTypoEdits(c.typed, c.name), c.edits);
        EXPECT_EQ(StreetTypoEdits(c.name, c.typed), c.edits);
    }
}

}  // namespace
