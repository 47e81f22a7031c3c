// Formatting of returned matches: the cleaning actions that stop before the
// layout, layout warnings turned into information bits, the postcode text,
// unused input placed into the lines (with and without the shunt, with
// Overlay sets holding the trailing lines), premise suffixes listed as
// unused input, the taken components removed, the comparison with the
// input (FRX too) and the growth of an empty formatted address.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kt_format.h"
#include "kt_memory.h"
#include "support/writers/lld_builder.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/results/vrc_format_output.h"
#include "verify/client/results/vrc_format_steps.h"
#include "verify/client/vrc_instance.h"

namespace vrc_format_output_test {

using kt::test::LLDBuilder;

// Four lines: street, dependent locality, town, postcode.
constexpr const char *kFmtFourLines =
    "AddressLineCount=4\nAddressLine1=S11\nAddressLine2=L31\nAddressLine3=L21\nAddressLine4=C11\n";

// One unused component as a test writes it down; OneMatch copies the three fields into the
// UnusedComponent that formatting works on.
struct FmtUnusedSpec {
    const char *text;
    uint32_t component;
    uint32_t flags;
};

// The fixture owns the layouts and their texts and merely lends them to the instances, which
// decides the order of the teardown.
class VrcFormatOutputTest : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }
    void TearDown() override {
        // The instances are still open here. Their layout pointers are cleared before the layouts
        // are deleted and the base class closes down, so that no instance is left with a pointer
        // to a deleted layout.
        for (VRCInstance *instance : opened_) instance->ptLayout = nullptr;
        // Deleted while the ini texts that they were built from still exist; those are released
        // afterwards.
        for (FormatSpec *spec : layouts_) KTFormat_DeleteSpec(spec);
        layouts_.clear();
        layoutTexts_.clear();
        VrcClientTest::TearDown();
    }
    // An opened batch instance of the data id with the session keys and
    // the layout (keys of its section; nullptr: none) as the current layout.
    VRCInstance *OpenWithLayout(const char *dataId, const std::string &sessionKeys, const char *layoutKeys) {
        VRCInstance *instance = nullptr;
        EXPECT_EQ(Open(&instance, dataId, sessionKeys), KT_OK);
        // The expectation above is not fatal, so a failed open gets this far. The callers assert
        // on the null result.
        if (instance == nullptr) return nullptr;
        opened_.push_back(instance);
        // Without layout keys the instance keeps whatever ptLayout it has from opening.
        if (layoutKeys == nullptr) return instance;
        // The section name must match the "Layout" passed to KTFormat_CreateSpecEx. The text lives
        // on the heap and is kept in layoutTexts_, so its address stays the same for as long as
        // the fixture holds the layout.
        auto ini = std::make_unique<kt::test::IniText>(std::string("[Layout]\n") + layoutKeys);
        FormatSpec *spec = nullptr;
        // The layout is built against the instance's country data, which is why the instance has
        // to be opened first.
        EXPECT_EQ(KTFormat_CreateSpecEx(&spec, instance->ptCountryData, ini->get(), "Layout", ""), KT_OK);
        EXPECT_NE(spec, nullptr);
        layouts_.push_back(spec);
        layoutTexts_.push_back(std::move(ini));
        instance->ptLayout = spec;
        return instance;
    }
    // The instance's one match with data, type letter, confidence and
    // unused components.
    VRCMatch &OneMatch(VRCInstance *instance, LLD *data, uint32_t letter = 'R', uint32_t confidence = 9,
                       const std::vector<FmtUnusedSpec> &unused = {}) {
        // Asks for one match and then uses entry 0. The reference returned points into the
        // instance's own match array, so it is good only while that array stands.
        EXPECT_EQ(VRCAddMatch(instance, 1), KT_OK);
        VRCMatch &match = instance->tSearch.ptMatches[0];
        // The match takes over the data. Callers therefore pass a released pointer and do not free
        // it themselves.
        match.ptData = data;
        match.dwTypeLetter = letter;
        match.dwConfidence = confidence;
        if (!unused.empty()) {
            // Allocated the way the library does it, because formatting may change or replace the
            // list. Zeroed memory gives the fields not set below, such as dwValue, a defined 0.
            match.ptUnusedComponents =
                static_cast<UnusedComponent *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(UnusedComponent) * unused.size()));
            for (size_t i = 0; i < unused.size(); ++i) {
                std::snprintf(match.ptUnusedComponents[i].sText, kUnusedTextSize, "%s", unused[i].text);
                match.ptUnusedComponents[i].dwComponent = unused[i].component;
                match.ptUnusedComponents[i].dwFlags = unused[i].flags;
            }
            match.dwUnusedCount = static_cast<uint32_t>(unused.size());
        }
        return match;
    }
    static std::vector<std::string> Lines(const VRCMatch &match) {
        std::vector<std::string> lines;
        // A match without a formatted address gives no lines at all, which differs from an address
        // whose lines are all empty.
        if (match.ptFormatted == nullptr) return lines;
        for (uint32_t i = 0; i < match.ptFormatted->dwLineCount; ++i)
            lines.emplace_back(match.ptFormatted->ptLines[i].psText != nullptr ? match.ptFormatted->ptLines[i].psText : "");
        return lines;
    }
    static std::vector<std::string> UnusedTexts(const VRCMatch &match) {
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < match.dwUnusedCount; ++i) texts.emplace_back(match.ptUnusedComponents[i].sText);
        return texts;
    }
    static uint32_t RangeObjects(const LLD *data) {
        uint32_t count = 0;
        // Tolerates null data, which counts as no ranges.
        for (uint32_t o = 0; data != nullptr && o < data->wObjCount; ++o)
            count += data->pptObj[o]->wObjectCode == KT_OBJ_RANGE ? 1 : 0;
        return count;
    }
    std::vector<FormatSpec *> layouts_;
    std::vector<std::unique_ptr<kt::test::IniText>> layoutTexts_;
    std::vector<VRCInstance *> opened_;
};

