// Special abbreviations of over-long lines: words replaced with their case
// kept, where the entries allow them, the mode bits that order and correct
// the matches, the rule conditions, the two kinds of actions, lines cut
// when they stay too long, lines that grow, and memory running out.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/countrydata/formatting/fmt_engine_fixture.h"
#include "kt_format.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "support/map_settings.h"

namespace kt::test {
namespace {

constexpr uint64_t kAbbreviated = KT_FADDR_LINE_ABBREVIATED;
constexpr uint64_t kCut = KT_FADDR_LINE_OVERFLOW;

// A country whose only rule ("*": every line) runs the first-kind action
// AV with the entries given, in the mode given (six characters).
std::string SpecialCountryKeys(const std::vector<std::string> &entries, const char *mode = "000000") {
    std::string keys = "SpecialAbbrevs=";
    for (size_t i = 0; i < entries.size(); ++i) keys += (i == 0 ? "" : "+") + ("AV," + entries[i]) + "\n";
    return keys + "SpecialAbbreviationRules=1\nSpecialAbbreviationRule1=*," + mode + ",AV\n";
}

// What ApplySpecialAbbreviations made of a line.
struct SpecialResult {
    StatusCode status = 0;
    std::string text;
    uint64_t flags = 0;
    uint32_t width = 0;
};

class FmtSpecialAbbrev : public FmtEngineTest {
protected:
    // A one-line layout (line 0 of the given width) with special
    // abbreviations on, over a country with the keys given.
    FormatSpec *SpecialLayout(const std::string &keys, uint32_t width, const char *extra = "") {
        CountryData *cd = EngineCountry("P11 S11 L11 L21 C11", keys);
        if (cd == nullptr) return nullptr;
        return Layout(cd, FmtSection("AddressLineCount=1\nAddressLine1=W" + std::to_string(width) +
                                     ",S11\nSpecialAbbreviations=1\n" + extra));
    }

