// FRX: unused input written into the lines of a hand-built AFNOR-formatted
// match: elements placed by their AFNOR class in front of the line's text,
// the others into empty lines at or just below their target (in target
// order, the last assigned first in its line), the plain, abbreviated and
// forced passes, the information bits when something is left over or a
// line had to be cut, and the texts cleaned of punctuation.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kt_format.h"
#include "kt_memory.h"
#include "support/plain_memory_fixture.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/country/vrc_country_frx_enhance.h"
#include "verify/client/results/vrc_format_output.h"
#include "verify/client/results/vrc_format_steps.h"
#include "verify/client/vrc_instance.h"

namespace vrc_country_frx_enhance_test {

// Five AFNOR lines of 20 characters.
constexpr const char *kFrxEnhLayout =
    "AddressLineCount=5\nAddressLine1=W20,O11\nAddressLine2=W20,O21\nAddressLine3=W20,L31\n"
    "AddressLine4=W20,L41\nAddressLine5=W20,C11\n";
// One special abbreviation rule for every line: AVENUE and RESIDENCE
// shortened inside a line.
constexpr const char *kFrxEnhAbbrevKeys =
    "SpecialAbbrevs=AV,M,AVENUE,AV\n+AV,M,RESIDENCE,RES\n+AV,S,RESIDENCE,RES\n"
    "SpecialAbbreviationRules=1\nSpecialAbbreviationRule1=*,000000,AV\n";

// The tokeniser's premise line numbers used here: input line 5 holds the
// premise items of AFNOR line 0, input line 6 those of line 1, input line
// 3 those of line 2; other input lines belong to line 1.
constexpr uint32_t kFrxEnhInput3 = 0x10;   // target 2
constexpr uint32_t kFrxEnhInput5 = 0x40;   // target 0
constexpr uint32_t kFrxEnhInput6 = 0x80;   // target 1
constexpr uint32_t kFrxEnhInput1 = 0x400;  // in no entry: target 1
// An element with this bit is placed by its class and needs no entry in the premise line table.
constexpr uint32_t kFrxEnhClass2 = 0x4000; // AFNOR class of line 2
// Added by the call to an element it placed by class, so 0x4000 is expected back as 0x4200.
// Elements placed by their target keep the value they came with.
constexpr uint32_t kFrxEnhByClass = 0x200;

// State before the call, and afterwards for an element that found no line. Placing an element
// turns 0x1001 into 0x4001, with the lowest bit kept.
constexpr uint32_t kFrxEnhStill = 0x1001;
constexpr uint32_t kFrxEnhTaken = 0x4001;
// Set in the match before the call, so that a test can see it taken away when input is left over
// or a line is cut.
constexpr uint64_t kFrxEnhCompliant = 0x1000000;

// An unused element as the match holds it: its text before cleaning, and the bits from which its
// target or class is found.
struct FrxEnhUnused {
    const char *text;
    uint32_t value;
};

// Input and wanted outcome of one call. The expected unused vectors run in the order the array has
// afterwards, which may differ from the order of the input.
struct FrxEnhCase {
    const char *name;
    bool abbreviations;                    // the country has special abbreviations
    std::vector<std::string> lines;
    std::vector<FrxEnhUnused> unused;
    std::vector<std::string> expectedLines;
    std::vector<std::string> expectedUnused;  // texts in array order afterwards
    std::vector<uint32_t> expectedFlags;
    std::vector<uint32_t> expectedValues;
    // Compared with the whole generic information word, so an extra bit fails the case as much as
    // a missing one.
    uint64_t generic;
    bool compliant;
    // 2 when at least one element was written into the lines, even if cut, and 0 when nothing was
    // placed.
    uint32_t action;
};

class VrcCountryFrxEnhanceTest : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }
    void TearDown() override {
        // The layouts are deleted before the texts they were created from are released, and both
        // before the base class clears up.
        for (FormatSpec *spec : layouts_) KTFormat_DeleteSpec(spec);
        layouts_.clear();
        layoutTexts_.clear();
        VrcClientTest::TearDown();
    }
    // An opened FRX batch instance and its AFNOR layout (special
    // abbreviations on when the country has them).
    VRCInstance *OpenFrx(bool abbreviations, FormatSpec **layout) { return OpenFrx(abbreviations, abbreviations, layout); }
    // The country's special abbreviations and the layout's switch apart.
    VRCInstance *OpenFrx(bool abbreviations, bool layoutAbbreviations, FormatSpec **layout) {
        VRCInstance *instance = nullptr;
        // The abbreviation keys go into the country's data, while the layout has its own switch
        // further down; the two can therefore disagree.
        EXPECT_EQ(Open(&instance, "FRX", "CleaningAction=E\n", KT_UF_ENGINE_VERIFY_BATCH, nullptr,
                       abbreviations ? kFrxEnhAbbrevKeys : ""),
                  KT_OK);
        if (instance == nullptr) return nullptr;
        // Held by a pointer, so the text object stays at its address when the vector that keeps it
        // grows.
        auto ini = std::make_unique<kt::test::IniText>(std::string("[Afnor]\n") + kFrxEnhLayout +
                                                         (layoutAbbreviations ? "SpecialAbbreviations=1\n" : ""));
        *layout = nullptr;
        EXPECT_EQ(KTFormat_CreateSpecEx(layout, instance->ptCountryData, ini->get(), "Afnor", ""), KT_OK);
        // Registered at once, so that TearDown deletes the layout even if the test stops early.
        if (*layout != nullptr) layouts_.push_back(*layout);
        layoutTexts_.push_back(std::move(ini));
        // Null also when just the layout failed, so one check in the test covers both.
        return *layout != nullptr ? instance : nullptr;
    }
    // The instance's one match, its formatted lines held in blocks exactly
    // as long as their texts.
    static VRCMatch *FrxMatch(VRCInstance *instance, const FrxEnhCase &c) {
        // Adds the match that is then used at index 0, so the search must hold no other match at
        // this point.
        EXPECT_EQ(VRCAddMatch(instance, 1), KT_OK);
        VRCMatch &match = instance->tSearch.ptMatches[0];
        EXPECT_EQ(kt::vrc::AllocateFAddr(&match.ptFormatted, static_cast<uint32_t>(c.lines.size())), KT_OK);
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(kt::vrc::SetFormattedLineText(match.ptFormatted->ptLines[i], c.lines[i]), KT_OK);
        // Zeroed memory, so the fields not set in the loop below start as zero. It comes from the
        // kernel's allocator because the match owns the array from here on.
        match.ptUnusedComponents =
            static_cast<UnusedComponent *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(UnusedComponent) * c.unused.size()));
        for (size_t i = 0; i < c.unused.size(); ++i) {
            // Cuts a text that is too long for the field and always ends it with a zero.
            std::snprintf(match.ptUnusedComponents[i].sText, kUnusedTextSize, "%s", c.unused[i].text);
            match.ptUnusedComponents[i].dwComponent = static_cast<uint32_t>(i);
            match.ptUnusedComponents[i].dwFlags = kFrxEnhStill;
            match.ptUnusedComponents[i].dwValue = c.unused[i].value;
        }
        match.dwUnusedCount = static_cast<uint32_t>(c.unused.size());
        // Starts as compliant; a case that expects false thus shows that the call removed the bit.
        match.aqwInfo[kt::vrc::kInfoCountry] = kFrxEnhCompliant;
        return &match;
    }
    std::vector<FormatSpec *> layouts_;
    std::vector<std::unique_ptr<kt::test::IniText>> layoutTexts_;
};