// Street, town and postcode; optionally no street, a 59-character street,
// or a premise range.
LLD *FmtAddress(const char *street = "HIGH STREET", bool range = false) {
    // The second number of each Level is the data position; the overlay test finds 100 and 200
    // again in aqwDataPositions.
    LLDBuilder builder("GBR");
    if (street != nullptr) builder.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, street);
    builder.Object(KT_OBJ_PLACE).Level(1, 200).Tag(0, "TOWN");
    builder.Object(KT_OBJ_POSTCODE).Level(0, 300).Tag(0, "AB1 2CD");
    // The range runs from 0 to 10 in steps of 2 and matched "4". It is one more object in the data
    // until formatting resolves it, so RangeObjects can tell whether that has happened.
    if (range)
        builder.Object(KT_OBJ_RANGE).Level(0, 101).Range(0, 10).Item().Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0, 0).Match("4");
    // Released from the builder's smart pointer, because the match it is given to becomes the
    // owner.
    return builder.Build().release();
}

// Runs one address with a range through five cleaning actions and sees how far formatting gets:
// nothing taken for N, data resolved but no layout for C, P and U, and the full output for A.
TEST_F(VrcFormatOutputTest, CleaningActionsThatStopBeforeTheLayout) {
    struct Case {
        const char *action;
        bool formatted;          // a formatted address of the layout's four lines
        bool printed;            // ... with the address in it
        const char *postcode;
        uint32_t ranges;         // range objects left in the data
    };
    const Case cases[] = {
        {"N", true, false, "", 1},          // batch: empty address, nothing taken
        {"C", false, false, "AB1 2CD", 0},  // range resolved, postcode taken, no layout
        {"P", false, false, "AB1 2CD", 0},
        {"U", false, false, "AB1 2CD", 0},
        {"A", true, true, "AB1 2CD", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        VRCInstance *instance = OpenWithLayout("GBR", std::string("CleaningAction=") + c.action + "\n", kFmtFourLines);
        ASSERT_NE(instance, nullptr);
        VRCMatch &match = OneMatch(instance, FmtAddress("HIGH STREET", true));
        EXPECT_EQ(kt::vrc::FormatOutputAddress(instance, &match), KT_OK);
        // C, P and U must leave no formatted address at all, whereas N must leave one with four
        // empty lines.
        EXPECT_EQ(match.ptFormatted != nullptr, c.formatted);
        if (c.formatted) {
            const std::vector<std::string> lines = Lines(match);
            ASSERT_EQ(lines.size(), 4u);
            // The layout puts the street on the first line and the postcode on the fourth, so
            // these two tell a printed address from an empty one.
            EXPECT_EQ(lines[0], c.printed ? "HIGH STREET" : "");
            EXPECT_EQ(lines[3], c.printed ? "AB1 2CD" : "");
        }
        EXPECT_STREQ(match.sPostcodeText, c.postcode);
        EXPECT_EQ(RangeObjects(match.ptData), c.ranges);
        // Ends the search of this case. The instance itself stays open in opened_ until TearDown,
        // because its layout pointer is still to be cleared there.
        EXPECT_EQ(EndSearch(instance), KT_OK);
    }
}

TEST_F(VrcFormatOutputTest, DroppedElementWarningBecomesInformationBit) {
    VRCInstance *instance = OpenWithLayout("GBR", "", "AddressLineCount=1\nAddressLine1=S11,L21\n");
    ASSERT_NE(instance, nullptr);
    // The street fills the line: the town cannot be printed (-3805).
    VRCMatch &match = OneMatch(instance, FmtAddress(std::string(59, 'X').c_str()));
    // The warning of the layout must not become the status of the call: the address is usable, so
    // the result is KT_OK and the loss shows in the information bits.
    EXPECT_EQ(kt::vrc::FormatOutputAddress(instance, &match), KT_OK);
    // The mask picks out three neighbouring bits, of which 0x200 alone may be set for the dropped
    // town.
    EXPECT_EQ(match.aqwInfo[0] & 0x700, 0x200u);
    ASSERT_NE(match.ptFormatted, nullptr);
    // The street is printed in full; what does not fit is left out as a whole element and not cut
    // off.
    EXPECT_EQ(Lines(match)[0], std::string(59, 'X'));
}

TEST_F(VrcFormatOutputTest, PostcodeTextOfTheFirstPostcodeObject) {
    struct Case {
        const char *dataId;
        const char *level0;
        const char *level1;      // nullptr: no level 1
        const char *expected;
    };
    const Case cases[] = {
        {"USA", "12345", "6789", "12345-6789"},
        {"USA", "12345", "", "12345"},
        {"USA", "12345", nullptr, "12345"},
        {"USA", "", "6789", ""},                  // no five digits: no "-" part
        {"GBR", "AB1.2CD\x05" "ALT", "XX", "AB1 2CD"},  // cut at the word separator, '.' a space
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dataId) + " " + c.expected);
        // Cleaning action C takes the postcode text and stops before the layout, so the result
        // depends on the postcode object alone.
        VRCInstance *instance = OpenWithLayout(c.dataId, "CleaningAction=C\n", kFmtFourLines);
        ASSERT_NE(instance, nullptr);
        LLDBuilder builder(c.dataId);
        // Keeps hold of the object so that a second level can be added to it under a condition.
        auto postcode = builder.Object(KT_OBJ_POSTCODE);
        postcode.Level(0, 300).Tag(0, c.level0);
        // An empty level 1 and a missing one are separate cases; neither may leave a trailing "-".
        if (c.level1 != nullptr) postcode.Level(1, 301).Tag(0, c.level1);
        VRCMatch &match = OneMatch(instance, builder.Build().release());
        EXPECT_EQ(kt::vrc::FormatOutputAddress(instance, &match), KT_OK);
        // The two levels are joined in the USA cases alone. For GBR the "XX" of level 1 does not
        // appear, and "AB1.2CD" becomes "AB1 2CD" with the alternative "ALT" dropped.
        EXPECT_STREQ(match.sPostcodeText, c.expected);
        EXPECT_EQ(EndSearch(instance), KT_OK);
    }
}