    // Runs ApplySpecialAbbreviations on `text` as line `index` of the layout,
    // grown to the text's length; the text's block ends where the text does.
    static SpecialResult Shorten(FormatSpec *spec, const std::string &text, uint32_t index = 0) {
        auto *block = static_cast<char *>(_AllocFixed(0, text.size() + 1));
        std::memcpy(block, text.c_str(), text.size() + 1);
        FormattedLine line{block, 0x20};
        FormatLine &layoutLine = spec->ptLines[index];
        layoutLine.dwWidth = static_cast<uint32_t>(text.size());
        SpecialResult r;
        r.status = ApplySpecialAbbreviations(spec, &line, &layoutLine, index);
        r.text = line.psText;
        r.flags = line.qwFlags;
        r.width = layoutLine.dwWidth;
        KTFreeFixed(line.psText);
        return r;
    }
};

struct SpecialCase {
    const char *name;
    std::vector<std::string> entries;
    uint32_t width;
    const char *line;
    const char *result;
    uint64_t flags;   // besides the layout line's own 0x20
};

TEST_F(FmtSpecialAbbrev, WordsAreReplacedWhereTheEntriesAllowWithTheirCaseKept) {
    const SpecialCase cases[] = {
        {"upper case", {"M,AVENUE,AV"}, 38, "12 AVENUE DU GENERAL CHARLES DE GAULLE X",
         "12 AV DU GENERAL CHARLES DE GAULLE X", kAbbreviated},
        {"mixed case", {"M,AVENUE,AV"}, 38, "12 Avenue du General Charles de Gaulle X",
         "12 Av du General Charles de Gaulle X", kAbbreviated},
        {"lower case", {"M,AVENUE,AV"}, 38, "12 avenue du general charles de gaulle x",
         "12 av du general charles de gaulle x", kAbbreviated},
        {"words take the patterns in order", {"M,SAINT JEAN,st jn de"}, 14, "RUE Saint JEAN X", "RUE St JN DE X",
         kAbbreviated},
        {"not a whole word", {"M,AVENUE,AV"}, 10, "12 AVENUES X", "12 AVENUES", kCut},
        {"S only at the start", {"S,RUE,R"}, 10, "RUE DE RUE X", "R DE RUE X", kAbbreviated},
        {"S not in the middle", {"S,RUE,R"}, 10, "A RUE DE RUE", "A RUE DE R", kCut},
        {"E only at the end", {"E,RUE,R"}, 10, "RUE DE RUE X", "RUE DE RUE", kCut},
        {"E at the end", {"E,CEDEX,CX"}, 10, "PARIS CEDEX", "PARIS CX", kAbbreviated},
        {"M not at the ends", {"M,RUE,R"}, 10, "RUE A RUE B", "RUE A R B", kAbbreviated},
        {"letters without S, E or M match nothing", {"DTX,RUE,R"}, 10, "A RUE DE LA", "A RUE DE L", kCut},
        {"an unknown letter makes the entry unusable", {"MQ,RUE,R", "M,DE,D"}, 10, "A RUE DE LA", "A RUE D LA",
         kAbbreviated},
        {"an entry without a to-text field is unusable", {"M,RUE", "M,DE,D"}, 10, "A RUE DE LA", "A RUE D LA",
         kAbbreviated},
        {"an empty to-text takes its blank along", {"M,DE,"}, 10, "A RUE DE LA", "A RUE LA", kAbbreviated},
        {"the line stops the action once it fits", {"M,RUE,R", "M,DE,D"}, 10, "A RUE DE LA", "A R DE LA",
         kAbbreviated},
        {"a line that fits is left alone", {"M,RUE,R"}, 20, "A RUE DE LA", "A RUE DE LA", 0},
    };
    for (const SpecialCase &c : cases) {
        SCOPED_TRACE(c.name);
        FormatSpec *spec = SpecialLayout(SpecialCountryKeys(c.entries), c.width);
        ASSERT_NE(spec, nullptr);
        const SpecialResult r = Shorten(spec, c.line);
        EXPECT_EQ(r.status, KT_OK);
        EXPECT_EQ(r.text, c.result);
        EXPECT_EQ(r.flags, 0x20 | c.flags);
        EXPECT_EQ(r.width, c.width);
    }
}

// Mode 0x1 replaces in line order instead of entry order; mode 0x2 moves
// later matches by what earlier replacements removed. Without 0x2 a match
// whose word has moved is passed over rather than written over other text.
TEST_F(FmtSpecialAbbrev, ModeBitsOrderAndCorrectTheMatches) {
    struct ModeCase {
        const char *mode;
        std::vector<std::string> entries;
        uint32_t width;
        const char *line;
        const char *result;
        uint64_t flags;
    };
    const ModeCase cases[] = {
        {"000000", {"M,BOULEVARD,BD", "S,AVENUE,AV"}, 17, "AVENUE X BOULEVARD Y", "AVENUE X BD Y", kAbbreviated},
        {"000001", {"M,BOULEVARD,BD", "S,AVENUE,AV"}, 17, "AVENUE X BOULEVARD Y", "AV X BOULEVARD Y", kAbbreviated},
        {"000000", {"SM,AVENUE,AV"}, 12, "AVENUE A AVENUE B", "AV A AVENUE ", kAbbreviated | kCut},
        {"000002", {"SM,AVENUE,AV"}, 12, "AVENUE A AVENUE B", "AV A AV B", kAbbreviated},
        // Without the correction the second match points past the end.
        {"000001", {"SM,BOULEVARD,B"}, 7, "BOULEVARD X BOULEVARD Y", "B X BOU", kAbbreviated | kCut},
        {"000003", {"SM,BOULEVARD,B"}, 7, "BOULEVARD X BOULEVARD Y", "B X B Y", kAbbreviated},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.line);
        FormatSpec *spec = SpecialLayout(SpecialCountryKeys(c.entries, c.mode), c.width);
        ASSERT_NE(spec, nullptr);
        const SpecialResult r = Shorten(spec, c.line);
        EXPECT_EQ(r.status, KT_OK);
        EXPECT_EQ(r.text, c.result);
        EXPECT_EQ(r.flags, 0x20 | c.flags);
    }
}

// The first rule whose condition holds for the line acts: an element
// specifier holds when the element is named on exactly that line.
TEST_F(FmtSpecialAbbrev, TheFirstRuleThatHoldsForTheLineActs) {
    const std::string keys = "SpecialAbbrevs=R1,SEM,AVENUE,AV1\n+R2,SEM,AVENUE,AV2\n+R3,SEM,AVENUE,AV3\n"
                             "SpecialAbbreviationRules=3\n"
                             "SpecialAbbreviationRule1=S11.!L11,000000,R1\n"
                             "SpecialAbbreviationRule2=(L11+C11),000000,R2\n"
                             "SpecialAbbreviationRule3=P11,000000,R3\n";
    CountryData *cd = EngineCountry("P11 S11 L11 L21 C11", keys);
    ASSERT_NE(cd, nullptr);
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=5\nAddressLine1=W7,S11\nAddressLine2=W7,L11\n"
                                             "AddressLine3=W7,L21\nAddressLine4=W7,C11\nAddressLine5=W7,S11,L11\n"
                                             "SpecialAbbreviations=1\n"));
    ASSERT_NE(spec, nullptr);
    const char *expected[] = {"AV1 X", "AV2 X", "AVENUE ", "AV2 X", "AV2 X"};
    const uint64_t cut[] = {0, 0, kCut, 0, 0};
    for (uint32_t line = 0; line < 5; ++line) {
        SCOPED_TRACE(line);
        const SpecialResult r = Shorten(spec, "AVENUE X", line);
        EXPECT_EQ(r.text, expected[line]);
        EXPECT_EQ(r.flags & kCut, cut[line]);
    }
}