TEST_F(VrcCountryFrxEnhanceTest, UnusedInputGoesIntoTheAfnorLines) {
    const std::string empty;
    // The widths of 20 decide these cases. "12 AVENUE DU PORT" in front of HAMEAU needs 17 + 1 + 6
    // = 24 characters, with AV it is 13 + 1 + 6 = 20 and just fits. "RESIDENCE DES GRANDS PINS"
    // has 25: without abbreviations it is cut to the 20 of "RESIDENCE DES GRANDS", with RES it has
    // 19. In the cleaning case commas become one blank and the hyphens vanish; the literal is
    // written in two pieces because B is a hexadecimal digit and would otherwise be read as part
    // of the escape.
    const FrxEnhCase cases[] = {
        {"a class 2 element stands in front of line 2, even with no free line", false,
         {"ACME", "SERVICE", "LE HAMEAU", "ZONE", "75001 PARIS"},
         {{"BAT C", kFrxEnhClass2}},
         {"ACME", "SERVICE", "BAT C LE HAMEAU", "ZONE", "75001 PARIS"},
         {"BAT C"}, {kFrxEnhTaken}, {kFrxEnhClass2 | kFrxEnhByClass}, 0, true, 2},
        {"a class 2 element fills an empty line 2", false,
         {"ACME", empty, empty, empty, "75001 PARIS"},
         {{"BAT C", kFrxEnhClass2}},
         {"ACME", empty, "BAT C", empty, "75001 PARIS"},
         {"BAT C"}, {kFrxEnhTaken}, {kFrxEnhClass2 | kFrxEnhByClass}, 0, true, 2},
        {"a class element that needs the abbreviations to fit", true,
         {"ACME", empty, "HAMEAU", empty, "75001 PARIS"},
         {{"12 AVENUE DU PORT", kFrxEnhClass2}},
         {"ACME", empty, "12 AV DU PORT HAMEAU", empty, "75001 PARIS"},
         {"12 AVENUE DU PORT"}, {kFrxEnhTaken}, {kFrxEnhClass2 | kFrxEnhByClass}, 0, true, 2},
        {"two elements of one target: the last assigned stands first", false,
         {"ACME", empty, empty, empty, "75001 PARIS"},
         {{"ESC A", kFrxEnhInput6}, {"APT 3", kFrxEnhInput1}},
         {"ACME", "APT 3 ESC A", empty, empty, "75001 PARIS"},
         {"ESC A", "APT 3"}, {kFrxEnhTaken, kFrxEnhTaken}, {kFrxEnhInput6, kFrxEnhInput1}, 0, true, 2},
        {"elements are ordered by target before they are assigned", false,
         {empty, empty, "LE HAMEAU", empty, "75001 PARIS"},
         {{"ESC A", kFrxEnhInput6}, {"ACME", kFrxEnhInput5}},
         {"ACME", "ESC A", "LE HAMEAU", empty, "75001 PARIS"},
         {"ACME", "ESC A"}, {kFrxEnhTaken, kFrxEnhTaken}, {kFrxEnhInput5, kFrxEnhInput6}, 0, true, 2},
        {"no free line within one line of the target", false,
         {"ACME", "SERVICE", "LE HAMEAU", empty, "75001 PARIS"},
         {{"ESC A", kFrxEnhInput6}},
         {"ACME", "SERVICE", "LE HAMEAU", empty, "75001 PARIS"},
         {"ESC A"}, {kFrxEnhStill}, {kFrxEnhInput6}, kt::vrc::kInfoUnusedNotPlaced, false, 0},
        {"without special abbreviations the forced pass cuts the line", false,
         {"ACME", empty, empty, empty, "75001 PARIS"},
         {{"RESIDENCE DES GRANDS PINS", kFrxEnhInput6}},
         {"ACME", "RESIDENCE DES GRANDS", empty, empty, "75001 PARIS"},
         {"RESIDENCE DES GRANDS PINS"}, {kFrxEnhTaken}, {kFrxEnhInput6}, kt::vrc::kInfoWarnUnprinted, false, 2},
        {"with special abbreviations the second pass shortens it", true,
         {"ACME", empty, empty, empty, "75001 PARIS"},
         {{"RESIDENCE DES GRANDS PINS", kFrxEnhInput6}},
         {"ACME", "RES DES GRANDS PINS", empty, empty, "75001 PARIS"},
         {"RESIDENCE DES GRANDS PINS"}, {kFrxEnhTaken}, {kFrxEnhInput6}, 0, true, 2},
        {"target 2 counts as line 1 when line 2 is not free; its text is cleaned", false,
         {"ACME", empty, "LE HAMEAU", empty, "75001 PARIS"},
         {{" 12,,BIS- \x11-B ", kFrxEnhInput3}},
         {"ACME", "12 BIS \x11" "B", "LE HAMEAU", empty, "75001 PARIS"},
         {"12 BIS \x11" "B"}, {kFrxEnhTaken}, {kFrxEnhInput3}, 0, true, 2},
        {"target 2 goes to a free line 2", false,
         {"ACME", empty, empty, empty, "75001 PARIS"},
         {{"12 BIS", kFrxEnhInput3}},
         {"ACME", empty, "12 BIS", empty, "75001 PARIS"},
         {"12 BIS"}, {kFrxEnhTaken}, {kFrxEnhInput3}, 0, true, 2},
    };
    uint32_t premiseLines[3] = {5, 6, 3};
    for (const FrxEnhCase &c : cases) {
        SCOPED_TRACE(c.name);
        FormatSpec *layout = nullptr;
        // A new instance for each case, since the special abbreviations are fixed when the country
        // is opened.
        VRCInstance *instance = OpenFrx(c.abbreviations, &layout);
        ASSERT_NE(instance, nullptr);
        VRCMatch *match = FrxMatch(instance, c);
        // The instance's own table is remembered and replaced by the local array for the length of
        // the call.
        uint32_t *const kept = instance->pdwFrenchPremiseLines;
        instance->pdwFrenchPremiseLines = premiseLines;
        const StatusCode status = kt::vrc::FRX_EnhanceAddress(instance, match, layout);
        // Put back before the status is checked: a fatal failure leaves the test at once, and the
        // instance must not be closed while it points at an array on the stack.
        instance->pdwFrenchPremiseLines = kept;
        ASSERT_EQ(status, KT_OK);
        std::vector<std::string> lines;
        // All lines are compared, so text that lands in a wrong line or alters a neighbour is
        // noticed too.
        for (uint32_t i = 0; i < match->ptFormatted->dwLineCount; ++i) lines.emplace_back(match->ptFormatted->ptLines[i].psText);
        EXPECT_EQ(lines, c.expectedLines);
        std::vector<std::string> texts;
        std::vector<uint32_t> flags, values;
        for (uint32_t i = 0; i < match->dwUnusedCount; ++i) {
            texts.emplace_back(match->ptUnusedComponents[i].sText);
            flags.push_back(match->ptUnusedComponents[i].dwFlags);
            values.push_back(match->ptUnusedComponents[i].dwValue);
        }
        EXPECT_EQ(texts, c.expectedUnused);
        EXPECT_EQ(flags, c.expectedFlags);
        EXPECT_EQ(values, c.expectedValues);
        EXPECT_EQ(match->aqwInfo[kt::vrc::kInfoGeneric], c.generic);
        // Just this one bit is checked; other bits of the country word do not matter to the test.
        EXPECT_EQ((match->aqwInfo[kt::vrc::kInfoCountry] & kFrxEnhCompliant) != 0, c.compliant);
        EXPECT_EQ(match->dwAddressAction, c.action);
        // The 20 is the W20 of the layout text. The call narrows or changes the widths while it
        // works, and a value left behind would spoil the next address formatted with the same
        // layout.
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(layout->ptLines[i].dwWidth, 20u);  // working widths back
        EXPECT_EQ(Close(instance), KT_OK);
    }
}