// Places the same three unused entries into differing layouts and compares the lines, the entries
// left over and the information bits.
TEST_F(VrcFormatOutputTest, UnusedInputPlacedIntoTheLines) {
    struct Case {
        const char *name;
        const char *keys;
        bool street;
        bool overlayInLayout;
        const char *layout;
        std::vector<std::string> lines;
        std::vector<std::string> unused;   // still unused afterwards
        uint64_t generic;                  // bits 0x10 and 0x800
    };
    // The last two lines hold elements these addresses lack.
    const char *fiveLines = "AddressLineCount=5\nAddressLine1=S11\nAddressLine2=L21\nAddressLine3=C11\n"
                            "AddressLine4=O11\nAddressLine5=L11\n";
    // In the five-line layout three lines are filled and two stay empty at the end. Without
    // Overlay sets the address moves down by two, and both entries get a line of their own. With
    // them the address stays put, and both entries are joined in front of the street.
    const Case cases[] = {
        // Shunt off: only into the first line while it is empty; the entry
        // before it finds no place.
        {"shunt off", "EnhancedShunt=N\n", false, false, kFmtFourLines,
         {"FLAT 3", "", "TOWN", "AB1 2CD"}, {"ROSE COTTAGE"}, 0x800},
        // Shunt off and the first line taken: nothing placed.
        {"shunt off, line taken", "EnhancedShunt=N\n", true, false, kFmtFourLines,
         {"HIGH STREET", "", "TOWN", "AB1 2CD"}, {"ROSE COTTAGE", "FLAT 3"}, 0x800},
        // Shunt: the street moves into the one empty line; the last entry
        // takes the first line, the other one is joined in front of it.
        {"shunt", "", true, false, kFmtFourLines,
         {"ROSE COTTAGE FLAT 3", "HIGH STREET", "TOWN", "AB1 2CD"}, {}, 0x10},
        // Trailing empty lines: moved into without Overlay sets ...
        {"trailing, no Overlay", "", true, false, fiveLines,
         {"ROSE COTTAGE", "FLAT 3", "HIGH STREET", "TOWN", "AB1 2CD"}, {}, 0x10},
        // ... and held free for them with Overlay sets.
        {"trailing, Overlay", "", true, true, fiveLines,
         {"ROSE COTTAGE FLAT 3 HIGH STREET", "TOWN", "AB1 2CD", "", ""}, {}, 0x10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VRCInstance *instance = OpenWithLayout("GBR", std::string("CleaningAction=E\n") + c.keys, c.layout);
        ASSERT_NE(instance, nullptr);
        instance->tSettings.bOverlayInLayout = c.overlayInLayout ? 1 : 0;  // as PrepareMatches sets it
        // The third entry differs from the others in its flag 0x40 as well as its component
        // number. It is there to show that placing passes over it.
        VRCMatch &match = OneMatch(instance, FmtAddress(c.street ? "HIGH STREET" : nullptr), 'R', 9,
                                   {{"ROSE COTTAGE", 0, 0x1001}, {"FLAT 3", 1, 0x1001}, {"TYPE TWO", 2, 0x1041}});
        EXPECT_EQ(kt::vrc::FormatOutputAddress(instance, &match), KT_OK);
        EXPECT_EQ(Lines(match), c.lines);
        // The cases list what remains of the two entries that can be placed; the third remains in
        // every case and is added here.
        std::vector<std::string> unused = c.unused;
        unused.push_back("TYPE TWO");  // type 2 is never placed
        EXPECT_EQ(UnusedTexts(match), unused);
        // Of the two bits, 0x10 is expected where both entries found a place and 0x800 where at
        // least one did not. Placing "FLAT 3" alone, with the shunt off, therefore still gives
        // 0x800.
        EXPECT_EQ(match.aqwInfo[0] & 0x810, c.generic);
        EXPECT_EQ(match.dwAddressAction, 2u);
        EXPECT_EQ(EndSearch(instance), KT_OK);
    }
}

// Covers what becomes of the list of unused components itself: a premise suffix joins it, and
// entries already used up leave it.
TEST_F(VrcFormatOutputTest, PremiseSuffixesAndTakenComponents) {
    struct Case {
        const char *action;
        std::vector<std::string> unused;
    };
    // Part-spent components stay only under D; taken ones never.
    const Case cases[] = {
        {"A", {"ONE", "B", "THREE"}},
        {"D", {"ONE", "B", "SPENT", "THREE"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        VRCInstance *instance = OpenWithLayout("GBR", std::string("CleaningAction=") + c.action + "\n", kFmtFourLines);
        ASSERT_NE(instance, nullptr);
        VRCMatch &match = OneMatch(instance, FmtAddress(), 'R', 9,
                                   {{"ONE", 1, 0x1001}, {"SPENT", 2, 0x2001}, {"TAKEN", 2, 0x4001}, {"THREE", 3, 0x1001}});
        // The suffix becomes an entry of component 2, so it goes behind "ONE" of component 1 and
        // in front of "THREE". Under D it also comes before "SPENT", which has component 2 as
        // well.
        match.atPremiseSuffixes[0] = PremSuffix{7, 'B', 1, 0, 2};
        match.dwPremiseSuffixCount = 1;
        EXPECT_EQ(kt::vrc::FormatOutputAddress(instance, &match), KT_OK);
        EXPECT_EQ(UnusedTexts(match), c.unused);
        // Fatal, because the checks below read the second entry.
        ASSERT_GE(match.dwUnusedCount, 2u);
        // Entries that came with the match carry 0x1001 here; the different flags mark this one as
        // made from a suffix.
        EXPECT_EQ(match.ptUnusedComponents[1].dwFlags, 0x1012u);
        EXPECT_EQ(match.ptUnusedComponents[1].dwComponent, 2u);
        EXPECT_EQ(match.ptUnusedComponents[1].dwValue, 0u);
        EXPECT_EQ(match.aqwInfo[0] & 0x2000000, 0x2000000u);
        // The match came in with confidence 9, so a suffix left unused also lowers the confidence.
        EXPECT_EQ(match.dwConfidence, 5u);
        EXPECT_EQ(EndSearch(instance), KT_OK);
    }
}

TEST_F(VrcFormatOutputTest, ChangedAndUnchangedAgainstTheInput) {
    struct Case {
        const char *dataId;
        const char *input;
        bool changed;
    };
    // The GBR cases allow either text to end early: "HIGH STREET" is the start of the output and
    // so counts as unchanged. The FRX cases overlook accents, case and punctuation, but a missing
    // or an extra field counts as a change.
    const Case cases[] = {
        {"GBR", "HIGH STREET, TOWN", false},          // white space does not count
        {"GBR", "HIGH STREET", false},                // a leading part of the output
        {"GBR", "HIGH STREET, TOWN, AB1 2CD, UK", false},  // the output a leading part
        {"GBR", "\"HIGH STREET\", TOWN", false},      // double quotes do not count
        {"GBR", "High Street, Town", true},           // case counts
        {"GBR", "HIGH STREET, TOWX", true},
        {"FRX", "H\xEEgh street., town , \"AB1 2CD\"", false},  // accents, case, punctuation do not
        {"FRX", "HIGH STREET", true},                 // a missing trailing part does
        {"FRX", "HIGH STREET, TOWN, AB1 2CD, EXTRA", true},
        {"FRX", "HIGHSTREET, TOWN", true},            // a space inside a field counts
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dataId) + " " + c.input);
        // No layout is needed, since the test fills the formatted address by hand and calls the
        // comparison directly.
        VRCInstance *instance = OpenWithLayout(c.dataId, "", nullptr);
        ASSERT_NE(instance, nullptr);
        VRCMatch &match = OneMatch(instance, nullptr);
        // Uses the allocator of the formatting code, so the lines have the size that the copies
        // below rely on.
        ASSERT_EQ(kt::vrc::AllocateFAddr(&match.ptFormatted, 3), KT_OK);
        std::snprintf(match.ptFormatted->ptLines[0].psText, kt::vrc::kVrcFormattedLineSize, "HIGH STREET");
        std::snprintf(match.ptFormatted->ptLines[1].psText, kt::vrc::kVrcFormattedLineSize, "TOWN");
        std::snprintf(match.ptFormatted->ptLines[2].psText, kt::vrc::kVrcFormattedLineSize, "AB1 2CD");
        // Gives the second information word a known value. It must stay for GBR and for unchanged
        // FRX, and turn into 0x20000000 for changed FRX.
        match.aqwInfo[1] = 0x10000000;
        match.dwPostcodeAction = 1;
        EXPECT_EQ(kt::vrc::ProcessOutputAddress(c.input, instance, &match), KT_OK);
        EXPECT_EQ((match.aqwInfo[0] & 0x20) != 0, c.changed);
        const bool frx = std::string(c.dataId) == "FRX";
        // The whole word is compared, so the old bit has to be gone when the new one is set.
        EXPECT_EQ(match.aqwInfo[1], frx && c.changed ? 0x20000000u : 0x10000000u);
        EXPECT_EQ(EndSearch(instance), KT_OK);
    }
}

// Varies one condition at a time around a match that earns the bit 0x40: letter, confidence,
// postcode action, earlier information bits and cleaning action.
TEST_F(VrcFormatOutputTest, UnchangedCompleteMatchBit) {
    struct Case {
        uint32_t letter;
        uint32_t confidence;
        uint32_t postcodeAction;
        uint64_t generic;
        const char *action;
        bool set;
    };
    // The bit needs letter R or Q, confidence 9 and a postcode action of 0 or 1. Earlier bits such
    // as 0x10 and 0x800 do no harm, but 0x1000 prevents it, and so does cleaning action U.
    const Case cases[] = {
        {'R', 9, 1, 0x0, "A", true},
        {'Q', 9, 0, 0x810, "A", true},      // bits 0x10 to 0x800 allowed
        {'R', 9, 1, 0x1000, "A", false},
        {'R', 9, 2, 0x0, "A", false},       // postcode added
        {'R', 9, 3, 0x0, "A", false},       // postcode changed
        {'R', 8, 1, 0x0, "A", false},
        {'P', 9, 1, 0x0, "A", false},
        {'R', 9, 1, 0x0, "U", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<char>(c.letter));
        VRCInstance *instance = OpenWithLayout("GBR", std::string("CleaningAction=") + c.action + "\n", kFmtFourLines);
        ASSERT_NE(instance, nullptr);
        // The match has neither data nor a formatted address, so the outcome hangs on the fields
        // set here and below.
        VRCMatch &match = OneMatch(instance, nullptr, c.letter, c.confidence);
        match.dwPostcodeAction = c.postcodeAction;
        match.aqwInfo[0] = c.generic;
        EXPECT_EQ(kt::vrc::ProcessOutputAddress("", instance, &match), KT_OK);
        EXPECT_EQ((match.aqwInfo[0] & 0x40) != 0, c.set);
        EXPECT_EQ(EndSearch(instance), KT_OK);
    }
}

// Each match gets one overlay slot whatever its quality. What varies is whether the reference in
// it points at the match data or at nothing.
TEST_F(VrcFormatOutputTest, OverlaySlotZeroRefersToTheMatchOrToNothing) {
    struct Case {
        uint32_t letter;
        const char *action;
        uint64_t generic;
        bool refersToMatch;
    };
    // How good a match must be depends on the cleaning action: under A the letter P needs bit 0x4
    // to be accepted, while under D the letter O is enough and M is not.
    const Case cases[] = {
        {'R', "A", 0x0, true},
        {'Q', "A", 0x0, true},
        {'P', "A", 0x0, false},
        {'P', "A", 0x4, true},   // generic bit 2 accepts the partial match
        {'O', "D", 0x0, true},
        {'M', "D", 0x0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.letter)) + " " + c.action);
        VRCInstance *instance = OpenWithLayout("GBR", std::string("CleaningAction=") + c.action + "\n", kFmtFourLines);
        ASSERT_NE(instance, nullptr);
        VRCMatch &match = OneMatch(instance, FmtAddress(), c.letter);
        // Set before the call, because formatting reads bit 0x4 to decide whether a partial match
        // is accepted.
        match.aqwInfo[0] = c.generic;
        EXPECT_EQ(kt::vrc::FormatOutputAddress(instance, &match), KT_OK);
        ASSERT_EQ(match.dwOverlaySlotCount, 1u);
        const OverlayRefSlot &slot = match.ptOverlaySlots[0];
        EXPECT_EQ(slot.ptLLD, match.ptData);
        // Compares addresses, not texts: the slot points at the reply header inside the instance
        // and so depends on that instance staying alive.
        EXPECT_EQ(slot.psText, instance->tSearch.sReplyHeader);
        EXPECT_EQ(slot.pqwPositions, nullptr);
        // The slot must point into the match's own array of references. The assertion is fatal
        // because the pointer is followed next.
        ASSERT_EQ(slot.ptRef, &match.ptOverlayRefs[0]);
        // A first position of 0 stands for a reference to nothing.
        EXPECT_EQ(slot.ptRef->adwPos[0] != 0, c.refersToMatch);
        EXPECT_EQ(match.aqwDataPositions[0], 100u);  // the data's positions, in order
        EXPECT_EQ(match.aqwDataPositions[1], 200u);
        EXPECT_EQ(EndSearch(instance), KT_OK);
    }
}

