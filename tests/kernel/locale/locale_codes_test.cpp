// Locale codes and Locales: codes and language numbers naming locales, the
// names and codes given back, choosing and sharing collations, the default
// locale from the settings, the OEM code page, and memory exhaustion while
// loading.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <string>

#include "kt_memory.h"
#include "kt_resource.h"
#include "kt_thread.h"
#include "support/locale_fixture.h"
#include "support/writers/resource_writer.h"

namespace {

using kt::test::LocaleTest;

// Runs the public locale calls end to end on a data file that most tests write first, and checks
// what comes back as text. Codes are turned into country and language names, or into a Locale
// whose collation is read back with CollationCode(). The default locale is rebuilt by
// RestartLocale() after the settings change, and new Locales then copy it. The last test changes
// the memory limit of the whole process through SetLimit() and compares Usage() before and after
// each failed loading, so it has to put the limit back every time.
struct CodeCase {
    const char *code;
    const char *country;  // expected country name, or NULL for an unknown code
};

TEST_F(LocaleTest, CodesAndLanguageNumbersNameLocales) {
    WriteFile();
    const CodeCase cases[] = {
        {"fr", "France"},            // the first French locale
        {"fra", "France"},
        {"fr-CA", "Canada"},
        {"fra_CAN", "Canada"},
        {"fr_ca", "Canada"},
        {"FRA-can", "Canada"},
        {"fra_CANADA", "Canada"},    // cut to seven characters
        {"d\xE1", "Denmark"},        // accents ignored in the language code
        {"033", "France"},
        {"045", "Denmark"},          // the first Danish locale
        {"044", "United Kingdom"},   // en-gb
        {"001", "United States"},    // en-us
        {"049", "Germany"},
        {"046", nullptr},            // Swedish is not in the file
        {"45", nullptr},
        {"xx", nullptr},
        {"fr-", nullptr},
        {"fr-CANX", nullptr},
        {"fr+CA", nullptr},
        {"fr-GB", nullptr},
        {"frCA", nullptr},
        {"C", nullptr},
        {"", nullptr},
    };
    for (const CodeCase &c : cases) {
        // The "#" makes a refused lookup visible: the check for "" below passes only if
        // _CountryName() empties the buffer on failure instead of leaving it alone.
        char country[32] = "#";
        const StatusCode status = _CountryName(c.code, country, sizeof country);
        if (c.country == nullptr) {
            EXPECT_EQ(status, KT_ERR_LOCALE_UNKNOWN) << c.code;
            EXPECT_STREQ(country, "") << c.code;
        } else {
            EXPECT_EQ(status, KT_OK) << c.code;
            EXPECT_STREQ(country, c.country) << c.code;
        }
    }
}

TEST_F(LocaleTest, LanguageNamesAreCutToTheBuffer) {
    WriteFile();
    char name[32];
    ASSERT_EQ(_LanguageName("045", name, sizeof name), KT_OK);
    EXPECT_STREQ(name, "Danish");
    ASSERT_EQ(_LanguageName("fr-CA", name, sizeof name), KT_OK);
    EXPECT_STREQ(name, "French");
    // The size counts the closing NUL, so 4 bytes keep three characters. Cutting a name is not an
    // error.
    ASSERT_EQ(_LanguageName("de", name, 4), KT_OK);
    EXPECT_STREQ(name, "Ger");
    EXPECT_EQ(_LanguageName("xx", name, sizeof name), KT_ERR_LOCALE_UNKNOWN);
    // Without a buffer the call still tells whether the code is known.
    EXPECT_EQ(_LanguageName("fr", nullptr, 0), KT_OK);
}

TEST_F(LocaleTest, GetLangWritesWhatFits) {
    WriteFile();
    const Locale *locale = NewLocale("045");
    // The code is dropped part by part and not letter by letter. "da-DK" needs 5 + 1 bytes; at
    // size 5 the country no longer fits and "da-" remains, not "da-D". Size 3 holds "da" and its
    // NUL, and smaller sizes get an empty text.
    struct {
        size_t size;
        const char *code;
    } const cases[] = {{16, "da-DK"}, {6, "da-DK"}, {5, "da-"}, {4, "da-"}, {3, "da"}, {2, ""}, {1, ""}};
    for (const auto &c : cases) EXPECT_EQ(CollationCode(locale, c.size), c.code) << c.size;

    char buffer[8] = "#";
    EXPECT_EQ(_LocaleGetLang(locale, KT_LOCALE_LANGUAGE, buffer, sizeof buffer), KT_OK);
    EXPECT_STREQ(buffer, "C") << "no language entries are made";
    // The buffer still holds "C" from the call above, so the empty result shows that this call
    // writes to it.
    EXPECT_EQ(_LocaleGetLang(locale, 3, buffer, sizeof buffer), KT_OK);
    EXPECT_STREQ(buffer, "");
    // Size 0 has no room even for a NUL, yet it is accepted.
    EXPECT_EQ(_LocaleGetLang(locale, KT_LOCALE_COLLATION, buffer, 0), KT_OK);
    EXPECT_EQ(CollationCode(nullptr), "C");
}

// Two spellings of one code must end at the same collation pointer, while each Locale can still be
// switched on its own.
TEST_F(LocaleTest, SetLangChoosesSharesAndRefuses) {
    WriteFile();
    Locale *a = NewLocale("fr-CA");
    Locale *b = NewLocale("fra_CAN");
    Locale *c = NewLocale("fr");
    EXPECT_EQ(a->ptCollation, b->ptCollation) << "one entry per loaded collation";
    EXPECT_NE(a->ptCollation, c->ptCollation);
    EXPECT_EQ(CollationCode(c), "fr-FR");

    EXPECT_EQ(_LocaleSetLang(a, KT_LOCALE_COLLATION, "xx"), KT_ERR_LOCALE_UNKNOWN);
    EXPECT_EQ(a->ptCollation, b->ptCollation) << "an unknown code changes nothing";

    EXPECT_EQ(_LocaleSetLang(a, KT_LOCALE_LANGUAGE, "da"), KT_OK);
    EXPECT_EQ(CollationCode(a), "fr-CA") << "flag 1 leaves the collation";
    // The plain locale is also found by its lower-case spelling. Only a lets go of the shared
    // entry here; b is compared last to show that the entry is still usable.
    EXPECT_EQ(_LocaleSetLang(a, KT_LOCALE_COLLATION, "c"), KT_OK);
    EXPECT_EQ(CollationCode(a), "C");
    EXPECT_GT(KTLocaleStringCompare(a, 0, "c\xF4te", "cot\xE9", KT_STR_WHOLE), 0) << "plain bytes: 0xF4 > 'o'";
    EXPECT_EQ(KTLocaleStringCompare(b, 0, "c\xF4te", "cot\xE9", KT_STR_WHOLE), -1) << "b keeps its collation";
}

// No data file is written, so "C" has to work without one. Any other code needs the file, and the
// failed call leaves the Locale as it was.
TEST_F(LocaleTest, CodeCNeedsNoFile) {
    Locale *locale = NewLocale("C");
    EXPECT_EQ(CollationCode(locale), "C");
    EXPECT_EQ(_LocaleSetLang(locale, KT_LOCALE_COLLATION, "fr"), KT_ERR_LOCALE_FILE_OPEN);
    EXPECT_EQ(CollationCode(locale), "C");
}

TEST_F(LocaleTest, DefaultLocaleComesFromTheSettings) {
    WriteFile();
    // LocaleCollation wins over Locale when both are set. An unknown code in Locale is not a
    // start-up error: the default falls back to "C" with KT_OK.
    struct {
        const char *locale;      // NULL: key absent
        const char *collation;   // NULL: key absent
        StatusCode status;
        const char *code;
    } const cases[] = {
        {nullptr, nullptr, KT_OK, "C"},
        {"fr-CA", nullptr, KT_OK, "fr-CA"},
        {"fr-CA", "045", KT_OK, "da-DK"},
        {"fr-CA", "C", KT_OK, "C"},
        {"fra_CANADA", nullptr, KT_OK, "fr-CA"},
        {"xx", nullptr, KT_OK, "C"},
    };
    for (const auto &c : cases) {
        // Both keys are erased because settings_ outlives a row. The "C" collation of the fourth
        // row would otherwise override "fra_CANADA" in the fifth.
        settings_.Erase("Locale");
        settings_.Erase("LocaleCollation");
        if (c.locale != nullptr) settings_.Set("Locale", c.locale);
        if (c.collation != nullptr) settings_.Set("LocaleCollation", c.collation);
        // The settings reach gtDefaultLocale through the restart, so it must come before the two
        // checks.
        EXPECT_EQ(RestartLocale(), c.status) << c.code;
        EXPECT_EQ(CollationCode(&gtDefaultLocale), c.code);
        EXPECT_EQ(CollationCode(NewLocale()), c.code) << "a new Locale copies the default";
    }
    // The last row left LocaleCollation erased, so "fr" alone picks the collation here.
    settings_.Set("Locale", "fr");
    ASSERT_EQ(RestartLocale(), KT_OK);
    EXPECT_EQ(KTLocaleStringCompare(NewLocale(), 0, "c\xF4te", "cot\xE9", KT_STR_WHOLE), -1);
}

// Unlike an unknown code, a missing file is reported. The default locale is still usable
// afterwards and compares bytes.
TEST_F(LocaleTest, DefaultWithoutTheFileComparesPlainly) {
    settings_.Set("Locale", "fr");
    EXPECT_EQ(RestartLocale(), KT_ERR_LOCALE_FILE_OPEN);
    EXPECT_EQ(CollationCode(&gtDefaultLocale), "C");
    EXPECT_GT(KTLocaleStringCompare(NewLocale(), 0, "c\xF4te", "cot\xE9", KT_STR_WHOLE), 0);
}

TEST_F(LocaleTest, OemCodePage) {
    ASSERT_EQ(RestartLocale(), KT_OK);
    Locale *locale = NewLocale();
    EXPECT_EQ(_LocaleGetOemCodePage(locale), gdwOemCodePageId);
    _LocaleSetOemCodePage(locale, KT_CP_ASCII);
    EXPECT_EQ(_LocaleGetOemCodePage(locale), KT_CP_ASCII);
    // Stripping follows the code page in both directions: on for ASCII, off again for 850.
    EXPECT_EQ(_LocaleGetOemStripDiacritics(locale), 1);
    _LocaleSetOemCodePage(locale, KT_CP_DOS_850);
    EXPECT_EQ(_LocaleGetOemStripDiacritics(locale), 0);
}

TEST_F(LocaleTest, DestroyClearsThePointer) {
    Locale *locale = nullptr;
    ASSERT_EQ(_LocaleCreate(&locale), KT_OK);
    ASSERT_NE(locale, nullptr);
    _LocaleDestroy(&locale);
    EXPECT_EQ(locale, nullptr);
    // A pointer that is already cleared and a missing pointer address are both accepted.
    _LocaleDestroy(&locale);
    _LocaleDestroy(nullptr);
}

TEST_F(LocaleTest, ResourceTextsPassThrough) {
    kt::test::ResourceWriter writer;
    writer.AddNumbered("LocaleTexts", std::string(gsAppName) + " " + gsAppVer, {"Zero", "One~", "Two", ""});
    writer.AddCoded("LocaleCodes", std::string(gsAppName) + " " + gsAppVer, {{-5, "Minus five"}});
    ASSERT_TRUE(writer.WriteFile(dir_.Join(std::string(gsAppName) + ".044")));
    // The resource file must be complete before this call, and the module handles are looked up
    // after it.
    ASSERT_EQ(ResourceOpen(), KT_OK);
    const ResModuleHandle numbered = _ResModule("LocaleTexts", KT_RES_KIND_NUMBER);
    const ResModuleHandle coded = _ResModule("LocaleCodes", KT_RES_KIND_CODE);
    const Locale *locale = NewLocale();
    char text[32];
    EXPECT_EQ(_LocaleResString(locale, numbered, 0, text, sizeof text), KT_OK);
    EXPECT_STREQ(text, "Zero");
    // The buffer still holds "Zero", and the result is "One": the text replaces the content, and
    // the closing tilde of the stored "One~" is not passed on. The next text, "Two", is likewise
    // not appended to it.
    EXPECT_EQ(_LocaleResStringConcat(locale, numbered, 1, text, sizeof text), KT_OK);
    EXPECT_STREQ(text, "One");
    EXPECT_EQ(_LocaleResStringConcat(locale, numbered, 2, text, sizeof text), KT_OK);
    EXPECT_STREQ(text, "Two");
    EXPECT_EQ(_LocaleResLookup(locale, coded, -5, text, sizeof text), KT_OK);
    EXPECT_STREQ(text, "Minus five");
    EXPECT_EQ(_LocaleResLookup(locale, coded, 7, text, sizeof text), KT_ERR_LOCALE_TEXT);
    // An absent module is an error for a lookup by code but gives an empty text with KT_OK for a
    // lookup by number.
    EXPECT_EQ(_LocaleResLookup(locale, KT_RES_NO_MODULE, -5, text, sizeof text), KT_ERR_LOCALE_TEXT);
    EXPECT_EQ(_LocaleResString(locale, KT_RES_NO_MODULE, 0, text, sizeof text), KT_OK) << "an absent module: empty";
    EXPECT_STREQ(text, "");
    ResourceClose();
}

MemUsage Usage() {
    MemUsage usage{};
    KTMemUsage(&usage);
    return usage;
}

// The limit belongs to the whole process, so it is written under the lock of the memory
// statistics.
void SetLimit(uint64_t limit) {
    _LockGrab(&ghMemStatsLock);
    gdwMaxMemBytes = limit;
    _LockRelease(&ghMemStatsLock);
}

TEST_F(LocaleTest, ExhaustedMemoryWhileLoadingLeaksNothing) {
    WriteFile();
    // The Locale itself is on the stack and adds nothing to the heap counts.
    Locale locale{};
    _ErrorSignal(KT_ERR_NO_MEMORY, "warm-up", 1);  // the first signal's own state is not part of the count
    // Start-up built the locale state; the count starts without it, as each
    // failed loading below ends without it.
    LocaleShutdown();
    const MemUsage base = Usage();
    const uint64_t saved = base.qwLimit;
    StatusCode status = KT_ERR_NO_MEMORY;
    int failures = 0;
    // The budget grows in steps of 256 bytes above the current use: 0, 256, 512 and so on, so the
    // failure moves to later allocations. The bound of 200000 ends the loop if loading never
    // succeeds, and the ASSERT_EQ after it then reports the failure.
    for (uint64_t room = 0; status != KT_OK && room < 200000; room += 256) {
        SetLimit(base.qwHeapBytes + room);
        status = _LocaleSetLang(&locale, KT_LOCALE_COLLATION, "fr-CA");
        // Restored before anything else runs, so that the checks and the shutdown do not work
        // under the tight limit.
        SetLimit(saved);
        // Leaving before LocaleShutdown() keeps the loaded collation alive for the last two
        // checks.
        if (status == KT_OK) break;
        ++failures;
        EXPECT_EQ(status, KT_ERR_NO_MEMORY) << room;
        // Tables that were loaded before the failure may stay for later use. Shutting down drops
        // them, so a remaining difference in the counts is a leak.
        LocaleShutdown();
        const MemUsage after = Usage();
        EXPECT_EQ(after.qwHeapAllocs, base.qwHeapAllocs) << room;
        EXPECT_EQ(after.qwHeapBytes, base.qwHeapBytes) << room;
    }
    ASSERT_EQ(status, KT_OK);
    // Several failures show that the limit really took effect at more than one budget.
    EXPECT_GT(failures, 2);
    EXPECT_EQ(CollationCode(&locale), "fr-CA");
    EXPECT_EQ(KTLocaleStringCompare(&locale, 0, "c\xF4te", "cot\xE9", KT_STR_WHOLE), -1);
}

}  // namespace
