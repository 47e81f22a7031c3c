// Reading numbers and booleans out of configuration text.
#include <gtest/gtest.h>

#include <utility>

#include "kt_string.h"

namespace {

// Checks the readers that turn configuration text into integers and booleans. For the two number
// readers, each row gives the expected value and the offset where reading stopped, because callers
// go through a list by passing the returned position back in. An offset of 0 means that nothing
// was consumed, which tells "no number here" apart from a number that is zero.
struct NumberCase {
    const char *text;
    int64_t value;
    size_t next;  // offset of the position after what was read
};

TEST(KTStrVal, ReadsNumbersAndStopsAtTheRightPlace) {
    // In "12, 5" the comma and the blank after it are consumed too, giving offset 4, the start of
    // the next number. A lone separator is an empty field: ",5" gives 0 and moves on by 1. Where
    // no number or separator is found, as in "   " or "- 5", the position stays at the start,
    // before the blanks.
    const NumberCase cases[] = {
        {"abc", 0, 0},         {"  +7 / x", 7, 7},  {"0xG", 0, 2},      {"12, 5", 12, 4},
        {",5", 0, 1},          {"'A", 65, 2},       {"-0x10", -16, 5},  {"", 0, 0},
        {"   ", 0, 0},         {"42", 42, 2},       {"-", 0, 0},        {"0X1f:", 31, 5},
        {"'\xe9 rest", 0xE9, 3}, {"'", 0, 0},       {"  -12  :  9", -12, 10},
        {"0x ,5", 0, 4},       {"/", 0, 1},         {": 3", 0, 2},      {"+x", 0, 0},
        {"- 5", 0, 0},         {"007", 7, 3},       {"12a", 12, 2},     {"'',", 0x27, 3},
        {"3,,4", 3, 2},        {"\t5", 0, 0},
    };
    for (const NumberCase &c : cases) {
        const char *next = nullptr;
        EXPECT_EQ(KTStrVal(c.text, &next), c.value) << '"' << c.text << '"';
        EXPECT_EQ(static_cast<size_t>(next - c.text), c.next) << '"' << c.text << '"';
    }
}

TEST(KTStrVal, WalksAListOfNumbers) {
    // One call consumes at most one separator. After 2 the position is on the second comma, so the
    // next call reads an empty field as 0 before 0x1F gives 31.
    const char *p = "1, 2,,0x1F : '! / -4";
    const int64_t expected[] = {1, 2, 0, 31, '!', -4};
    for (int64_t value : expected) {
        const char *next = nullptr;
        EXPECT_EQ(KTStrVal(p, &next), value) << p;
        // A reader that does not advance would repeat the same field, so the walk stops here.
        ASSERT_NE(next, p);
        p = next;
    }
    EXPECT_EQ(*p, '\0');
}

TEST(KTStrVal, ToleratesNullArguments) {
    EXPECT_EQ(KTStrVal("9", nullptr), 9);
    // Starts as a non-null value so that the check below proves the position was really written.
    const char *next = reinterpret_cast<const char *>(1);
    EXPECT_EQ(KTStrVal(nullptr, &next), 0);
    EXPECT_EQ(next, nullptr);
}

TEST(KTStrVal, AccumulatesInSixtyFourBits) {
    // Sixteen F digits set all 64 bits, which is -1 when seen as signed.
    EXPECT_EQ(KTStrVal("0xFFFFFFFFFFFFFFFF", nullptr), -1);
    EXPECT_EQ(KTStrVal("4294967296", nullptr), 4294967296LL);
    // The digits alone are one more than INT64_MAX; only together with the sign does the value
    // fit.
    EXPECT_EQ(KTStrVal("-9223372036854775808", nullptr), INT64_MIN);
}

struct IntMaxCase {
    const char *text;
    uint32_t flags;
    int64_t value;
    size_t next;
};

TEST(KTStrIntMax, ReadsInTheBaseTheFlagsChoose) {
    // The separator step is visible in "12 , 3": decimal reading stops at offset 2, and with
    // KT_STRINT_SKIP_SEP it also passes the blank, the comma and the next blank, reaching 5. With
    // a fixed base there is no prefix, so "0x10" is the digit 0 and stops at the 'x'.
    const IntMaxCase cases[] = {
        // Automatic: as KTStrVal, but no blanks, no empty field, nothing behind.
        {"0x1F", 0, 31, 4},
        {"0x1F, 2", 0, 31, 4},
        {" 12", 0, 0, 0},
        {"-12 ,", 0, -12, 3},
        {"'A,", 0, 65, 2},
        {",5", 0, 0, 0},
        {"x", 0, 0, 0},
        {"", 0, 0, 0},
        {"  -7", KT_STRINT_SKIP_BLANKS, -7, 4},
        {"  ", KT_STRINT_SKIP_BLANKS, 0, 0},
        {"  5 , 6", KT_STRINT_SKIP_BLANKS | KT_STRINT_SKIP_SEP, 5, 3},  // automatic: no separator step
        // Decimal digits only: no sign, no prefix.
        {" 12", KT_STRINT_SKIP_BLANKS | KT_STRINT_DECIMAL, 12, 3},
        {"12 , 3", KT_STRINT_DECIMAL, 12, 2},
        {"12 , 3", KT_STRINT_DECIMAL | KT_STRINT_SKIP_SEP, 12, 5},
        {"-12", KT_STRINT_DECIMAL, 0, 0},
        {"0x10", KT_STRINT_DECIMAL, 0, 1},
        // Hexadecimal digits only.
        {"fF:1", KT_STRINT_HEX, 255, 2},
        {"fF:1", KT_STRINT_HEX | KT_STRINT_SKIP_SEP, 255, 3},
        {"0x10", KT_STRINT_HEX, 0, 1},
        {"g", KT_STRINT_HEX, 0, 0},
        {"  g", KT_STRINT_HEX | KT_STRINT_SKIP_BLANKS, 0, 0},
        // The code of the first character.
        {"A1", KT_STRINT_CHAR, 65, 1},
        {"\xE9", KT_STRINT_CHAR, 0xE9, 1},
        {"  Z / q", KT_STRINT_CHAR | KT_STRINT_SKIP_BLANKS | KT_STRINT_SKIP_SEP, 'Z', 6},
    };
    for (const IntMaxCase &c : cases) {
        const char *next = nullptr;
        EXPECT_EQ(KTStrIntMax(c.text, c.flags, &next), c.value) << '"' << c.text << "\" flags " << c.flags;
        EXPECT_EQ(static_cast<size_t>(next - c.text), c.next) << '"' << c.text << "\" flags " << c.flags;
    }
    EXPECT_EQ(KTStrIntMax("8", KT_STRINT_DECIMAL, nullptr), 8);
}

TEST(KTStrBool, TrueForTheKnownBeginnings) {
    // Only the beginning counts, so "10" is true because of its '1'. An 'o' needs the 'n' after
    // it, as "Off" starts the same way. Leading spaces are passed over, but a tab is not.
    const std::pair<const char *, int> cases[] = {
        {"1", 1},   {"True", 1}, {"t", 1},  {"Yes", 1}, {"y", 1},   {"  on", 1}, {"ON", 1},
        {"oN", 1},  {"Off", 0},  {"0", 0},  {"", 0},    {"no", 0},  {"o", 0},    {"false", 0},
        {"\tyes", 0}, {"10", 1}, {" 2", 0},
    };
    for (const auto &[text, expected] : cases) EXPECT_EQ(KTStrBool(text), expected) << '"' << text << '"';
    EXPECT_EQ(KTStrBool(nullptr), 0);
}

}  // namespace
