// Removal of diacritics in each style and case mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kt_string.h"

namespace {

// Runs the diacritic remover over tables of source bytes, flags and language codes, and compares
// both the text written and the returned length with literal results. Each table row gets a fresh
// buffer that is eight bytes longer than the size passed as n, so the cut-off test can look for
// writes beyond n. The last test passes an explicit source length instead of KT_STR_WHOLE.
struct Case {
    uint32_t flags;
    int language;
    const char *src;
    size_t n;
    const char *expected;
};

TEST(KTRemoveDiacriticsEx, ReplacesAccentedLettersByStyleAndCase) {
    // Literals such as "\xDF" "e" are split because a hex escape takes every hex digit that
    // follows, so the 'e' would become part of the code.
    const Case cases[] = {
        {0, 49, "M\xFCller", 64, "Mueller"},                  // German: Ü takes an 'e'
        {0, 44, "M\xFCller", 64, "Muller"},
        {0, '1', "\xC4\xD6\xDC\xE4\xF6\xFC", 64, "AeOeUeaeoeue"},  // the style character '1' is 49
        {0, 45, "\xC6r\xF8", 64, "Aeroe"},                     // Danish: Æ r ø
        {0, 47, "\xC5se \xD8y", 64, "Aase Oey"},               // Norwegian
        {0, 44, "\xC6r\xF8", 64, "Aero"},
        {0, 44, "\xC5\xE5\xD8\xF8", 64, "AaOo"},
        {0, 49, "\xC5\xD8", 64, "AO"},
        {KT_DIACRITICS_UPPER, 44, "stra\xDF" "e", 64, "STRASSE"},
        {0, 44, "stra\xDF" "e", 64, "strasse"},
        {0, ',', "\x8C\x9C\xDE\xFE\xC6\xE6", 64, "OeoeThthAeae"},  // always two letters
        {KT_DIACRITICS_CAPITALISE, 44, "\xC9" "COLE NORMALE", 64, "Ecole Normale"},
        {KT_DIACRITICS_CAPITALISE, 44, "\xDF" "x \xC6" "BLE", 64, "Ssx Aeble"},
        {KT_DIACRITICS_LOWER, 44, "\xC9T\xC9 \xC6", 64, "ete ae"},
        {KT_DIACRITICS_UPPER, 49, "\xE4pfel", 64, "AEPFEL"},
        {0x10, 44, "\xE9t\xE9 \x93x\x94 \xA0!", 64, "ete \"x\"  !"},  // bit 4 keeps the case
        {0, 44, "\xB0\x80", 64, "\xB0\x80"},                // codes without a look-alike stay
        {0, 44, "", 64, ""},
    };
    for (const Case &c : cases) {
        // The '#' filling makes a missing terminator visible: c_str() would run on into the filler
        // and the comparison would fail.
        std::string buffer(c.n + 8, '#');
        size_t written = KTRemoveDiacriticsEx(c.flags, c.language, buffer.data(), c.n, c.src, KT_STR_WHOLE);
        EXPECT_STREQ(buffer.c_str(), c.expected) << '"' << c.src << "\" language " << c.language;
        EXPECT_EQ(written, std::strlen(c.expected));
    }
    char plain[16];
    // Four source bytes give five characters, since style 49 turns the first into "Ue"; the
    // terminator is not counted.
    EXPECT_EQ(KTRemoveDiacritics(49, plain, sizeof plain, "\xDC" "ber", KT_STR_WHOLE), 5u);
    EXPECT_STREQ(plain, "Ueber");
}

TEST(KTRemoveDiacriticsEx, StopsAtTheEndOfTheBuffer) {
    // Here n includes the terminator. With "x\xFC" and n = 3 there is room for two characters, so
    // 'x' and 'u' are written and the 'e' of the pair is dropped.
    const Case cases[] = {
        {0, 44, "\xC6", 2, "A"},            // a pair is cut to its first letter
        {0, 44, "\xC6", 3, "Ae"},
        {0, 44, "abc", 1, ""},
        {0, 44, "abcdef", 4, "abc"},
        {0, 49, "x\xFC", 3, "xu"},
        {KT_DIACRITICS_UPPER, 44, "a\xDF", 3, "AS"},
    };
    for (const Case &c : cases) {
        std::string buffer(c.n + 8, '#');
        size_t written = KTRemoveDiacriticsEx(c.flags, c.language, buffer.data(), c.n, c.src, KT_STR_WHOLE);
        EXPECT_STREQ(buffer.c_str(), c.expected) << '"' << c.src << "\" n=" << c.n;
        EXPECT_EQ(written, std::strlen(c.expected));
        for (size_t i = c.n; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "written past n";
    }
    char guard = '#';
    // With size 0 not even a terminator may be written, so the single guard byte must survive.
    EXPECT_EQ(KTRemoveDiacriticsEx(0, 44, &guard, 0, "abc", KT_STR_WHOLE), 0u);
    EXPECT_EQ(guard, '#');
}

TEST(KTRemoveDiacriticsEx, AnExplicitLengthReadsThatManyBytes) {
    char buffer[16];
    EXPECT_EQ(KTRemoveDiacriticsEx(0, 44, buffer, sizeof buffer, "\xC9t\xE9XYZ", 3), 3u);
    EXPECT_STREQ(buffer, "Ete");
    // A length of 0 means no input, not the whole string, and still leaves a terminated empty
    // text.
    EXPECT_EQ(KTRemoveDiacriticsEx(0, 44, buffer, sizeof buffer, "abc", 0), 0u);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