// The abbreviated pass follows the layout's own switch: a country with
// special abbreviations and a layout without them gives the forced pass, and
// the shared layout is left as it was.
TEST_F(VrcCountryFrxEnhanceTest, TheLayoutsSwitchDecidesTheAbbreviatedPass) {
    const std::string empty;
    // The expected fields stay empty because FrxMatch reads just the lines and the unused
    // elements; the outcome is checked directly below.
    const FrxEnhCase c = {"", true, {"ACME", empty, empty, empty, "75001 PARIS"},
                          {{"RESIDENCE DES GRANDS PINS", kFrxEnhInput6}}, {}, {}, {}, {}, 0, false, 0};
    FormatSpec *layout = nullptr;
    VRCInstance *instance = OpenFrx(true, false, &layout);
    ASSERT_NE(instance, nullptr);
    // Precondition of the test: with the switch on, the abbreviated pass would be allowed and the
    // result below would prove nothing.
    ASSERT_EQ(layout->bSpecialAbbrevs, 0);
    VRCMatch *match = FrxMatch(instance, c);
    uint32_t premiseLines[3] = {5, 6, 3};
    uint32_t *const kept = instance->pdwFrenchPremiseLines;
    instance->pdwFrenchPremiseLines = premiseLines;
    const StatusCode status = kt::vrc::FRX_EnhanceAddress(instance, match, layout);
    instance->pdwFrenchPremiseLines = kept;
    ASSERT_EQ(status, KT_OK);
    // The 25 characters are cut at 20. Had the country's rules been applied, the line would read
    // "RES DES GRANDS PINS".
    EXPECT_STREQ(match->ptFormatted->ptLines[1].psText, "RESIDENCE DES GRANDS");
    EXPECT_EQ(layout->bSpecialAbbrevs, 0);
    EXPECT_EQ(Close(instance), KT_OK);
}