TEST_F(VrcFormatOutputTest, LongCommuneNamesTakeTheirShortForm) {
    // Two pairs of a long and a short name; the line that starts with "+" carries on the same key.
    // The second pair shows that being listed is not enough for a name to be replaced.
    const std::string communes =
        "Afnor32Communes=SAINT REMY LES CHEVREUSE YVETTE,ST REMY LES CHEVREUSE\n"
        "+ABCDEFGHIJKLMNOPQRSTUVWXYZ,SHORT\n";
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "FRX", "", KT_UF_ENGINE_VERIFY_BATCH, nullptr, communes), KT_OK);
    struct Case {
        const char *commune;
        const char *expected;
    };
    // Being listed and being long must come together: the listed name of 31 characters is
    // shortened, the listed one of 26 is kept, and one of 30 characters is kept because it is not
    // in the list.
    const Case cases[] = {
        // Any case; the alternatives after the word separator follow.
        {"Saint Remy les Chevreuse Yvette\x05" "ALT", "ST REMY LES CHEVREUSE\x05" "ALT"},
        {"SAINT REMY LES CHEVREUSE YVETTE", "ST REMY LES CHEVREUSE"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},  // 26 characters: kept
        {"SAINT REMY LES CHEVREUSE YVETT", "SAINT REMY LES CHEVREUSE YVETT"},  // a leading part only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commune);
        LLDBuilder builder("FRX");
        // The commune is the place object's level 1, the same level that FmtAddress uses for the
        // town.
        builder.Object(KT_OBJ_PLACE).Level(1, 10).Tag(0, c.commune);
        // Stays in the smart pointer, since no match takes this data over; it is freed at the end
        // of each round.
        kt::test::LLDPtr data = builder.Build();
        EXPECT_EQ(kt::vrc::UseShortCommuneName(*instance, data.get()), KT_OK);
        // The name is replaced inside the data. Index 0 is the first level stored in the object,
        // although its level number is 1.
        EXPECT_STREQ(data->pptObj[0]->pptLevel[0]->ptTag[0].sTagData, c.expected);
    }
}

