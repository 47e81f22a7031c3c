// Completeness checks of a candidate's map, the interim tests, the
// out-of-order excuse and the premise-number suffix list.
#include "verify/engine/matching/engine_element_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::MapEntry;
using kt::engine::MatchSuffix;

// The tests feed hand-built maps of text spans to the completeness checks and compare the returned
// cost and the raised info bits. Inputs turns strings into the token array, a test then lays spans
// over those characters, and one call to the engine judges what the spans leave uncovered or put
// in an unusual order. Everything runs through the one instance of the fixture, so settings made
// early in a test stay in force for its later cases. Some of those settings point at locals of the
// test body, which TearDown must detach before the instance is released.
constexpr uint32_t kChecksTestStreet = 3;
constexpr uint32_t kChecksTestPlace = 6;
constexpr uint32_t kChecksTestPremise = 0;
constexpr uint64_t kChecksTestUnmapped = 0x40000;
constexpr uint64_t kChecksTestNoPlace = 0x4000000;
constexpr uint64_t kChecksTestEmptyMap = 0x8000000;

// Both first and last are inclusive positions in the token's text. In "HIGH FLAT UNIT LEEDS" the
// span 0 to 3 is HIGH and 15 to 19 is LEEDS. Level and tag stay 0 unless a test sets them
// afterwards.
MapEntry ChecksEntry(uint32_t token, int32_t first, int32_t last, uint32_t object, int32_t variant = 0) {
    MapEntry e{};
    e.token = token;
    e.first = first;
    e.last = last;
    e.objectCode = object;
    e.variant = variant;
    return e;
}

class EngineElementChecks : public kt::test::KernelTest {
protected:
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    // Owns the array that input.address.records points at. Each call of Inputs frees the previous
    // array, so references into the old tokens must not be kept across it.
    std::unique_ptr<kt::engine::EngineToken[]> tokens;

    // FLAT and UNIT are entered with a star, the other words without one. The cost cases below
    // turn on that difference: a starred word left out of the map costs, an unstarred one does
    // not.
    void SetUp() override {
        KernelTest::SetUp();
        const std::vector<std::string> lines = {"*,FLAT", "*,UNIT", "HIGH", "LEEDS", "STREET,ST"};
        std::string text;
        // The list is one buffer of lines that each end in a zero byte. The size passed on counts
        // the last of these as well.
        for (const std::string &line : lines) text.append(line).push_back('\0');
        ASSERT_EQ(kt::engine::AddAllEquivalences(instance.get(), text.data(), text.size()), KT_OK);
    }
    // The tests lend the instance their own arrays: tokens, descriptor words, order records. The
    // locals among them are already gone when this runs, so every such pointer and its count is
    // reset before ReleaseEngineInstance gets to see the instance.
    void TearDown() override {
        instance->input.address = {};
        instance->settings.streetDescSearch = {};
        instance->settings.outOfOrder = nullptr;
        instance->settings.outOfOrderCount = 0;
        instance->settings.itemOrder = nullptr;
        instance->settings.itemOrderCount = 0;
        kt::engine::ReleaseEngineInstance(instance.get());
        KernelTest::TearDown();
    }
    void Inputs(const std::vector<std::string> &texts) {
        tokens.reset(new kt::engine::EngineToken[texts.size()]());
        // The trailing parentheses zero the whole array. Since strncpy is held to one byte less
        // than the field, the last byte stays zero and a text that is too long is cut but still
        // terminated.
        for (size_t i = 0; i < texts.size(); ++i) {
            std::strncpy(tokens[i].text, texts[i].c_str(), sizeof tokens[i].text - 1);
            // Must not be zero here: ProcessInterim passes over tokens whose batchBits is 0, as
            // the interim test further down shows.
            tokens[i].batchBits = 0x8;
        }
        instance->input.address.records = tokens.get();
        instance->input.address.count = static_cast<uint32_t>(texts.size());
    }
    // Runs the check without a candidate and throws the suffix list away. Tests that need a
    // candidate, the suffixes or other trailing arguments call CheckAllElements themselves.
    uint32_t Check(const std::vector<MapEntry> &map, uint64_t *info) {
        MatchSuffix suffixes[kt::engine::kMatchSuffixEntries] = {};
        uint32_t suffixCount = 0;
        return kt::engine::CheckAllElements(instance.get(), nullptr, map.data(), static_cast<uint32_t>(map.size()),
                                            suffixes, &suffixCount, info, 0, 0);
    }
};