// Memory running out anywhere in the call gives -1001 with every line
// within its width, or the whole result; nothing is leaked.
using VrcCountryFrxEnhanceMemoryTest = kt::test::PlainAllocatorTest<VrcCountryFrxEnhanceTest>;

TEST_F(VrcCountryFrxEnhanceMemoryTest, MemoryRunningOutKeepsTheLinesWithinTheirWidths) {
    // Joins a class element and a target element that both need the abbreviations, so that the
    // call has several places at which memory can run out.
    const FrxEnhCase c{"abbreviated pass", true,
                       {"ACME", "", "HAMEAU", "", "75001 PARIS"},
                       {{"12 AVENUE DU PORT", kFrxEnhClass2}, {"RESIDENCE DES GRANDS PINS", kFrxEnhInput6}},
                       {"ACME", "RES DES GRANDS PINS", "12 AV DU PORT HAMEAU", "", "75001 PARIS"},
                       {}, {}, {}, 0, true, 2};
    FormatSpec *layout = nullptr;
    VRCInstance *instance = OpenFrx(true, &layout);
    ASSERT_NE(instance, nullptr);
    uint32_t premiseLines[3] = {5, 6, 3};
    uint32_t *const kept = instance->pdwFrenchPremiseLines;
    instance->pdwFrenchPremiseLines = premiseLines;
    int failures = 0;
    bool succeeded = false;
    // Gives the call 8 bytes more in every round, starting with none, so that the failure moves
    // step by step through its allocations until the call gets through.
    for (uint64_t room = 0; room < 8192 && !succeeded; room += 8) {
        // Built before the limit is set, so that running out can hit the call under test but not
        // the preparation.
        VRCMatch *match = FrxMatch(instance, c);
        // The limit is a total, so the room is counted from what is in use at this moment.
        gdwMaxMemBytes = gdwUsedMemBytes + room;
        const StatusCode status = kt::vrc::FRX_EnhanceAddress(instance, match, layout);
        // Lifted right after the call, as the next round has to build its match without a limit.
        gdwMaxMemBytes = 0xFFFFFFFFu;
        std::vector<std::string> lines;
        for (uint32_t i = 0; i < match->ptFormatted->dwLineCount; ++i) lines.emplace_back(match->ptFormatted->ptLines[i].psText);
        if (status == KT_OK) {
            // Success with other lines does not end the loop. If the right lines never appear, the
            // check after the loop fails.
            succeeded = lines == c.expectedLines;
        } else {
            ++failures;
            EXPECT_EQ(status, KT_ERR_NO_MEMORY);
            // A failed call may leave some elements placed and others not; what is required is
            // that no line is longer than 20.
            for (size_t i = 0; i < lines.size(); ++i) EXPECT_LE(lines[i].size(), 20u);
        }
        // Checked after failures as well, since an early exit must also restore the widths of the
        // layout.
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(layout->ptLines[i].dwWidth, 20u);
        // Removes the match with whatever the call left in it, so that FrxMatch finds index 0 free
        // in the next round.
        VRCDestroyMatch(instance, 0);
    }
    // The loop contains no fatal check, so this line is reached in any case and the instance gets
    // its own table back.
    instance->pdwFrenchPremiseLines = kept;
    EXPECT_TRUE(succeeded);
    // Shows that the limit took effect: a call that succeeded with no or almost no room would have
    // tested no failure.
    EXPECT_GE(failures, 2);
}

}  // namespace vrc_country_frx_enhance_test
