// Lookups in ini texts: section patterns, key matching, key prefixes, the
// "KTDefault" fallback, continuation lines, numbers and booleans, bounded
// copies, templates and lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/ini_test_env.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_status_kernel.h"
#include "support/list_contents.h"
#include "support/temp_dir.h"

namespace {

using kt::test::ScopedIni;

// Checks how a lookup finds its line and what it hands back, using short texts loaded straight
// into memory. A lookup picks a section, then a key in it, then falls back to "KTDefault", and it
// leaves a current section and a continuation point in the environment. Later calls without a
// section, and calls for the next line, depend on that state, so the order of the statements
// within a test matters. Mode and key prefix also stay set until changed. Several tests run a
// table of cases against one environment.
class IniLookupTest : public kt::test::KernelTest {};

TEST_F(IniLookupTest, SectionHeadersArePatternsAndTheFirstMatchWins) {
    ScopedIni ini("[GB*]\nA=gb\n[U?A]\nA=usa\n[*]\nA=star\n[KTDefault]\nA=default\n");
    struct Case {
        const char *section;
        uint32_t mode;
        const char *expected;
    };
    // In mode 0, "UKA" fits "[U?A]" because the question mark stands for one character, and "FRA"
    // gets as far as "[*]". With exact sections the header is compared as plain text, still
    // ignoring case, so "gb*" finds "[GB*]" while "GBR" finds no header and ends in "KTDefault".
    const Case cases[] = {
        {"GBR", 0, "gb"},        {"gbx", 0, "gb"},      {"USA", 0, "usa"},      {"UKA", 0, "usa"},
        {"FRA", 0, "star"},      {"GBR", 0, "gb"},      {"GBR", KT_INI_EXACT_SECTIONS, "default"},
        {"gb*", KT_INI_EXACT_SECTIONS, "gb"},             {"U?A", KT_INI_EXACT_SECTIONS, "usa"},
        {"FRA", KT_INI_EXACT_SECTIONS, "default"},
    };
    for (const Case &c : cases) {
        // The mode stays in the environment, so it is set again for each case, including those
        // with 0.
        KTIniModeEx(ini.get(), c.mode);
        EXPECT_EQ(ini.Get(c.section, "A"), c.expected) << c.section << " mode " << c.mode;
    }
}

TEST_F(IniLookupTest, KeysMatchIgnoringCaseOverTheirWholeLength) {
    ScopedIni ini("[S]\nName=v\nNameX=w\nKey =blank\nLead= padded  \n; Name=comment\n  Indented=i\nlast=end");
    EXPECT_EQ(ini.Get("S", "NAME"), "v");
    EXPECT_EQ(ini.Get("s", "namex"), "w");
    EXPECT_EQ(ini.Get("S", "Nam"), "<none>");
    EXPECT_EQ(ini.Get("S", "Key"), "<none>");
    // The blank before the equals sign belongs to the key, so "Key " is found where "Key" is not.
    EXPECT_EQ(ini.Get("S", "Key "), "blank");
    // Blanks after the equals sign are kept, those at the end of the value are dropped.
    EXPECT_EQ(ini.Get("S", "Lead"), " padded");
    // A line that starts with blanks does not match its bare name, as matching begins at the first
    // character of the line.
    EXPECT_EQ(ini.Get("S", "Indented"), "<none>");
    // The last line has no line break of its own. The one in the sentinel ends the value.
    EXPECT_EQ(ini.Get("S", "last"), "end");
    // With no buffer and size 0 the call serves as a test for the key's presence.
    EXPECT_EQ(KTIniGetStrEx(ini.get(), "S", "Name", "x", nullptr, 0), 1);
}

TEST_F(IniLookupTest, MissingKeysFallBackToKTDefaultUnlessTheModeForbids) {
    ScopedIni ini("[App]\nOwn=1\n[KTDefault]\nShared=2\n");
    EXPECT_EQ(ini.Get("App", "Shared"), "2");
    // The fallback made "KTDefault" current: a lookup without a section uses it.
    EXPECT_EQ(ini.Get(nullptr, "Own"), "<none>");
    EXPECT_EQ(ini.Get(nullptr, "Shared"), "2");
    // A section that does not exist falls back in the same way as a section that lacks the key.
    EXPECT_EQ(ini.Get("Missing", "Shared"), "2");
    // Finding the key in "App" makes that section current again, which the lookup without a
    // section on the next line relies on.
    EXPECT_EQ(ini.Get("App", "Own"), "1");
    EXPECT_EQ(ini.Get(nullptr, "Own"), "1");

    KTIniModeEx(ini.get(), KT_INI_NO_DEFAULT);
    EXPECT_EQ(ini.Get("App", "Shared"), "<none>");
    // The mode bit stops the fallback, not a lookup that names "KTDefault" itself.
    EXPECT_EQ(ini.Get("KTDefault", "Shared"), "2");
}

// Which of the four places a prefixed lookup reads, in order: prefixed key
// in the section, plain key there (mode bit 4), then both in "KTDefault".
TEST_F(IniLookupTest, KeyPrefixTriesPrefixedThenPlainInSectionThenInKTDefault) {
    struct Place {
        const char *line;
        const char *value;
        bool inDefault;
    };
    // The entries stand in the order in which the places are tried, and the loops below depend on
    // it.
    const Place places[] = {{"GBRKey=sp", "sp", false}, {"Key=s", "s", false}, {"GBRKey=dp", "dp", true},
                            {"Key=d", "d", true}};
    for (uint32_t mode : {0u, KT_INI_PLAIN_KEY}) {
        // The text holds the places from first onward, so the one at first is the best match left.
        // With first = 2, the section is empty and "KTDefault" holds both of its lines.
        for (size_t first = 0; first < 4; ++first) {
            std::string section = "[S]\n";
            std::string fallback = "[KTDefault]\n";
            for (size_t i = first; i < 4; ++i) (places[i].inDefault ? fallback : section) += std::string(places[i].line) + "\n";
            ScopedIni ini(section + fallback);
            KTIniModeEx(ini.get(), mode);
            KTIniKeyPrefixEx(ini.get(), "GBR");
            // With plain keys allowed the answer is the first place present. In mode 0, first = 1
            // skips "Key=s" and gives "dp", and first = 3 leaves nothing to find.
            std::string expected = places[first].value;
            // Without mode bit 4 the plain key is never read.
            if (mode == 0 && (first == 1 || first == 3)) expected = first == 1 ? "dp" : "<none>";
            EXPECT_EQ(ini.Get("S", "Key"), expected) << "mode " << mode << " first " << first;
        }
    }
}

TEST_F(IniLookupTest, KeyPrefixIsCutToThirtyNineCharacters) {
    // This key is 39 characters long, the same as the prefix after it is cut. The prefix passed
    // below has 46.
    ScopedIni ini("[S]\nABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHI=cut\n");
    KTIniKeyPrefixEx(ini.get(), "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJKLMNOP");
    EXPECT_STREQ(ini.get()->sKeyPrefix, "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHI");
    // The prefix already fills the 39 characters, so nothing of "Anything" is left in the key
    // looked up, and the line matches whatever name is asked for.
    EXPECT_EQ(ini.Get("S", "Anything"), "cut");
    KTIniKeyPrefixEx(ini.get(), nullptr);
    EXPECT_STREQ(ini.get()->sKeyPrefix, "");
}

TEST_F(IniLookupTest, ContinuationLinesFollowTheValueUntilAnotherLine) {
    ScopedIni ini("[S]\nList=a\n+b\n+c  \n+\n+d\nNext=x\n+y\n[T]\n+z\n");
    EXPECT_EQ(ini.Get("S", "List"), "a");
    // A lone plus sign is a continuation with an empty value. It counts as a line and does not end
    // the run.
    EXPECT_EQ(ini.Next(), (std::vector<std::string>{"b", "c", "", "d"}));
    // The preset text shows that a call with nothing left to give does not touch the buffer.
    char buffer[8] = "keep";
    EXPECT_EQ(KTIniGetNextEx(ini.get(), buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(ini.Get("S", "Next"), "x");
    EXPECT_EQ(ini.Next(), std::vector<std::string>{"y"});
    // A failed lookup leaves nothing to continue, not the lines at a body start.
    EXPECT_EQ(ini.Get("T", "Missing"), "<none>");
    // "[T]" begins with "+z", a continuation line that belongs to no key. Had the failed lookup
    // left its place at the body's start, this would return "z".
    EXPECT_TRUE(ini.Next().empty());
}

TEST_F(IniLookupTest, NumbersAndBooleansAreReadFromTheValue) {
    ScopedIni ini("[S]\nHex=0x1F\nChar='A\nNeg= -12\nBig=9000000000\nOn=on\nYes=Yes\nNo=no\nZero=0\n");
    EXPECT_EQ(KTIniGetLongEx(ini.get(), "S", "Hex", 7), 31);
    // A leading apostrophe gives the code of the character after it, so 'A is 65.
    EXPECT_EQ(KTIniGetLongEx(ini.get(), "S", "Char", 7), 65);
    EXPECT_EQ(KTIniGetLongEx(ini.get(), "S", "Neg", 7), -12);
    EXPECT_EQ(KTIniGetLongEx(ini.get(), "S", "Missing", 7), 7);
    // The value is above 4294967295, the largest a 32-bit number can hold, so it would not survive
    // a narrower type.
    EXPECT_EQ(KTIniGetIntMaxEx(ini.get(), "S", "Big", 0), 9000000000LL);
    EXPECT_EQ(KTIniGetIntMaxEx(ini.get(), "S", "Neg", 0), -12);
    EXPECT_EQ(KTIniGetIntMaxEx(ini.get(), "S", "Missing", 5), 5);
    EXPECT_EQ(KTIniGetBoolEx(ini.get(), "S", "On", 0), 1);
    EXPECT_EQ(KTIniGetBoolEx(ini.get(), "S", "Yes", 0), 1);
    // The default is the opposite of the expected answer here and in the next line, so a 0 can
    // come from the value alone.
    EXPECT_EQ(KTIniGetBoolEx(ini.get(), "S", "No", 1), 0);
    EXPECT_EQ(KTIniGetBoolEx(ini.get(), "S", "Zero", 1), 0);
    EXPECT_EQ(KTIniGetBoolEx(ini.get(), "S", "Missing", 1), 1);
}

TEST_F(IniLookupTest, ValuesAndDefaultsAreCutToTheBuffer) {
    ScopedIni ini("[S]\nLong=abcdefgh\nBlanks=abc    x\n");
    struct Case {
        const char *key;
        const char *fallback;
        size_t size;
        const char *expected;
        int found;
    };
    // The size includes the terminator: 5 leaves room for "abcd". For "Blanks", size 7 keeps "abc"
    // and three blanks, which are then trimmed. Defaults are cut by the same rule, and a null
    // default gives an empty string.
    const Case cases[] = {
        {"Long", "", 5, "abcd", 1},
        {"Blanks", "", 7, "abc", 1},  // cut first, then the trailing blanks go
        {"Missing", "a default longer than the buffer", 6, "a def", 0},
        {"Missing", nullptr, 6, "", 0},
    };
    for (const Case &c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(KTIniGetStrEx(ini.get(), "S", c.key, c.fallback, buffer, c.size), c.found) << c.key;
        EXPECT_STREQ(buffer, c.expected) << c.key;
        // Bytes from the given size onward must still hold the fill character, which shows a write
        // past the end even when the string compares equal.
        for (size_t i = c.size; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << c.key << " byte " << i;
    }
    char same[8] = "mine";
    // The default and the buffer are the same memory, a call that has to leave the text as it is.
    EXPECT_EQ(KTIniGetStrEx(ini.get(), "S", "Missing", same, same, sizeof same), 0);
    EXPECT_STREQ(same, "mine");
    char untouched[4] = "abc";
    // With size 0 there is no room even for a terminator, so nothing is written.
    EXPECT_EQ(KTIniGetStrEx(ini.get(), "S", "Missing", "xyz", untouched, 0), 0);
    EXPECT_STREQ(untouched, "abc");
}

TEST_F(IniLookupTest, AnEnvironmentWithoutTextGivesEveryDefault) {
    kt::test::TempDir dir;
    IniEnv env{};
    EXPECT_EQ(KTIniOpenEx(&env, dir.Join("none.ini").c_str()), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(env.psText, nullptr);
    char buffer[16];
    EXPECT_EQ(KTIniGetStrEx(&env, "S", "K", "dflt", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(KTIniGetLongEx(&env, "S", "K", 42), 42);
    EXPECT_EQ(KTIniGetBoolEx(&env, "S", "K", 1), 1);
    EXPECT_EQ(KTIniGetNextEx(&env, buffer, sizeof buffer), 0);
    EXPECT_EQ(KTIniFindSectionEx(&env, nullptr), 0);
    EXPECT_EQ(KTIniGetSectionEx(&env, 1, buffer, sizeof buffer), 0);
    // The calls that change a text report the missing file and do not start a new text.
    EXPECT_EQ(KTIniSetStrEx(&env, "S", "K", "v"), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(KTIniSetNextEx(&env, "v"), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(KTIniAddSectionEx(&env, "S", "k=v\n"), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(KTIniWriteEx(&env, -1), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(KTIniCopyEx(&env), nullptr);
    EXPECT_EQ(KTIniDeleteSectionEx(&env, "S"), 0u);
    // The failed opening counted in, so it is paired with a close.
    KTIniCloseEx(&env);
}

TEST_F(IniLookupTest, TemplatesExpandKeysBetweenHashMarks) {
    ScopedIni ini("[S]\nA=1\nLong=abcdefghij  \nKey39ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCD=x\n");
    struct Case {
        const char *templ;
        size_t size;
        const char *expected;
    };
    // An unknown key such as B expands to nothing, two marks in a row give one, and an unclosed
    // mark vanishes while its text stays. Key names hold at most 39 characters. With size 6,
    // "<abcdefghij>" is cut to five characters and a terminator.
    const Case cases[] = {
        {"#A#-#B#", 32, "1-"},
        {"a##b", 32, "a#b"},
        {"x#unclosed", 32, "xunclosed"},
        {"[#Key39ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCD#]", 32, "[x]"},
        {"[#Key39ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDE#]", 32, "[]"},  // 40 characters: vanishes
        {"<#Long#>", 32, "<abcdefghij>"},
        {"<#Long#>", 6, "<abcd"},
        {"plain text", 4, "pla"},
        {"", 4, ""},
    };
    for (const Case &c : cases) {
        char out[32];
        std::memset(out, '#', sizeof out);
        KTIniStrReplaceEx(ini.get(), "S", c.templ, out, c.size);
        EXPECT_STREQ(out, c.expected) << c.templ;
    }
}

TEST_F(IniLookupTest, AddListSplitsTheValueAndItsContinuationLines) {
    // Items lose the blanks around them and empty ones are left out, so ",," and the lone plus
    // sign add nothing.
    ScopedIni ini("[S]\nComma= a , b,,c\n+d ,e\n+\nBlank=a  b\n+  c\n");
    // The list is unsorted, so the comparisons below also check that items arrive in the order of
    // the text.
    HLIST list = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(KTIniAddListEx(ini.get(), "S", "Comma", list, ','), KT_OK);
    EXPECT_EQ(kt::test::Strings(list), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    KTListReset(list);
    EXPECT_EQ(KTIniAddListEx(ini.get(), "S", "Blank", list, ' '), KT_OK);
    EXPECT_EQ(kt::test::Strings(list), (std::vector<std::string>{"a", "b", "c"}));
    KTListReset(list);
    // A missing key is not an error: the list just gains nothing.
    EXPECT_EQ(KTIniAddListEx(ini.get(), "S", "Missing", list, ','), KT_OK);
    EXPECT_TRUE(kt::test::Strings(list).empty());
    KTListDelete(list);
}

TEST_F(IniLookupTest, TextsWithoutFinalLineBreakOrWithOddLinesStayBounded) {
    std::string text("[A]\nx=1\n[ no close\ny=2\n[B]");
    // The length is passed because the literal begins with a zero byte, and a string built from
    // the pointer alone would be empty.
    text += std::string("\0z=3", 4);
    ScopedIni ini(text);
    EXPECT_EQ(ini.Get("A", "x"), "1");
    // A '[' line ends the body even without ']'.
    EXPECT_EQ(ini.Get("A", "y"), "<none>");
    EXPECT_EQ(ini.Get("B", "z"), "<none>");
    // Without its closing bracket the line ends section "A" but opens no section of its own, so
    // "y" cannot be reached under either name.
    EXPECT_EQ(ini.Get(" no close", "y"), "<none>");
    EXPECT_TRUE(ini.SentinelIntact());
}

}  // namespace