// The candidate, the map, the suffix list and its count are all null, so the empty map has to be
// answered before any of them is read. The exact comparison of info also shows that the unmapped
// FLAT raises no bit of its own here.
TEST_F(EngineElementChecks, EmptyMapCostsTwentyAndNothingElse) {
    Inputs({"FLAT HIGH"});
    uint64_t info = 0;
    EXPECT_EQ(kt::engine::CheckAllElements(instance.get(), nullptr, nullptr, 0, nullptr, nullptr, &info, 0, 0), 20u);
    EXPECT_EQ(info, kChecksTestEmptyMap);
}

// A gap between two spans costs 30 however many marked words it holds, so FLAT and UNIT together
// still give 30. Text before the first span and text after the last one are charged separately at
// 20 each, which makes 40 in the second case.
TEST_F(EngineElementChecks, UnmappedMarkedWordsCostByPosition) {
    struct Case {
        const char *name;
        std::vector<std::string> input;
        std::vector<MapEntry> map;
        uint32_t deficit;
    };
    const Case cases[] = {
        {"two marked words between two spans cost thirty once",
         {"HIGH FLAT UNIT LEEDS"},
         {ChecksEntry(0, 0, 3, kChecksTestStreet), ChecksEntry(0, 15, 19, kChecksTestPlace)},
         30},
        {"one before the first span and one after the last",
         {"FLAT HIGH LEEDS UNIT"},
         {ChecksEntry(0, 5, 8, kChecksTestStreet), ChecksEntry(0, 10, 14, kChecksTestPlace)},
         40},
        {"unmarked words cost nothing",
         {"HIGH STREET LEEDS"},
         {ChecksEntry(0, 0, 3, kChecksTestStreet), ChecksEntry(0, 12, 16, kChecksTestPlace)},
         0},
        {"marked word in a later token after the last span",
         {"HIGH LEEDS", "FLAT"},
         {ChecksEntry(0, 0, 3, kChecksTestStreet), ChecksEntry(0, 5, 9, kChecksTestPlace)},
         20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Inputs(c.input);
        uint64_t info = 0;
        EXPECT_EQ(Check(c.map, &info), c.deficit);
        // The bit and the cost go together here: set in each case that costs, clear in the one
        // that does not.
        EXPECT_EQ((info & kChecksTestUnmapped) != 0, c.deficit != 0);
    }
}

// FLAT stands before the first span just as in the second case of the table above, where it adds
// 20. With this country and stage only the bit remains, and the exact comparison rules out further
// findings.
TEST_F(EngineElementChecks, AustraliaLateStagesFlagUnmappedTextBeforeTheFirstSpanWithoutCost) {
    instance->settings.country = kt::engine::kCountryAus;
    instance->search.stage = 5;
    Inputs({"FLAT HIGH LEEDS"});
    uint64_t info = 0;
    EXPECT_EQ(Check({ChecksEntry(0, 5, 8, kChecksTestStreet), ChecksEntry(0, 10, 14, kChecksTestPlace)}, &info), 0u);
    EXPECT_EQ(info, kChecksTestUnmapped);
}

// The map holds a street and no place. The finding is reported in both rounds, but it is turned
// into a cost of 10 only when the certified setting is on.
TEST_F(EngineElementChecks, MissingPlaceCostsOnlyWhenCertified) {
    Inputs({"HIGH"});
    for (uint32_t certified : {0u, 1u}) {
        instance->settings.certified = certified;
        uint64_t info = 0;
        EXPECT_EQ(Check({ChecksEntry(0, 0, 3, kChecksTestStreet)}, &info), certified != 0 ? 10u : 0u);
        EXPECT_EQ(info, kChecksTestNoPlace);
    }
}

// The premise span covers only the 12 at positions 2 and 3, so the two characters before it
// decide. In "3B12" they join the number without a blank and contain a digit, which costs 20. In
// "AB12" they hold no digit, and in "3 12" a blank separates them.
TEST_F(EngineElementChecks, DigitsGluedBeforeAPremiseCostTwenty) {
    struct Case {
        const char *text;
        int32_t first;
        uint32_t deficit;
    };
    const Case cases[] = {{"3B12 HIGH LEEDS", 2, 20}, {"AB12 HIGH LEEDS", 2, 0}, {"3 12 HIGH LEEDS", 2, 0}};
    // Every finding with a bit is ignored: only the glued digits cost.
    instance->input.ignore[kt::engine::kIgnoreGeneric] = ~0ull;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Inputs({c.text});
        uint64_t info = 0;
        // All the texts begin with four characters and a blank, so the same street and place spans
        // fit each of them.
        EXPECT_EQ(Check({ChecksEntry(0, c.first, c.first + 1, kChecksTestPremise),
                         ChecksEntry(0, 5, 8, kChecksTestStreet), ChecksEntry(0, 10, 14, kChecksTestPlace)},
                        &info),
                  c.deficit);
    }
}