TEST_F(VrcFormatOutputTest, PremiseLikeTextsOfTheAfnorCheck) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "FRX"), KT_OK);  // no premise suffix list
    struct Case {
        const char *text;
        bool premiseLike;
    };
    // A number, a single letter, or a number followed by one letter counts, with spaces around or
    // between allowed. Longer suffixes such as "bis", ranges, further parts and empty text do not.
    const Case cases[] = {
        {"B", true},       {" 7 ", true},     {"12", true},     {"12B", true},  {"12 b", true},
        {"12 bis", false}, {"BIS", false},    {"", false},      {"12-14", false}, {"12 B 3", false},
        {"RUE", false},    {"-", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The check gets the country data because a list of premise suffixes would come from
        // there; these data have none, so "12 bis" is turned down.
        EXPECT_EQ(kt::vrc::IsPremiseLikeText(instance->ptCountryData, c.text), c.premiseLike);
    }
}

// Shows that PO box tokens split off beforehand end up in the unused list, at the place that their
// token number gives them.
TEST_F(VrcFormatOutputTest, SplitPOBoxTokensBecomeUnusedInput) {
    VRCInstance *instance = OpenWithLayout("GBR", "CleaningAction=A\n", kFmtFourLines);
    ASSERT_NE(instance, nullptr);
    // Components 1 and 3 leave a gap at 2 and a clash at 3, so both ways of inserting are covered.
    VRCMatch &match = OneMatch(instance, FmtAddress(), 'R', 9, {{"ONE", 1, 0x1001}, {"THREE", 3, 0x1001}});
    // Tokens 2 and 3 carry both marks, token 0 only the PO box mark.
    std::vector<Token> tokens(4);
    // Has the PO box mark but not dwPreProcessed, so it must not be listed. Token 1 stays zeroed
    // and carries no mark at all.
    std::snprintf(tokens[0].sNormalised, sizeof tokens[0].sNormalised, "PO BOX 1");
    tokens[0].iPoBoxFlag = 1;
    for (uint32_t i : {2u, 3u}) {
        // The text holds the token's index, so the result shows which token an entry came from.
        std::snprintf(tokens[i].sNormalised, sizeof tokens[i].sNormalised, "PO BOX %u", i);
        tokens[i].iPoBoxFlag = 1;
        tokens[i].dwPreProcessed = 1;
    }
    // The instance's own tokens are put aside and restored after the call, because the vector owns
    // the ones lent to it and frees them when the test ends.
    Token *const kept = instance->tSearch.ptTokens;
    const uint32_t keptCount = instance->tSearch.dwTokenCount;
    instance->tSearch.ptTokens = tokens.data();
    instance->tSearch.dwTokenCount = 4;
    // The status is kept in a variable, so that the instance has its own tokens back before the
    // first check.
    const StatusCode status = kt::vrc::FormatOutputAddress(instance, &match);
    instance->tSearch.ptTokens = kept;
    instance->tSearch.dwTokenCount = keptCount;
    EXPECT_EQ(status, KT_OK);
    // Token 2 fills the gap between components 1 and 3. Token 3 has the same number as "THREE" and
    // goes in front of it.
    EXPECT_EQ(UnusedTexts(match), (std::vector<std::string>{"ONE", "PO BOX 2", "PO BOX 3", "THREE"}));
    // The same flags as ordinary unused input, unlike the entries made from premise suffixes.
    EXPECT_EQ(match.ptUnusedComponents[1].dwFlags, 0x1001u);
    EXPECT_EQ(match.ptUnusedComponents[2].dwComponent, 3u);
}

// The first call creates an address from a null pointer, the second enlarges that address. Both
// work through the pointer's address, so the caller has to go on with the value it finds there
// afterwards.
TEST_F(VrcFormatOutputTest, AllocateFAddrGrowsAndKeepsTexts) {
    FormattedAddress *address = nullptr;
    ASSERT_EQ(kt::vrc::AllocateFAddr(&address, 2), KT_OK);
    ASSERT_NE(address, nullptr);
    std::snprintf(address->ptLines[0].psText, kt::vrc::kVrcFormattedLineSize, "KEPT");
    ASSERT_EQ(kt::vrc::AllocateFAddr(&address, 4), KT_OK);
    EXPECT_EQ(address->dwLineCount, 4u);
    EXPECT_STREQ(address->ptLines[0].psText, "KEPT");
    for (uint32_t i = 1; i < 4; ++i) {
        ASSERT_NE(address->ptLines[i].psText, nullptr);
        EXPECT_STREQ(address->ptLines[i].psText, "");
        EXPECT_EQ(address->ptLines[i].qwFlags, 0u);
    }
    // No match owns this address, so the test has to free it itself.
    KTFAddr_Delete(address);
}

}  // namespace vrc_format_output_test
