// The per-candidate rules of the USA, Singapore and Germany: the Singapore
// floor-unit number moved from the unmatched text into the premise, the
// four built-in priority rules over every match value, the USA checks over
// a small written data set (a range standing for the premise number, a
// sub-premise expected near a candidate, the plus-four retention collected
// in search mode 5) and the completion of a partial match with a retained
// plus-four.
// kt-test: own-unit
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"
#include "kt_vrh_lld.h"
#include "support/writers/dictionary_writer.h"
#include "support/engine/engine_store_fixture.h"
#include "support/list_lock_fault.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/engine_country_reply_hooks.h"
#include "verify/engine/engine_country_scan_hooks.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/settings/engine_settings_compare.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/rules/rules_fixed_priority.h"

namespace rules_usa_checks_test {

using kt::engine::EngineInstance;
using kt::engine::MatchRecord;
using kt::engine::PlusFourEntry;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;
using kt::test::TreeWriter;

std::string ElementText(const LLD *lld, uint32_t object, uint32_t level, uint32_t tag) {
    char text[128] = {};
    return FindInData(lld, object, level, tag, KT_VRH_SUBITEM_WHOLE, text, sizeof text, 0) != 0 ? text : "";
}

// ---- Singapore floor-unit number ---------------------------------------------

class SgpFloorUnitTest : public kt::test::LimitedMemoryTest<uint64_t{16} << 20> {
protected:
    void SetUp() override {
        LimitedMemoryTest::SetUp();
        instance_->settings.country = kt::engine::kCountrySgp;
    }
    // A match on ORCHARD RD, with a premise number when one is given.
    void Match(const char *premise) {
        LLDBuilder b("SGP");
        b.Object(KT_OBJ_STREET).Level(0, 10).Tag(0, "ORCHARD RD");
        if (premise != nullptr) b.Object(KT_OBJ_PREMISE).Level(0, 20).Tag(0, premise);
        lld_ = b.Build();
        match_ = MatchRecord{};
        match_.lld = lld_.get();
    }
    std::unique_ptr<EngineInstance> instance_ = std::make_unique<EngineInstance>();
    LLDPtr lld_;
    MatchRecord match_{};
};

TEST_F(SgpFloorUnitTest, LeadingFloorUnitMovesIntoThePremise) {
    struct Case {
        const char *text;
        const char *premise;  // null: no premise object
        const char *textAfter;
        const char *premiseAfter;  // "": no premise number
        uint64_t info;
    };
    const Case cases[] = {
        {"12-34 ORCHARD RD", nullptr, "ORCHARD RD", "#12-34", 0x2},
        {"12/34 ORCHARD RD", nullptr, "ORCHARD RD", "#12-34", 0x2},
        {"12 34 ORCHARD RD", nullptr, "ORCHARD RD", "#12-34", 0x2},
        {"12-34 ORCHARD RD", "5", "ORCHARD RD", "#12-34 5", 0x2},
        {"12/34 ORCHARD RD", "5", "ORCHARD RD", "#12-34 5", 0x2},
        {"12 34 ORCHARD RD", "5", "ORCHARD RD", "#12-34 5", 0x2},
        {"03\t125\tORCHARD", nullptr, "ORCHARD", "#03-125", 0x2},  // tabs are white space
        {"12-34  ORCHARD", nullptr, " ORCHARD", "#12-34", 0x2},    // one white space is taken
        {"12- ORCHARD", nullptr, "12- ORCHARD", "", 0},            // no unit digits
        {"12-34X", nullptr, "12-34X", "", 0},                      // unit not followed by white space
        {"12-34X", "5", "12-34X", "5", 0},
        {"12-34", nullptr, "12-34", "", 0},                        // the text ends after the unit
        {"12A ORCHARD", nullptr, "12A ORCHARD", "", 0},            // no separator after the floor
        {"-34 ORCHARD", nullptr, "-34 ORCHARD", "", 0},            // no floor digits
        {"ORCHARD RD", "5", "ORCHARD RD", "5", 0},
        {"", nullptr, "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" premise " + (c.premise != nullptr ? c.premise : "none"));
        Match(c.premise);
        std::string text = c.text;
        ASSERT_EQ(kt::engine::SgpFloorUnitProcess(instance_.get(), &match_, text), KT_OK);
        EXPECT_EQ(text, c.textAfter);
        EXPECT_EQ(ElementText(lld_.get(), KT_OBJ_PREMISE, 0, 0), c.premiseAfter);
        EXPECT_EQ(match_.countryInfo, c.info);
        EXPECT_EQ(ElementText(lld_.get(), KT_OBJ_STREET, 0, 0), "ORCHARD RD");
    }
}

// A premise that cannot be stored fails with its text and the unmatched
// text keeps the floor-unit number (it is not lost).
TEST_F(SgpFloorUnitTest, PremiseThatCannotBeStoredLeavesTheTextWhole) {
    Match("5");
    std::string text = "12-34 ORCHARD RD";
    const MemUsage base = kt::test::Usage();
    kt::test::SetHeapLimit(base.qwHeapBytes);
    const StatusCode status = kt::engine::SgpFloorUnitProcess(instance_.get(), &match_, text);
    kt::test::SetHeapLimit(base.qwLimit);
    EXPECT_EQ(status, KT_ERR_NO_MEMORY);
    EXPECT_NE(std::string(LowErrorLogGet(0, 0)).find("Couldn't add SGP floor-unit input"), std::string::npos);
    EXPECT_EQ(text, "12-34 ORCHARD RD");
    EXPECT_EQ(ElementText(lld_.get(), KT_OBJ_PREMISE, 0, 0), "5");
    EXPECT_EQ(match_.countryInfo, 0u);
}

// ---- The built-in priority rules ---------------------------------------------

TEST(FixedRuleBytesTest, RulesHoldTheirCompiledBytes) {
    using Bytes = std::array<uint8_t, 12>;
    const struct {
        const char *name;
        const kt::engine::PriorityRule &rule;
        Bytes bytes;
    } cases[] = {
        {"USA premise", kt::engine::kUsaFixedPremiseExact,
         {0x00, 0x00, 0x00, 0xFF, 0x00, 0x67, 0x68, 0x00, 0x00, 0x00, 0xFF, 0x02}},
        {"USA sub-premise", kt::engine::kUsaFixedSubPremiseExact,
         {0x00, 0x01, 0x00, 0xFF, 0x00, 0x67, 0x68, 0x00, 0x01, 0x00, 0xFF, 0x02}},
        {"USA organisation", kt::engine::kUsaFixedOrganisationExact,
         {0x02, 0x00, 0x00, 0xFF, 0x00, 0x67, 0x68, 0x02, 0x00, 0x00, 0xFF, 0x02}},
        {"DEU premise", kt::engine::kDeuFixedPremiseExact,
         {0x00, 0x00, 0x00, 0xFF, 0x01, 0x67, 0x68, 0x00, 0x00, 0x00, 0xFF, 0x02}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.rule.length, 12u);
        Bytes held{};
        std::memcpy(held.data(), c.rule.code, held.size());
        EXPECT_EQ(held, c.bytes);
    }
}

class FixedRuleTest : public kt::test::LimitedMemoryTest<uint64_t{16} << 20> {
protected:
    std::unique_ptr<EngineInstance> instance_ = std::make_unique<EngineInstance>();
};

// Each rule holds for match value 3 only (the alias bits left aside), and
// each check writes its own word.
TEST_F(FixedRuleTest, EachRuleHoldsForAnExactElementOnly) {
    enum Word { kPremise, kSubPremise, kOrganisation, kGerman };
    const struct {
        const char *name;
        uint32_t object, level;
        Word word;
    } rules[] = {
        {"USA premise", KT_OBJ_PREMISE, 0, kPremise},
        {"USA sub-premise", KT_OBJ_PREMISE, 1, kSubPremise},
        {"USA organisation", KT_OBJ_ORGANISATION, 0, kOrganisation},
        {"DEU premise", KT_OBJ_PREMISE, 0, kGerman},
    };
    const struct {
        uint8_t value;
        uint32_t holds;
    } values[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {3 | kt::engine::kValueAlias | kt::engine::kValueSecondAlias, 1}};
    LLDBuilder b("USA");
    b.Object(KT_OBJ_STREET).Level(0, 10).Tag(0, "MAIN ST");
    LLDPtr lld = b.Build();
    for (const auto &rule : rules) {
        for (const auto &v : values) {
            SCOPED_TRACE(std::string(rule.name) + " value " + std::to_string(v.value));
            std::vector<uint8_t> block(kt::engine::kStandardMatchBlockSize, 0);
            block[kt::engine::RuleStandardIndex(rule.object, rule.level, 0, 0)] = v.value;
            MatchRecord record{};
            uint32_t mapCount = 0;
            if (rule.word == kGerman) {
                instance_->settings.country = kt::engine::kCountryDeu;
                ASSERT_EQ(kt::engine::DEUMatchChecks(instance_.get(), lld.get(), &record, block.data(), nullptr,
                                                     &mapCount),
                          KT_OK);
            } else {
                instance_->settings.country = kt::engine::kCountryUsa;
                ASSERT_EQ(kt::engine::USAMatchChecks(instance_.get(), lld.get(), &record, block.data(), nullptr,
                                                     &mapCount, 10),
                          KT_OK);
            }
            const uint32_t words[] = {record.USAPremiseExact, record.USASubPremiseExact, record.USAOrganisationExact,
                                      record.DEUPremiseExact};
            for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(words[w], w == rule.word ? v.holds : 0u) << "word " << w;
        }
    }
}

// ---- USA checks over a written data set --------------------------------------

// root
//   place SPRINGFIELD
//     street MAIN ST (main_)
//       postcode 12345 (zip_)
//         premise 10 (ten_, a leaf)
//         premise 12 (twelve_): premise APT 1 (apt_)
//     street OAK AVE (oak_)
//       postcode 12346 (oakZip_): postcode 0001 (plus-four): premise 5 (five_, a leaf)
class UsaChecksTest : public kt::test::LimitedMemoryTest<uint64_t{64} << 20> {
protected:
    void SetUp() override {
        LimitedMemoryTest::SetUp();
        apt_ = twelve_.Child(KT_OBJ_PREMISE).Tag(0, {"APT", "1"});
        ASSERT_NO_FATAL_FAILURE(kt::test::OpenWrittenEngineStore(instance_.get(), dir_, tree_, dict_));
        ASSERT_EQ(kt::test::PrepareEngineComparisons(instance_.get(), kt::test::kHighStreetEquivalences,
                                                     kt::engine::kCountryUsa),
                  KT_OK);
        ASSERT_NE(List(), nullptr);
        // The level flags the store gives a leaf.
        LLDPtr leaf = StoreRecord(ten_.Position());
        for (uint32_t o = 0; o < leaf->wObjCount; ++o)
            for (uint32_t l = 0; l < leaf->pptObj[o]->wLevelCount; ++l)
                if (leaf->pptObj[o]->pptLevel[l]->dwPos == ten_.Position())
                    leafFlags_ = leaf->pptObj[o]->pptLevel[l]->wAdsFlags;
        ASSERT_NE(leafFlags_, 0u);
    }
    void TearDown() override {
        instance_->scan.context = {};
        kt::engine::ReleaseEngineInstance(instance_.get());
        instance_.reset();
        LimitedMemoryTest::TearDown();
    }

    HLIST &List() { return instance_->compare.plusFourRetention; }
    std::vector<PlusFourEntry> Entries() {
        uint64_t count = 0;
        EXPECT_EQ(KTListEntries(List(), &count), KT_OK);
        std::vector<PlusFourEntry> entries(count);
        for (uint64_t i = 0; i < count; ++i) EXPECT_EQ(KTListGet(List(), i, &entries[i]), KT_OK);
        return entries;
    }
    // The store's record at the position, as the scoring gets it.
    LLDPtr StoreRecord(uint64_t position) {
        LLD *read = nullptr, *copy = nullptr;
        EXPECT_EQ(kt::engine::PositionLLData(instance_->sources.store, nullptr, position), KT_OK);
        EXPECT_EQ(kt::engine::GlueReadLLData(instance_->sources.store, &read, 0), KT_OK);
        EXPECT_EQ(kt::engine::CopyLLData(read, &copy), KT_OK);
        return LLDPtr(copy);
    }
    StatusCode Checks(LLD *lld, uint64_t position, MatchRecord *record) {
        std::vector<uint8_t> block(kt::engine::kStandardMatchBlockSize, 0);
        uint32_t mapCount = 0;
        return kt::engine::USAMatchChecks(instance_.get(), lld, record, block.data(), nullptr, &mapCount, position);
    }
    // A candidate whose range stands for premise number "12" (or the given
    // element), with a plus-four, on MAIN ST in 12345, a leaf at kRangeAt.
    struct Candidate {
        const char *plusFour = "6789";
        const char *premise = "12";
        uint32_t rangeLevel = 0;   // the level of the premise element the range stands for
        bool leaf = true;
        bool street = true;
        const char *subPremise = nullptr;
    };
    static constexpr uint64_t kRangeAt = 0x7000;
    LLDPtr RangeCandidate(const Candidate &c) {
        LLDBuilder b("USA");
        if (c.street) b.Object(KT_OBJ_STREET).Level(0, main_.Position()).Tag(0, "MAIN ST");
        auto postcode = b.Object(KT_OBJ_POSTCODE);
        postcode.Level(0, zip_.Position()).Tag(0, "12345");
        if (c.plusFour != nullptr) postcode.Level(1, kRangeAt - 1).Tag(0, c.plusFour);
        auto range = b.Object(KT_OBJ_RANGE).Level(0, kRangeAt).Flags(c.leaf ? leafFlags_ : 0).Range();
        range.Item().Numeric(2).Step(2).Element(KT_OBJ_PREMISE, c.rangeLevel).Match(c.premise);
        if (c.subPremise != nullptr) b.Object(KT_OBJ_PREMISE).Level(1, kRangeAt + 1).Tag(0, c.subPremise);
        return b.Build();
    }
    // A partial match on MAIN ST in 12345 with the premise number.
    LLDPtr Partial(const char *premise, const char *plusFour = nullptr) {
        LLDBuilder b("USA");
        b.Object(KT_OBJ_STREET).Level(0, main_.Position()).Tag(0, "MAIN ST");
        auto postcode = b.Object(KT_OBJ_POSTCODE);
        postcode.Level(0, zip_.Position()).Tag(0, "12345");
        if (plusFour != nullptr) postcode.Level(1, 0).Tag(0, plusFour);
        if (premise != nullptr) b.Object(KT_OBJ_PREMISE).Level(0, 0).Tag(0, premise);
        return b.Build();
    }

    std::unique_ptr<EngineInstance> instance_ = std::make_unique<EngineInstance>();
    uint32_t leafFlags_ = 0;
    kt::test::TempDir dir_;
    kt::test::DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node city_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"SPRINGFIELD"});
    TreeWriter::Node main_ = city_.Child(KT_OBJ_STREET).Tag(0, {"MAIN", "ST"});
    TreeWriter::Node zip_ = main_.Child(KT_OBJ_POSTCODE).Tag(0, {"12345"});
    TreeWriter::Node ten_ = zip_.Child(KT_OBJ_PREMISE).Tag(0, {"10"});
    TreeWriter::Node twelve_ = zip_.Child(KT_OBJ_PREMISE).Tag(0, {"12"});
    TreeWriter::Node apt_ = twelve_;
    TreeWriter::Node oak_ = city_.Child(KT_OBJ_STREET).Tag(0, {"OAK", "AVE"});
    TreeWriter::Node oakZip_ = oak_.Child(KT_OBJ_POSTCODE).Tag(0, {"12346"});
    TreeWriter::Node five_ = oakZip_.Child(KT_OBJ_POSTCODE).Tag(0, {"0001"}).Child(KT_OBJ_PREMISE).Tag(0, {"5"});
};

