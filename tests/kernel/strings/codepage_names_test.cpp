// Code page descriptions in configuration text, their names, and the OEM
// code page chosen at start-up.
#include <gtest/gtest.h>

#include <string>

#include "kt_status_kernel.h"
#include "kt_string.h"
#include "support/map_settings.h"

namespace {

// Parses text into code page ids, writes ids back as names, and lets start-up turn two optional
// settings into the global OEM code page and its strip flag. An id holds the kind in its top byte,
// NoDiacritics in bit 23 and the number in its low 16 bits, so 0x02800352 is DOS, NoDiacritics,
// 850. The name cases feed their output back into the parser, which ties the two directions
// together. The start-up test overwrites process-wide globals and must put them back, because the
// last test expects their load-time values.
TEST(KTCodePageNumber, ReadsKindNoDiacriticsAndNumber) {
    const std::pair<const char *, CodePageId> cases[] = {
        {"", 0x010004E4u},
        {"Dos", 0x02000352u},
        {"Ebcdic 37", 0x03000025u},
        {"Ansi NoDiacritics", 0x018004E4u},
        {"Dos 437", 0x02000352u},         // 437 is not known: the kind's default
        {"850", 0x010004E4u},             // no prefix means ANSI
        {"Ascii", 0x018004E4u},
        {"ASCII 1252", 0x018004E4u},
        {"dos nodiacritics 850", 0x02800352u},
        {"EBCDIC\tNoDiacritics", 0x03800025u},
        {"Ansi 850", 0x010004E4u},        // DOS 850 is not an ANSI code page
        {"Dos850", 0x02000352u},
        {"NoDiacritics", 0x018004E4u},
        {"Unknown", 0x010004E4u},
        {"Dos 0x352", 0x02000352u},
        {"Dos 66386", 0x02000352u},       // low 16 bits 0x0352
    };
    for (const auto &[text, id] : cases) EXPECT_EQ(KTCodePageNumber(text), id) << '"' << text << '"';
}

// The number appears in a name only when it differs from the kind's default, right-aligned in
// seven columns: 0x020001B5 holds 437 and gives four blanks before it, while 850 is left out.
TEST(KTCodePageName, NamesKindNoDiacriticsAndAnUnusualNumber) {
    struct Case {
        CodePageId id;
        const char *name;
        // Differs from id where the number is unknown to the parser, which then falls back to the
        // kind's default.
        CodePageId readBack;  // KTCodePageNumber of the name
    };
    const Case cases[] = {
        {0x010004E4u, "Ansi", 0x010004E4u},
        {0x018004E4u, "Ansi NoDiacritics", 0x018004E4u},
        {0x02000352u, "DOS", 0x02000352u},
        {0x020001B5u, "DOS    437", 0x02000352u},
        {0x03800025u, "EBCDIC NoDiacritics", 0x03800025u},
        {0x0380FFFFu, "EBCDIC NoDiacritics  65535", 0x03800025u},
    };
    for (const Case &c : cases) {
        char buffer[64];
        EXPECT_EQ(KTCodePageName(c.id, buffer, sizeof buffer), KT_OK);
        EXPECT_STREQ(buffer, c.name);
        EXPECT_EQ(KTCodePageNumber(buffer), c.readBack) << c.name;
    }
}

TEST(KTCodePageName, RefusesAnUnknownKindWithAnEmptyBuffer) {
    char buffer[16] = "old";
    EXPECT_EQ(KTCodePageName(0x04000001u, buffer, sizeof buffer), KT_ERR_CODE_PAGE_KIND);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(KTCodePageName(0x00000352u, buffer, sizeof buffer), KT_ERR_CODE_PAGE_KIND);
}

TEST(KTCodePageName, CutsTheNameToTheBuffer) {
    char buffer[8 + 4];
    std::fill(buffer, buffer + sizeof buffer, '#');
    // The size passed is 8, so seven characters and the terminator fit. A cut name still returns
    // KT_OK, and the four bytes behind it must stay untouched.
    EXPECT_EQ(KTCodePageName(0x018004E4u, buffer, 8), KT_OK);
    EXPECT_STREQ(buffer, "Ansi No");
    EXPECT_EQ(buffer[8], '#');
}

struct StartupCase {
    const char *characterSet;  // NULL: key absent
    const char *codePage;      // NULL: key absent
    CodePageId id;
};

TEST(CodePageStartup, ChoosesTheOemCodePageFromTheSettings) {
    const CodePageId savedId = gdwOemCodePageId;
    const uint32_t savedStrip = gbStripDiacritics;
    const StartupCase cases[] = {
        {nullptr, nullptr, 0x010004E4u},
        {"Dos", nullptr, 0x02000352u},
        {"Ebcdic NoDiacritics", nullptr, 0x03800025u},
        {"Ascii", nullptr, 0x018004E4u},
        {nullptr, "850", 0x010004E4u},    // ANSI 850 is not known
        {"Dos", "437", 0x02000352u},
        {"Dos", "0", 0x02000352u},
        {"Dos NoDiacritics", "850", 0x02800352u},
        {"Ebcdic", "37", 0x03000025u},
        {"", nullptr, 0x010004E4u},
        // Read into 32 bytes: what stands behind 31 characters is lost.
        {"Dos                            NoDiacritics", nullptr, 0x02000352u},
        {"Dos                NoDiacritics", nullptr, 0x02800352u},  // exactly 31
    };
    for (const StartupCase &c : cases) {
        kt::test::MapSettings settings;
        if (c.characterSet != nullptr) settings.Set("OemCharacterSet", c.characterSet);
        if (c.codePage != nullptr) settings.Set("OemCodePage", c.codePage);
        // Neither 0 nor 7 is an expected result, so a global that CodePageStartup leaves unset
        // fails the checks below.
        gdwOemCodePageId = 0;
        gbStripDiacritics = 7;
        CodePageStartup();
        EXPECT_EQ(gdwOemCodePageId, c.id) << (c.characterSet ? c.characterSet : "-") << " / "
                                          << (c.codePage ? c.codePage : "-");
        EXPECT_EQ(gbStripDiacritics, (c.id & KT_CP_STRIP_DIACRITICS) ? 1u : 0u);
    }
    // A failed EXPECT does not leave the test, so the globals are restored after a failing case
    // too.
    gdwOemCodePageId = savedId;
    gbStripDiacritics = savedStrip;
}

TEST(CodePageLoad, StartsAsAnsi) {
    EXPECT_EQ(gdwOemCodePageId, KT_CP_ANSI_1252);
    EXPECT_EQ(gbStripDiacritics, 0u);
}

}  // namespace