// With SpecialAbbreviations32 the 32-character actions run first; the
// first-kind ones follow while the line is still too long.
TEST_F(FmtSpecialAbbrev, ThirtyTwoCharacterActionsRunBeforeTheFirstKind) {
    const std::string keys = "SpecialAbbrevs=F1,SEM,AVENUE,AVF\n+F1,SEM,DE,D\nSpecialAbbrevs2=T1,SEM,AVENUE,AVT\n"
                             "SpecialAbbreviationRules=1\nSpecialAbbreviationRule1=*,000000,F1,T1\n";
    struct KindCase {
        const char *switches;
        uint32_t width;
        const char *result;
    };
    const KindCase cases[] = {
        {"", 12, "AVF DE LA X"},                           // first kind only
        {"SpecialAbbreviations32=1\n", 12, "AVT DE LA X"},  // 32-character first
        {"SpecialAbbreviations32=1\n", 10, "AVT D LA X"},   // then the first kind
    };
    for (const KindCase &c : cases) {
        SCOPED_TRACE(std::string(c.switches) + std::to_string(c.width));
        FormatSpec *spec = SpecialLayout(keys, c.width, c.switches);
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(Shorten(spec, "AVENUE DE LA X").text, c.result);
    }
}

// Through the formatter: a 40-character line comes down to 36, and a line
// that no entry shortens is cut to its width with the warning -3806.
TEST_F(FmtSpecialAbbrev, TheFormatterShortensOrCutsGrownLines) {
    CountryData *cd = EngineCountry("P11 S11 L11 L21 C11", SpecialCountryKeys({"M,AVENUE,AV"}));
    ASSERT_NE(cd, nullptr);
    FormatSpec *spec = Layout(cd, FmtSection("AddressLineCount=2\nAddressLine1=W38,P11,S11\nAddressLine2=W38,L11\n"
                                             "SpecialAbbreviations=1\n"));
    ASSERT_NE(spec, nullptr);

    LLDPtr avenue = EngineAddress({{KT_OBJ_PREMISE, 0, 0, "12"},
                                   {KT_OBJ_STREET, 0, 0, "Avenue du General Charles de Gaulle X"},
                                   {KT_OBJ_PLACE, 0, 0, "PARIS"}});
    FmtEngineResult r = Format(spec, avenue.get());
    ASSERT_TRUE(r.made);
    EXPECT_EQ(r.status, KT_OK);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"12 Av du General Charles de Gaulle X", "PARIS"}));
    EXPECT_EQ(r.flags[0] & (kAbbreviated | kCut), kAbbreviated);
    EXPECT_EQ(KTFormat_GetLineWidth(spec, 0), 38u);

    LLDPtr street = EngineAddress({{KT_OBJ_PREMISE, 0, 0, "12"},
                                   {KT_OBJ_STREET, 0, 0, "RUE DU GENERAL CHARLES DE GAULLE XXXX"},
                                   {KT_OBJ_PLACE, 0, 0, "PARIS"}});
    r = Format(spec, street.get());
    ASSERT_TRUE(r.made);
    EXPECT_EQ(r.status, KT_WARN_FMT_LINE_OVERFLOW);
    EXPECT_EQ(r.lines[0], "12 RUE DU GENERAL CHARLES DE GAULLE XX");
    EXPECT_EQ(r.flags[0] & (kAbbreviated | kCut), kCut);
    EXPECT_EQ(KTFormat_GetLineWidth(spec, 0), 38u);
}