// A candidate with a premise number and no sub-premise expects one when
// the data near it (up to a premise or organisation, never above the
// scan's root) holds sub-premises.
TEST_F(UsaChecksTest, SubPremiseExpectedWhereTheDataNearbyHoldsOne) {
    enum Root { kMain, kOak, kNone };
    const struct {
        const char *name;
        TreeWriter::Node &candidate;
        Root root;
        uint32_t expected;
    } cases[] = {
        {"leaf on a street with flats", ten_, kMain, 1},
        {"leaf on a street without flats", five_, kOak, 0},
        {"the same leaf, the walk from the top", five_, kNone, 1},
        {"candidate holds a sub-premise", apt_, kMain, 0},
        {"candidate not a leaf", twelve_, kMain, 0},
        {"candidate without premise number", zip_, kMain, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t roots[] = {main_.Position(), oak_.Position(), 0};
        instance_->scan.context.position = roots[c.root];
        LLDPtr lld = StoreRecord(c.candidate.Position());
        MatchRecord record{};
        ASSERT_EQ(Checks(lld.get(), c.candidate.Position(), &record), KT_OK);
        EXPECT_EQ(record.USASubPremiseExpected, c.expected);
        EXPECT_EQ(record.USARangeHoldsPremise, 0u);
    }
}

// A store that cannot be positioned fails the checks with its status.
TEST_F(UsaChecksTest, FailingSubPremiseSearchIsReturned) {
    LLDPtr lld = StoreRecord(ten_.Position());
    void *store = instance_->sources.store;
    instance_->sources.store = nullptr;
    MatchRecord record{};
    record.USAPremiseExact = 7;
    const StatusCode status = Checks(lld.get(), ten_.Position(), &record);
    instance_->sources.store = store;
    EXPECT_NE(status, KT_OK);
    EXPECT_EQ(record.USASubPremiseExpected, 0u);
    EXPECT_EQ(record.USAPremiseExact, 7u);  // the rules are not evaluated after a failure
}

// In search mode 5 a candidate whose range stands for its premise number
// is collected with its plus-four; anything missing keeps it out.
TEST_F(UsaChecksTest, PlusFourCollectedFromRangeCandidates) {
    struct Case {
        const char *name;
        Candidate candidate;
        uint32_t searchMode;
        uint32_t rangeHolds;
        bool collected;
    };
    const Case cases[] = {
        {"collected", {}, 5, 1, true},
        {"other search mode", {}, 4, 1, false},
        {"no plus-four", {.plusFour = nullptr}, 5, 1, false},
        {"range stands for the sub-premise", {.rangeLevel = 1}, 5, 0, false},
        {"not a leaf", {.leaf = false}, 5, 1, false},
        {"no street", {.street = false}, 5, 1, false},
        {"holds a sub-premise", {.subPremise = "A"}, 5, 1, false},
        {"premise number longer than the key", {.premise = "12345678901234567890"}, 5, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(KTListReset(List()), KT_OK);
        instance_->settings.searchMode = c.searchMode;
        LLDPtr lld = RangeCandidate(c.candidate);
        MatchRecord record{};
        ASSERT_EQ(Checks(lld.get(), kRangeAt, &record), KT_OK);
        EXPECT_EQ(record.USARangeHoldsPremise, c.rangeHolds);
        const std::vector<PlusFourEntry> entries = Entries();
        ASSERT_EQ(entries.size(), c.collected ? 1u : 0u);
        if (!c.collected) continue;
        EXPECT_EQ(entries[0].postcodePosition, zip_.Position());
        EXPECT_EQ(entries[0].streetPosition, main_.Position());
        EXPECT_STREQ(entries[0].premise, "12");
        EXPECT_STREQ(entries[0].plusFour, "6789");
    }
}

// The first entry of a street, postcode and premise number stays; another
// premise number on the same street gets its own entry.
TEST_F(UsaChecksTest, PlusFourCollectedOncePerPremiseNumber) {
    instance_->settings.searchMode = 5;
    const Candidate candidates[] = {{}, {.plusFour = "1111"}, {.premise = "14"}};
    for (const Candidate &c : candidates) {
        LLDPtr lld = RangeCandidate(c);
        MatchRecord record{};
        ASSERT_EQ(Checks(lld.get(), kRangeAt, &record), KT_OK);
    }
    const std::vector<PlusFourEntry> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[0].premise, "12");
    EXPECT_STREQ(entries[0].plusFour, "6789");
    EXPECT_STREQ(entries[1].premise, "14");
}

TEST(PlusFourOrderTest, PositionsThenPremiseNumberDecide) {
    const struct {
        const char *name;
        PlusFourEntry a, b;
        int sign;
    } cases[] = {
        {"postcode first", {1, 9, "12", "1111"}, {2, 1, "10", "0000"}, -1},
        {"positions compare unsigned", {0x80000000, 1, "12", ""}, {1, 1, "12", ""}, 1},
        {"then the street", {1, 2, "10", ""}, {1, 1, "12", ""}, 1},
        {"then the premise number", {1, 1, "12", ""}, {1, 1, "14", ""}, -1},
        {"premise numbers ignore case", {1, 1, "12a", ""}, {1, 1, "12A", ""}, 0},
        {"the plus-four takes no part", {1, 1, "12", "6789"}, {1, 1, "12", ""}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int r = kt::engine::ComparePlusFour(&c.a, &c.b, nullptr);
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
        const int back = kt::engine::ComparePlusFour(&c.b, &c.a, nullptr);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
}

// A partial match takes the plus-four collected for its street, postcode
// and premise number, unless it has one or the data below its position
// gives a unique one.
TEST_F(UsaChecksTest, RetainPlusFourCompletesAPartialMatch) {
    instance_->settings.searchMode = 5;
    {
        LLDPtr collected = RangeCandidate({});
        MatchRecord record{};
        ASSERT_EQ(Checks(collected.get(), kRangeAt, &record), KT_OK);
        ASSERT_EQ(Entries().size(), 1u);
    }
    const struct {
        const char *name;
        const char *premise;
        const char *plusFour;
        TreeWriter::Node &position;
        const char *expected;
    } cases[] = {
        {"collected premise number", "12", nullptr, ten_, "6789"},
        {"other premise number", "14", nullptr, ten_, ""},
        {"no premise number", nullptr, nullptr, ten_, ""},
        {"has a plus-four", "12", "1111", ten_, "1111"},
        {"unique plus-four below the position", "12", nullptr, oakZip_, "0001"},
        {"premise number too long for a key, unique below", "12345678901234567890AB", nullptr, oakZip_, "0001"},
        {"premise number too long for a key, nothing below", "12345678901234567890AB", nullptr, ten_, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LLDPtr lld = Partial(c.premise, c.plusFour);
        ASSERT_EQ(kt::engine::USARetainPlusFour(instance_.get(), lld.get(), c.position.Position()), KT_OK);
        EXPECT_EQ(ElementText(lld.get(), KT_OBJ_POSTCODE, 1, 0), c.expected);
    }
}

TEST_F(UsaChecksTest, RetentionEntryThatCannotBeLockedFails) {
    instance_->settings.searchMode = 5;
    LLDPtr collected = RangeCandidate({});
    MatchRecord record{};
    ASSERT_EQ(Checks(collected.get(), kRangeAt, &record), KT_OK);
    LLDPtr lld = Partial("12");
    {
        kt::test::ListLockFault fault(List(), kt::test::ListLockFault::kEvery,
                                      {kt::engine::ComparePlusFour, KT_OK});
        EXPECT_EQ(kt::engine::USARetainPlusFour(instance_.get(), lld.get(), ten_.Position()), KT_ERR_NO_MEMORY);
    }
    EXPECT_NE(std::string(LowErrorLogGet(0, 0)).find("VOV: Unable to lock plus four retention list"),
              std::string::npos);
    EXPECT_EQ(ElementText(lld.get(), KT_OBJ_POSTCODE, 1, 0), "");
}

}  // namespace rules_usa_checks_test
