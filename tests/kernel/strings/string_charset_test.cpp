// Plain, wide and EBCDIC conversions with their length conventions, and the
// little-endian readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kt_string.h"

namespace {

using PlainFn = void (*)(char *, const char *, size_t);

TEST(StringCharset, PlainCopiesHonourTheLengthConvention) {
    const PlainFn copies[] = {KTAnsiToNative, KTNativeToAnsi, KTAnsiToOem, KTOemToAnsi};
    for (PlainFn copy : copies) {
        char out[8];
        std::memset(out, '#', sizeof out);
        copy(out, "\xE9t\xE9", KT_STR_WHOLE);  // the terminator comes along
        EXPECT_STREQ(out, "\xE9t\xE9");
        // Three characters and the terminator fill out[0] to out[3], so this is the first byte
        // that must survive.
        EXPECT_EQ(out[4], '#');
        std::memset(out, '#', sizeof out);
        copy(out, "abcdef", 2);  // exactly len units, no terminator
        EXPECT_EQ(std::string(out, 3), "ab#");
        // Overlapping buffers are allowed.
        char text[] = "abcdef";
        // Source and target overlap by three bytes. A plain forward copy would read back the 'a'
        // it had just written and give "aaaaaf".
        copy(text + 1, text, 4);
        EXPECT_STREQ(text, "aabcdf");
    }
}

TEST(StringCharset, WideCharactersWidenAndNarrow) {
    uint32_t wide[8];
    std::fill(wide, wide + 8, 0xDEADu);
    KTAnsiToUnicode(wide, "A\xE9\xFF", KT_STR_WHOLE);
    EXPECT_EQ(wide[0], 0x41u);
    EXPECT_EQ(wide[1], 0xE9u);  // unsigned, not sign-extended
    EXPECT_EQ(wide[2], 0xFFu);
    EXPECT_EQ(wide[3], 0u);
    // KT_STR_WHOLE writes three characters and a zero unit, and nothing behind them.
    EXPECT_EQ(wide[4], 0xDEADu);

    const uint32_t source[] = {'a', 0xE9, 0x20AC, 0x100, 0xFF, 0};
    char out[8];
    std::memset(out, '#', sizeof out);
    KTUnicodeToAnsi(out, source, KT_STR_WHOLE);
    // Units above 0xFF become '?'. Cutting 0x100 to its low byte instead would give 0 and end the
    // text early.
    EXPECT_STREQ(out, "a\xE9??\xFF");
    EXPECT_EQ(out[6], '#');
    std::memset(out, '#', sizeof out);
    KTUnicodeToAnsi(out, source, 3);
    EXPECT_EQ(std::string(out, 4), "a\xE9?#");

    EXPECT_EQ(_ChrUnicodeToAnsi(0x20AC), '?');
    EXPECT_EQ(_ChrUnicodeToAnsi(0xFF), '\xFF');
    EXPECT_EQ(_ChrUnicodeToAnsi(0), '\0');
}

TEST(StringCharset, EbcdicConversionsTakeTheWholeTextOrLen) {
    char out[8];
    std::memset(out, '#', sizeof out);
    KTAsciiToEbcdic(out, "A1\n", KT_STR_WHOLE);
    // The explicit length of 5 makes the comparison include the embedded terminator and the
    // untouched '#' behind it.
    EXPECT_EQ(std::string(out, 5), std::string("\xC1\xF1\x15\0#", 5));
    char back[8];
    KTEbcdicToAscii(back, out, KT_STR_WHOLE);
    EXPECT_STREQ(back, "A1\n");
    // In place, exactly len codes.
    char text[] = "ab";
    KTAsciiToEbcdic(text, text, 1);
    // Only 'a' is converted, to 0x81. The literal is split because 'b' is a hex digit and would
    // otherwise join the escape.
    EXPECT_EQ(std::string(text), "\x81" "b");
}

TEST(StringBytes, ReadsLittleEndianAtAnyAlignment) {
    // The lowest address holds the lowest byte: offset 1 reads 0x34, 0x12 as 0x1234. Offset 5 is
    // the last from which eight bytes can be read, ending at index 12.
    const unsigned char bytes[] = {0x00, 0x34, 0x12, 0x78, 0x56, 0xFE, 0xFF, 0xFF, 0xFF, 0x80, 0x01, 0x02, 0x03};
    EXPECT_EQ(_GetSWord(bytes + 1), 0x1234);
    EXPECT_EQ(_GetSWord(bytes + 5), -2);          // 0xFFFE sign-extended
    EXPECT_EQ(_GetSWord(bytes + 8), -32513);      // 0x80FF
    EXPECT_EQ(_GetSDWord(bytes + 1), 0x56781234);
    EXPECT_EQ(_GetSDWord(bytes + 5), -2);         // 0xFFFFFFFE sign-extended
    EXPECT_EQ(_GetSDWord(bytes + 6), static_cast<int64_t>(static_cast<int32_t>(0x80FFFFFFu)));
    EXPECT_EQ(_GetSQWord(bytes + 1), static_cast<int64_t>(0xFFFFFFFE56781234ull));
    EXPECT_EQ(_GetSQWord(bytes + 5), static_cast<int64_t>(0x03020180FFFFFFFEull));
}

}  // namespace