// The plain allocator gives each block exactly its size, so that a write
// past a line's block is seen by the sanitizer, and the limit meets every
// allocation.
class FmtSpecialAbbrevBlocks : public FmtSpecialAbbrev {
protected:
    void SetUp() override {
        settings_.emplace();
        settings_->Set("MemAllocator", "Plain");
        FmtSpecialAbbrev::SetUp();
    }
    void TearDown() override {
        gdwMaxMemBytes = 0xFFFFFFFFu;
        FmtSpecialAbbrev::TearDown();
        settings_.reset();
    }

private:
    std::optional<MapSettings> settings_;
};

// A to-text longer than its from-text grows the line, whose block ends
// with the text (15 characters and the terminator fill the allocator's
// 8-byte rounding): the block is grown before the longer text is written.
TEST_F(FmtSpecialAbbrevBlocks, ALongerToTextGrowsTheLineFirst) {
    FormatSpec *spec = SpecialLayout(SpecialCountryKeys({"S,X,XYZ", "E,AAAAAAAAAAAAA,A"}, "000002"), 14);
    ASSERT_NE(spec, nullptr);
    SpecialResult r = Shorten(spec, "X AAAAAAAAAAAAA");
    EXPECT_EQ(r.status, KT_OK);
    EXPECT_EQ(r.text, "XYZ A");
    EXPECT_EQ(r.flags, 0x20 | kAbbreviated);

    // Growing at the very end of the line, then cut.
    spec = SpecialLayout(SpecialCountryKeys({"E,X,XYZW", "S,AAAA,A"}), 14);
    ASSERT_NE(spec, nullptr);
    r = Shorten(spec, "AAAA BBBBBBBB X");
    EXPECT_EQ(r.status, KT_OK);
    EXPECT_EQ(r.text, "A BBBBBBBB XYZ");
    EXPECT_EQ(r.flags, 0x20 | kAbbreviated | kCut);
}

// Memory running out at any point gives -1001 and leaves the line's text,
// flags and width as they were.
TEST_F(FmtSpecialAbbrevBlocks, MemoryShortageLeavesTheLineAsItWas) {
    FormatSpec *spec = SpecialLayout(SpecialCountryKeys({"S,X,XYZ", "E,AAAAAAAAAAAAA,A"}, "000002"), 14);
    ASSERT_NE(spec, nullptr);
    const std::string text = "X AAAAAAAAAAAAA";
    int failures = 0;
    bool succeeded = false;
    for (uint64_t room = 0; room < 4096 && !succeeded; room += 8) {
        auto *block = static_cast<char *>(_AllocFixed(0, text.size() + 1));
        ASSERT_NE(block, nullptr);
        std::memcpy(block, text.c_str(), text.size() + 1);
        FormattedLine line{block, 0x20};
        FormatLine &layoutLine = spec->ptLines[0];
        layoutLine.dwWidth = static_cast<uint32_t>(text.size());
        gdwMaxMemBytes = gdwUsedMemBytes + room;
        const StatusCode status = ApplySpecialAbbreviations(spec, &line, &layoutLine, 0);
        gdwMaxMemBytes = 0xFFFFFFFFu;
        if (status == KT_OK) {
            succeeded = true;
            EXPECT_STREQ(line.psText, "XYZ A");
        } else {
            ++failures;
            EXPECT_EQ(status, KT_ERR_NO_MEMORY);
            EXPECT_EQ(line.psText, block);
            EXPECT_EQ(std::string(line.psText), text);
            EXPECT_EQ(line.qwFlags, 0x20u);
            EXPECT_EQ(layoutLine.dwWidth, text.size());
        }
        KTFreeFixed(line.psText);
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GE(failures, 3);   // the copy, the match list and its entries, the growth
}

}  // namespace
}  // namespace kt::test