// A letter counts as a suffix only when it touches the number. "12B" stores B for premise 12,
// while in "12 B" the blank turns the same letter into leftover text, which raises bit 0x2000000
// instead.
TEST_F(EngineElementChecks, LetterAfterAPremiseNumberIsStoredAsItsSuffix) {
    instance->settings.numberAssociation = 2;
    struct Case {
        const char *text;
        int32_t streetFirst;
        uint32_t suffixes;
        bool junk;
    };
    const Case cases[] = {
        {"12B HIGH STREET", 4, 1, false},
        {"12 B HIGH STREET", 5, 0, true},
        {"12 FLAT HIGH STREET", 8, 0, true},
        {"12 HIGH STREET", 3, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Inputs({c.text});
        // Component 7, level 1 and tag 2 are all different, so a stored suffix with two of these
        // fields swapped would fail the comparison below.
        tokens[0].componentNumber = 7;
        MapEntry premise = ChecksEntry(0, 0, 1, kChecksTestPremise);
        premise.level = 1;
        premise.tag = 2;
        // "HIGH STREET" has eleven characters and the end is inclusive, hence the offset of 10.
        const MapEntry map[] = {premise, ChecksEntry(0, c.streetFirst, c.streetFirst + 10, kChecksTestStreet)};
        MatchSuffix suffixes[kt::engine::kMatchSuffixEntries] = {};
        uint32_t suffixCount = 0;
        uint64_t info = 0;
        kt::engine::CheckAllElements(instance.get(), nullptr, map, 2, suffixes, &suffixCount, &info, 1, 0);
        EXPECT_EQ(suffixCount, c.suffixes);
        if (c.suffixes != 0) {
            EXPECT_EQ(suffixes[0].letter, 'B');
            EXPECT_EQ(suffixes[0].premiseNumber, 12u);
            EXPECT_EQ(suffixes[0].level, 1u);
            EXPECT_EQ(suffixes[0].tag, 2u);
            EXPECT_EQ(suffixes[0].component, 7u);
        }
        EXPECT_EQ((info & 0x2000000) != 0, c.junk);
    }
}

// The item order puts the street before the place, while each text has the place first. Such a
// reversal is excused when a configured construct names the same pair and its text stands right
// before the second element.
TEST_F(EngineElementChecks, OddOrderExcusesAConfiguredConstruct) {
    kt::engine::ItemOrderRecord order[] = {{kChecksTestStreet, 0, 0, 0, 0}, {kChecksTestPlace, 0, 0, 0, 0}};
    instance->settings.itemOrder = order;
    instance->settings.itemOrderCount = 2;
    kt::engine::OutOfOrderRecord construct{};
    construct.first = {kChecksTestPlace, 0, 0};
    construct.second = {kChecksTestStreet, 0, 0};
    // The blank belongs to the text. In "LEEDS ON HIGH" the construct fills positions 6 to 8 and
    // so ends directly against HIGH at 9.
    std::strcpy(construct.text, "ON ");
    instance->settings.outOfOrder = &construct;
    instance->settings.outOfOrderCount = 1;
    struct Case {
        const char *name;
        const char *text;
        uint32_t flag;
        int32_t variant;
        bool excused;
    };
    const Case cases[] = {
        {"construct text before the second element", "LEEDS ON HIGH", 0, 0, true},
        {"other text", "LEEDS IN HIGH", 0, 0, false},
        {"flagged construct, variant match", "LEEDS ON HIGH", 1, 1, false},
        {"flagged construct, plain match", "LEEDS ON HIGH", 1, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Inputs({c.text});
        // The instance holds the address of construct, so changing the flag here takes effect in
        // the next call. With the flag set, the excuse is given for variant 0 and refused for
        // variant 1.
        construct.flag = c.flag;
        const MapEntry map[] = {ChecksEntry(0, 0, 4, kChecksTestPlace), ChecksEntry(0, 9, 12, kChecksTestStreet, c.variant)};
        EXPECT_EQ(kt::engine::OddOrder(instance.get(), map, 2, 1), c.excused ? 1u : 0u);
        uint64_t info = 0;
        uint32_t excused = 0;
        // The result counts the faults that remain, the output argument those that were excused.
        // Just one of the two is 1 in each case, and info is touched only by the unexcused one.
        EXPECT_EQ(kt::engine::CheckOrder(instance.get(), map, 2, &info, &excused, 0), c.excused ? 0u : 1u);
        EXPECT_EQ(excused, c.excused ? 1u : 0u);
        EXPECT_EQ(info != 0, !c.excused);
    }
}

// The callback receives no pointer to the test, so it collects its pieces in this global. Clear it
// before each run, or pieces of the previous run are compared too.
std::vector<std::string> gChecksPieces;
// The end is exclusive here, unlike the last position of a MapEntry: 3 and 7 in "12 HIGH" give the
// four characters of HIGH.
uint32_t ChecksRecordPiece(EngineInstance *instance, uint32_t token, int32_t first, int32_t end) {
    gChecksPieces.push_back(std::to_string(token) + ":" +
                            std::string(instance->input.address.records[token].text + first, end - first));
    return 0;
}

TEST_F(EngineElementChecks, ProcessInterimCutsAtTokenBordersAndSkipsTokensWithoutPattern) {
    Inputs({"12 HIGH", "NONE", "", "LEEDS", "LS1"});
    tokens[1].batchBits = 0;
    gChecksPieces.clear();
    // The range runs from character 3 of token 0 up to character 3 of token 3. Token 1 is skipped
    // for its zero batchBits and the empty token 2 yields no piece, which leaves HIGH and the
    // first three letters of LEEDS.
    EXPECT_EQ(kt::engine::ProcessInterim(instance.get(), 0, 3, 3, 3, ChecksRecordPiece, 0), 0u);
    EXPECT_EQ(gChecksPieces, (std::vector<std::string>{"0:HIGH", "3:LEE"}));
    gChecksPieces.clear();
    kt::engine::ProcessInterim(instance.get(), 0, 0, 1, 5, ChecksRecordPiece, 0);
    EXPECT_EQ(gChecksPieces, (std::vector<std::string>{"0:2 HI"}));
    // SGF sets aside a token holding only a premise item of level 1.
    instance->settings.country = kt::engine::kCountrySgf;
    tokens[3].batchBits = 1;
    tokens[3].batchCount = 1;
    tokens[3].batchItems[0] = {0, 1, 0};
    gChecksPieces.clear();
    // End token 9 lies beyond the five tokens, so the walk stops after the last one and hands it
    // over whole.
    kt::engine::ProcessInterim(instance.get(), 3, 9, 0, 0, ChecksRecordPiece, 1);
    EXPECT_EQ(gChecksPieces, (std::vector<std::string>{"4:LS1"}));
}

// The three tests ask for a significant word, for one that is not a street descriptor, and for one
// ahead of the last descriptor. "STREET HIGH" separates the last two: HIGH is no descriptor, but
// nothing stands before STREET, so the third answer is 0.
TEST_F(EngineElementChecks, BeefyTestsFindSignificantWordsAroundStreetDescriptors) {
    char street[] = "STREET";
    char *words[] = {street};
    instance->settings.streetDescSearch = {1, words};
    struct Case {
        const char *text;
        uint32_t beefy, nonDesc, preLast;
    };
    const Case cases[] = {
        {"HIGH", 1, 1, 0},
        {"STREET", 1, 0, 0},
        {"HIGH STREET", 1, 1, 1},
        {"STREET HIGH", 1, 1, 0},
        {"   ", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Inputs({c.text});
        const int32_t end = static_cast<int32_t>(std::strlen(c.text));
        EXPECT_EQ(kt::engine::BeefyInterim(instance.get(), 0, 0, end), c.beefy);
        EXPECT_EQ(kt::engine::BeefyNonStreetDesc(instance.get(), 0, 0, end), c.nonDesc);
        EXPECT_EQ(kt::engine::BeefyPreLastStreetDesc(instance.get(), 0, 0, end), c.preLast);
    }
    tokens[0].lineMark = 1;  // a postcode line is never significant
    EXPECT_EQ(kt::engine::BeefyInterim(instance.get(), 0, 0, 4), 0u);
}

// Both texts raise bit 0x1000000 between street and place, so only the cost tells them apart. The
// first repeats the postcode held by the candidate and is free, the second has text of another
// form and costs 20.
TEST_F(EngineElementChecks, GbrPostcodeBetweenStreetAndPlaceIsFlaggedWithoutCost) {
    instance->settings.country = kt::engine::kCountryGbr;
    kt::test::LLDBuilder builder("GBR");
    builder.Object(4).Level(0, 1).Tag(0, "LS1 4AB");
    kt::test::LLDPtr lld = builder.Build();
    struct Case {
        const char *text;
        uint32_t deficit;
    };
    const Case cases[] = {{"HIGH LS1 4AB LEEDS", 0}, {"HIGH 12 4A LEEDS", 20}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Inputs({c.text});
        // LEEDS is the last word of both texts and has five letters. With 18 characters, the first
        // text gives 13, so the span runs from 13 to 17.
        const int32_t placeFirst = static_cast<int32_t>(std::strlen(c.text)) - 5;
        const MapEntry map[] = {ChecksEntry(0, 0, 3, kChecksTestStreet),
                                ChecksEntry(0, placeFirst, placeFirst + 4, kChecksTestPlace)};
        uint64_t info = 0;
        MatchSuffix suffixes[kt::engine::kMatchSuffixEntries] = {};
        uint32_t suffixCount = 0;
        EXPECT_EQ(kt::engine::CheckAllElements(instance.get(), lld.get(), map, 2, suffixes, &suffixCount, &info, 0, 0),
                  c.deficit);
        EXPECT_EQ(info & 0x1000000, 0x1000000u);
    }
}

// A premise number after an organisation where the item order puts the
// street before the premise: a fault only when the candidate holds a street
// with a main text.
TEST_F(EngineElementChecks, PremiseNeighbourAgainstTheItemOrder) {
    instance->settings.numberAssociation = 1;
    kt::engine::ItemOrderRecord order[] = {{kChecksTestStreet, 0, 0, 0, 0},
                                           {kChecksTestPremise, 0, 0, 0, 0},
                                           {kChecksTestPlace, 0, 0, 0, 0}};
    instance->settings.itemOrder = order;
    instance->settings.itemOrderCount = 3;
    struct Case {
        const char *name;
        const char *street;        // null: the candidate has no street
        uint32_t deficit;
    };
    // The byte 0x05 in front marks an alias text. The escape ends before H because H is not a
    // hexadecimal digit; a street beginning with A to F would need the literal split in two.
    const Case cases[] = {
        {"street held", "HIGH", 20},
        {"no street", nullptr, 0},
        {"street with alias texts only", "\x05HIGH", 0},
    };
    // The text and the map are the same for all cases. Only the candidate built in the loop
    // changes, so a difference in cost can come from nothing else.
    Inputs({"ACME 12 HIGH LEEDS"});
    const MapEntry map[] = {ChecksEntry(0, 0, 3, 2), ChecksEntry(0, 5, 6, kChecksTestPremise),
                            ChecksEntry(0, 8, 11, kChecksTestStreet), ChecksEntry(0, 13, 17, kChecksTestPlace)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::LLDBuilder builder("ORD");
        if (c.street != nullptr) builder.Object(kChecksTestStreet).Level(0, 1).Tag(0, c.street);
        builder.Object(kChecksTestPlace).Level(0, 2).Tag(0, "LEEDS");
        kt::test::LLDPtr lld = builder.Build();
        uint64_t info = 0;
        MatchSuffix suffixes[kt::engine::kMatchSuffixEntries] = {};
        uint32_t suffixCount = 0;
        EXPECT_EQ(kt::engine::CheckAllElements(instance.get(), lld.get(), map, 4, suffixes, &suffixCount, &info, 1, 0),
                  c.deficit);
        // This is the same bit that an empty map raises, although the map has four entries here.
        // The bit alone therefore does not tell the two findings apart.
        EXPECT_EQ((info & kChecksTestEmptyMap) != 0, c.deficit != 0);
    }
}

TEST_F(EngineElementChecks, SuffixListKeepsDistinctEntriesUpToItsSize) {
    MatchSuffix list[kt::engine::kMatchSuffixEntries] = {};
    uint32_t count = 0;
    kt::engine::StorePremNumSuffix(list, &count, 12, 'B', 1, 0, 2);
    kt::engine::StorePremNumSuffix(list, &count, 12, 'b', 1, 0, 2);  // same letter ignoring case
    EXPECT_EQ(count, 1u);
    // The component is part of what makes an entry distinct, so 12B is stored a second time.
    kt::engine::StorePremNumSuffix(list, &count, 12, 'B', 1, 0, 3);  // other component
    EXPECT_EQ(count, 2u);
    // Two entries are held already. Each round must bring a new premise number, because a repeated
    // one would not raise the count and the loop would never end.
    for (uint32_t n = 100; count < kt::engine::kMatchSuffixEntries; ++n)
        kt::engine::StorePremNumSuffix(list, &count, n, 'A', 0, 0, 0);
    kt::engine::StorePremNumSuffix(list, &count, 999, 'Z', 0, 0, 0);  // the 53rd is dropped
    EXPECT_EQ(count, kt::engine::kMatchSuffixEntries);
    EXPECT_NE(list[kt::engine::kMatchSuffixEntries - 1].premiseNumber, 999u);
    // Removal ignores letter case as storing does, so b takes out the entry stored as B with
    // component 2. The one with component 3 then moves to the front.
    kt::engine::RemovePremNumSuffix(list, &count, 12, 'b', 1, 0, 2);
    EXPECT_EQ(count, kt::engine::kMatchSuffixEntries - 1);
    EXPECT_EQ(list[0].component, 3u);  // the rest moved down
    kt::engine::RemovePremNumSuffix(list, &count, 12, 'B', 1, 0, 9);  // none equal
    EXPECT_EQ(count, kt::engine::kMatchSuffixEntries - 1);
}

TEST_F(EngineElementChecks, GrabInterimTakesTheTextEndingAtTheEndPosition) {
    Inputs({"12 HIGH", "LEEDS"});
    struct Case {
        uint32_t startToken, endToken;
        int32_t startChar, endChar;
        const char *text;
    };
    // The result comes from a single token and is never joined across the border. An end at
    // character 0 of token 1 falls back to HIGH in token 0, while an end at 3 gives only LEE. An
    // end before the start in the same token gives an empty text.
    const Case cases[] = {
        {0, 0, 3, 7, "HIGH"}, {0, 0, 3, 0, ""}, {0, 1, 3, 0, "HIGH"}, {0, 1, 3, 3, "LEE"},
    };
    for (const Case &c : cases) {
        // Left uninitialised on purpose of the comparison: the empty case passes only if
        // GrabInterim writes the terminator itself.
        char buffer[16];
        kt::engine::GrabInterim(instance.get(), c.startToken, c.endToken, c.startChar, c.endChar, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text);
    }
    // Room for two characters and the terminator, so HIGH is cut to HI.
    char small[3];
    kt::engine::GrabInterim(instance.get(), 0, 0, 3, 7, small, sizeof small);
    EXPECT_STREQ(small, "HI");
}

}  // namespace
