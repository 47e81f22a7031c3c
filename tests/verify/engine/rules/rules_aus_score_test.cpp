// Australian scoring and standardisation: the delivery codes of a
// position, the text standardisation and class edit distances, and the
// result scoring of candidates against a tokenised input (delivery-code
// rules, postal delivery rules, one address per stage).
// kt-test: own-unit
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_vrh_rules.h"
#include "support/cdf_fixture.h"
#include "support/datasets/engine_aus_set.h"
#include "support/engine/engine_store_setup.h"
#include "support/memory_fixture.h"
#include "support/datasets/sieve_dataset.h"
#include "support/temp_dir.h"
#include "support/writers/lld_builder.h"
#include "support/datasets/vrc_rules_country.h"
#include "support/engine/vrh_secinfo_fixture.h"
#include "verify/client/init/vrc_rules_compile.h"
#include "verify/engine/equiv/engine_base_table.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/engine_country_stage_hooks.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/scoring/engine_score_data.h"
#include "verify/engine/settings/engine_settings_compare.h"
#include "verify/engine/engine_text.h"
#include "verify/engine/rules/aus/rules_aus_search_state.h"

namespace rules_aus_score_test {

using kt::engine::EngineInstance;
using kt::engine::MapEntry;
using kt::engine::MatchRecord;

// A map entry for a span of an input token matched to an element's item;
// the comparison's results (mode, score, quality, word and item spans) 0.
MapEntry SpanEntry(uint32_t token, int32_t first, int32_t last, uint32_t objectCode, uint32_t level, uint32_t tag,
                   uint32_t instance, uint32_t alias) {
    MapEntry entry{};
    entry.token = token;
    entry.first = first;
    entry.last = last;
    entry.objectCode = objectCode;
    entry.level = level;
    entry.tag = tag;
    entry.instance = instance;
    entry.alias = alias;
    return entry;
}

// ---- Text standardisation and class edit distances -------------------------

// Certified texts go through the class form and are compared by the class
// edit distance; non-certified texts are contracted, then stripped to
// letters and digits by the caller and compared whole.
TEST(AusTextTest, LocalityStandardisationMakesTheTextsAgree) {
    struct Case {
        uint32_t certified;
        const char *data;
        const char *input;
        uint32_t distance;  // certified: class edit distance; else 0 equal, 1 not
    };
    const Case cases[] = {
        {1, "ST KILDA", "ST-KILDA", 0},
        {1, "ST-KILDA", "ST KILDA", 0},
        {1, "O'CONNOR", "O CONNOR", 0},
        {1, "ST KILDA", "ST.KILDA", 0},    // '.' is no class character: read as a separator
        {1, "ST KILDA", "STKILDA", 1},
        {1, "ST  KILDA", "ST - KILDA", 0},  // blanks around punctuation go
        {0, "SAINT KILDA", "ST KILDA", 0},
        {0, "MOUNT-ISA", "MT ISA", 0},
        {0, "PORTSEA", "PTSEA", 1},          // PORT inside a word stays
        {0, "NORTH RYDE", "NTH RYDE", 1},    // NORTH is not contracted
        {0, "KINGS PORT", "KINGS PT", 0},    // every word is looked at
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.data) + " / " + c.input);
        char a[128], b[128];
        std::strcpy(a, c.data);
        std::strcpy(b, c.input);
        kt::engine::StandardiseAUSLocalities(c.certified, a, b);
        if (c.certified != 0) {
            EXPECT_EQ(kt::engine::AUSLocalityED(a, b, kt::engine::kOwnLength, kt::engine::kOwnLength), c.distance);
        } else {
            kt::engine::StripNonAlphaNumerics(a, a);
            kt::engine::StripNonAlphaNumerics(b, b);
            EXPECT_EQ(std::strcmp(a, b) != 0 ? 1u : 0u, c.distance) << a << " / " << b;
        }
    }
}

TEST(AusTextTest, ClassFormsAndContractions) {
    struct Case {
        uint32_t certified;
        bool street;
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {1, false, "ST KILDA", "ST_KILDA"},
        {1, false, "ST - KILDA", "ST-KILDA"},
        {1, false, "A, B", "A_B"},           // other character: '_', blanks after it go
        {1, true, "SMITH & JONES", "SMITH&JONES"},
        {1, true, "SMITH  JONES ", "SMITH_JONES_"},
        {0, false, "SAINT", "ST"},
        {0, false, "SAINTS ROW", "SAINTS ROW"},
        {0, false, "MOUNT PORT", "MT PT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char a[64], b[64] = "";
        std::strcpy(a, c.text);
        if (c.street) {
            kt::engine::StandardiseAUSStreetNames(c.certified, a, b);
        } else {
            kt::engine::StandardiseAUSLocality(c.certified, a);
        }
        EXPECT_STREQ(a, c.expected);
    }
}

TEST(AusTextTest, ExpansionOfOneLocalityAbbreviation) {
    struct Case {
        const char *text;
        size_t size;
        const char *expected;
        uint32_t changed;
    };
    const Case cases[] = {
        {"PT WILLIAMS", 128, "PORT WILLIAMS", 1},
        {"ALICE STH", 128, "ALICE SOUTH", 1},
        {"PT", 128, "PT", 0},
        {"  ", 128, "", 0},
        {" st albans ", 128, "SAINT albans", 1},
        {"MT", 128, "MT", 0},
        {"NTH", 128, "NTH", 0},                // the abbreviation must be shorter than the text less 1
        {"PT WILLIAMS", 8, "PORT WI", 1},      // cut to the buffer
        {"EAST MT", 128, "EAST MOUNT", 1},
        {"STH ST", 128, "STH SAINT", 1},        // table order: ST before STH
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char text[128];
        std::strcpy(text, c.text);
        EXPECT_EQ(kt::engine::ExpandAUSLocPrefixSuffix(text, c.size), c.changed);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(AusTextTest, ClassEditDistances) {
    struct Case {
        bool street;
        const char *a;
        const char *b;
        uint32_t lengthA, lengthB;
        uint32_t expected;
    };
    const std::string longA(200, 'A');
    const std::string longB = std::string(128, 'A') + std::string(72, 'B');
    const uint32_t own = kt::engine::kOwnLength;
    const Case cases[] = {
        {true, "A_B", "A&B", own, own, 0},
        {true, "A&B", "A_B", own, own, 0},
        {true, "A_B", "A-B", own, own, 0},
        {false, "A_B", "A&B", own, own, 1},    // '&' is no locality class character
        {true, "SMITH", "SMYTH", own, own, 1},
        {true, "SMITH", "", own, own, 5},
        {true, "_AB", "A&B", own, own, 2},     // '_' only counts at the same position
        {true, "SMITH", "SMYTH", 2, 2, 0},     // given lengths
        {true, longA.c_str(), longB.c_str(), own, own, 0},  // texts cut to 128 characters
        {true, longA.c_str(), longB.c_str(), 500, 500, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a).substr(0, 12) + " / " + std::string(c.b).substr(0, 12));
        const uint32_t d = c.street ? kt::engine::AUSStreetNameED(c.a, c.b, c.lengthA, c.lengthB)
                                    : kt::engine::AUSLocalityED(c.a, c.b, c.lengthA, c.lengthB);
        EXPECT_EQ(d, c.expected);
    }
    EXPECT_EQ(kt::engine::CharMatch(1, 0, '_', '/'), 1u);
    EXPECT_EQ(kt::engine::CharMatch(1, 0, '(', '_'), 0u);
    EXPECT_EQ(kt::engine::CharMatch(0, 1, '(', '_'), 1u);
    EXPECT_EQ(kt::engine::CharMatch(0, 0, '_', '-'), 0u);
    EXPECT_EQ(kt::engine::CharMatch(0, 0, 'A', 'A'), 1u);
}

TEST(AusTextTest, PremiseDesignatorsAndInputTrim) {
    struct Case {
        uint32_t level, tag, stage;
        const char *data;
        const char *input;
        const char *dataAfter;
        const char *inputAfter;
    };
    const Case cases[] = {
        {3, 0, 0, "FLAT 3", "unit 3", "3", "3"},
        {3, 0, 0, "UNIT FLAT 3", "APARTMENT 3", "FLAT 3", "3"},  // at most once
        {3, 1, 0, "FLAT 3", "FLAT 3", "FLAT 3", "3"},            // input only
        {2, 0, 0, "LEVEL 2", "FLOOR 2", "2", "2"},
        {2, 0, 0, "FLATS", "FLAT", "FLATS", "FLAT"},             // a designator needs its blank
        {0, 0, 0, "12", "#12,", "12", "12"},
        {0, 0, 2, "12", "(12/3)", "12", "12/3"},
        {0, 0, 4, "12", "#12,", "12", "#12,"},                   // no trim after stage 3
        {0, 0, 0, "12", "#,", "12", "#,"},                       // nothing kept: unchanged
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.data) + " / " + c.input);
        char data[64], input[64];
        std::strcpy(data, c.data);
        std::strcpy(input, c.input);
        kt::engine::StandardiseAUSPrems(data, input, c.level, c.tag, c.stage);
        EXPECT_STREQ(data, c.dataAfter);
        EXPECT_STREQ(input, c.inputAfter);
    }
}

// ---- Delivery codes ----------------------------------------------------------

class AusAncillaryTest : public kt::test::KernelTest {};

// Records of five bytes; a range item's matched value chooses the record.
// Records outside the bytes, a step of 0 and a value below the first give
// no code.
TEST_F(AusAncillaryTest, CodeOfTheChosenRecord) {
    const std::string two = std::string("R\0\0\0\0", 5) + std::string("P\0\0\0\0", 5);
    const std::string three = two + std::string("G\0\0\0\0", 5);
    struct Case {
        const char *name;
        std::string bytes;
        bool range;
        bool numeric;
        uint64_t first, step;
        const char *match;
        char expected;  // 0: no code
    };
    const Case cases[] = {
        {"single record", std::string("L\0\0\0\0", 5), false, true, 0, 0, nullptr, 'L'},
        {"first of several", two, false, true, 0, 0, nullptr, 'R'},
        {"zero byte", std::string(5, '\0'), false, true, 0, 0, nullptr, 0},
        {"short bytes", "P", false, true, 0, 0, nullptr, 0},
        {"number index 1", two, true, true, 10, 2, "12", 'P'},
        {"number index 2", three, true, true, 10, 2, "15", 'G'},
        {"single record any index", std::string("R\0\0\0\0", 5), true, true, 10, 1, "90", 'R'},
        {"letter index 2", three, true, false, 'A', 1, "12c", 'G'},
        {"past the bytes", two, true, true, 10, 2, "14", 0},
        {"step 0", two, true, true, 10, 0, "12", 0},
        {"below the first", two, true, true, 10, 1, "8", 0},
        {"letter below the first", two, true, false, 'C', 1, "A", 0},
        {"no matched text", two, true, true, 10, 1, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::LLDBuilder builder("TEST");
        builder.Object(KT_OBJ_PLACE).Level(0, 900).Tag(0, "TOWN").Ancillary(std::string(5, 'L'));  // lower position
        auto level = builder.Object(KT_OBJ_PREMISE).Level(0, 1000).Tag(0, "1").Ancillary(c.bytes);
        if (c.range) {
            auto item = level.Range().Item();
            if (c.numeric) {
                item.Numeric(c.first);
            } else {
                item.Letter(static_cast<char>(c.first));
            }
            item.Step(c.step);
            if (c.match != nullptr) item.Match(c.match);
        }
        auto lld = builder.Build();
        uint32_t r = 7, p = 7, g = 7, l = 7;
        kt::engine::AusAncillaryInfo(lld.get(), &r, &p, &g, &l);
        EXPECT_EQ(r, c.expected == 'R' ? 1u : 0u);
        EXPECT_EQ(p, c.expected == 'P' ? 1u : 0u);
        EXPECT_EQ(g, c.expected == 'G' ? 1u : 0u);
        EXPECT_EQ(l, c.expected == 'L' ? 1u : 0u);
    }
}

// ---- Bordering locality check ------------------------------------------------

class AusBorderTest : public kt::test::KernelTest {};

// At stages 2 and 3 a bordering locality (L23) and bordering postcode (C12)
// must name one place through their parallel alias lists; otherwise the
// mapped ones lose their mapping and their match value.
TEST_F(AusBorderTest, BorderingLocalityAndPostcodeMustAgree) {
    struct Case {
        const char *name;
        uint32_t stage;
        const char *locality;  // L23 text, aliases after byte 5
        const char *postcode;  // C12 text
        int localityAlias;     // -1: not mapped
        int postcodeAlias;
        bool kept;
    };
    const Case cases[] = {
        {"same alias number", 2, "MELBOURNE\x05" "CARLTON", "3000\x05" "3053", 1, 1, true},
        {"other place", 2, "MELBOURNE\x05" "CARLTON", "3000\x05" "3053", 1, 0, false},
        {"equal postcode aliases", 3, "CITY\x05" "CITY", "3000\x05" "3000", 0, 1, true},
        {"parallel alias of the same text", 2, "CARLTON\x05" "CARLTON", "3000\x05" "3053", 0, 1, true},
        {"alias missing", 2, "MELBOURNE", "3000", 0, 3, false},
        {"locality alone", 2, "MELBOURNE", "3000", 0, -1, false},
        {"postcode alone", 3, "MELBOURNE", "3000", -1, 0, false},
        {"not a bordering stage", 1, "MELBOURNE\x05" "CARLTON", "3000\x05" "3053", 1, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto instance = std::make_unique<EngineInstance>();
        instance->settings.country = kt::engine::kCountryAus;
        instance->search.stage = c.stage;
        kt::test::LLDBuilder builder("TEST");
        builder.Object(KT_OBJ_PLACE).Level(1, 800).Tag(2, c.locality);
        builder.Object(KT_OBJ_POSTCODE).Level(0, 700).Tag(1, c.postcode);
        auto lld = builder.Build();
        MapEntry map[3] = {};
        uint32_t count = 0;
        map[count++] = SpanEntry(0, 0, 3, KT_OBJ_STREET, 0, 0, 0, 0);
        if (c.localityAlias >= 0)
            map[count++] = SpanEntry(1, 0, 5, KT_OBJ_PLACE, 1, 2, 0, static_cast<uint32_t>(c.localityAlias));
        if (c.postcodeAlias >= 0)
            map[count++] = SpanEntry(2, 0, 3, KT_OBJ_POSTCODE, 0, 1, 0, static_cast<uint32_t>(c.postcodeAlias));
        std::vector<uint8_t> standard(kt::engine::kMatrixBlockSize, 3);
        MatchRecord record;
        kt::engine::BlankMatch(&record);
        const uint32_t before = count;
        ASSERT_EQ(kt::engine::AUSMatchChecks(instance.get(), lld.get(), &record, standard.data(), map, &count), KT_OK);
        EXPECT_EQ(count, c.kept ? before : 1u);
        EXPECT_EQ(map[0].objectCode, static_cast<uint32_t>(KT_OBJ_STREET));
        const auto value = [&](uint32_t o, uint32_t l, uint32_t t) {
            return standard[kt::engine::RuleStandardIndex(o, l, t, 0)];
        };
        EXPECT_EQ(value(KT_OBJ_PLACE, 1, 2), c.kept || c.localityAlias < 0 ? 3 : 1);
        EXPECT_EQ(value(KT_OBJ_POSTCODE, 0, 1), c.kept || c.postcodeAlias < 0 ? 3 : 1);
        kt::engine::ReleaseEngineInstance(instance.get());
    }
}

// ---- Street tie-break ---------------------------------------------------------

class AusTieBreakTest : public kt::test::KernelTest {
protected:
    void TearDown() override {
        instance_->input.address = {};
        kt::engine::ReleaseEngineInstance(instance_.get());
        KernelTest::TearDown();
    }
    // One step match of street HIGH ROAD at postcode 3000 in locality
    // CARLTON; the values of the street name, street type, locality and
    // state 1 are given (3 exact, 2 close, 1 no match).
    void Step(uint8_t name, uint8_t type, uint8_t locality, uint8_t state1) {
        kt::test::LLDBuilder builder("TEST");
        builder.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH\x11ROAD");
        builder.Object(KT_OBJ_POSTCODE).Level(0, 400).Tag(0, "3000");
        builder.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "VIC");
        builder.Object(KT_OBJ_PLACE).Level(1, 200).Tag(0, "CARLTON");
        auto lld = builder.Build();
        std::vector<uint8_t> standard(kt::engine::kMatrixBlockSize, 0);
        const auto set = [&](uint32_t o, uint32_t l, uint32_t t, uint32_t i, uint8_t v) {
            standard[kt::engine::RuleStandardIndex(o, l, t, i)] = v;
        };
        set(KT_OBJ_STREET, 0, 0, 0, name);
        set(KT_OBJ_STREET, 0, 0, 1, type);
        set(KT_OBJ_POSTCODE, 0, 0, 0, 3);
        set(KT_OBJ_PLACE, 1, 0, 0, locality);
        set(KT_OBJ_PLACE, 0, 0, 0, state1);
        // Input "HIGH ROAD" / "CARLTON NTH VIC": the street's two words and the state mapped.
        MapEntry map[3] = {};
        map[0] = SpanEntry(0, 0, 3, KT_OBJ_STREET, 0, 0, 0, 0);
        map[1] = SpanEntry(0, 5, 8, KT_OBJ_STREET, 0, 0, 1, 0);
        map[2] = SpanEntry(1, 12, 14, KT_OBJ_PLACE, 0, 0, 0, 0);
        ASSERT_EQ(kt::engine::AUSTieBreakProcess(instance_.get(), &state_, 1, standard.data(), lld.get(), map, 3),
                  KT_OK);
    }
    void SetUp() override {
        KernelTest::SetUp();
        instance_->settings.country = kt::engine::kCountryAus;
        instance_->settings.certified = 1;
        instance_->search.stage = 4;
        std::strcpy(tokens_[0].text, "HIGH ROAD");
        std::strcpy(tokens_[1].text, "CARLTON NTH VIC");
        instance_->input.address.records = tokens_.get();
        instance_->input.address.count = 2;
    }
    std::unique_ptr<EngineInstance> instance_ = std::make_unique<EngineInstance>();
    std::unique_ptr<kt::engine::EngineToken[]> tokens_{new kt::engine::EngineToken[2]()};
    kt::engine::AUSTieBreakState state_{};
};

TEST_F(AusTieBreakTest, ExactStreetInTheInputLocality) {
    Step(3, 3, 3, 3);
    EXPECT_EQ(state_.ExactStreetSeen, 1u);
    EXPECT_EQ(state_.RivalFound, 0u);
    EXPECT_STREQ(state_.Locality, "CARLTON");  // the data's locality
    EXPECT_STREQ(state_.Postcode, "3000");
}

// An exact street in another locality, then a close street in the input
// locality: a rival; the first leaves its street and the input locality.
TEST_F(AusTieBreakTest, StreetInAnotherLocalityAndACloseOneMakeARival) {
    Step(3, 3, 1, 3);
    EXPECT_EQ(state_.OtherLocalitySeen, 1u);
    EXPECT_EQ(state_.RivalFound, 0u);
    EXPECT_STREQ(state_.StreetName, "HIGH");
    EXPECT_STREQ(state_.StreetType, "ROAD");
    EXPECT_STREQ(state_.StreetThird, "");
    EXPECT_STREQ(state_.Locality, "CARLTON NTH");  // the input before the state
    Step(2, 3, 3, 3);
    EXPECT_EQ(state_.CloseStreetSeen, 1u);
    EXPECT_EQ(state_.RivalFound, 1u);
}

// ---- Drill-down result acceptability -----------------------------------------

class AusSieveTest : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        kt::test::SieveDataSet set(dir_.path());
        set_ = kt::test::WriteEngineAusSet(set);
        ASSERT_EQ(set_.status, KT_OK);
        ASSERT_EQ(kt::test::OpenEngineDataSet(engine_.get(), dir_), KT_OK);
        engine_->settings.country = kt::engine::kCountryAus;
    }
    void TearDown() override {
        engine_->matrix.stageDontScore.items = nullptr;  // the test's array
        kt::engine::ReleaseEngineInstance(engine_.get());
        engine_.reset();
        MemoryTest::TearDown();
    }
    kt::test::TempDir dir_;
    kt::test::EngineAusSet set_;
    std::unique_ptr<EngineInstance> engine_ = std::make_unique<EngineInstance>();
};

// The key must be a whole alias of a tag of the object that is not
// excluded; under the street alias use, the street's main text must (main
// text only) or must not (aliases only) be alike the input or, with flag
// 0x40000, a rest of the input after a number.
TEST_F(AusSieveTest, KeyAndStreetAliasUseDecide) {
    constexpr uint64_t kStreets = uint64_t{1} << KT_OBJ_STREET;
    struct Case {
        const char *name;
        const char *key;
        uint32_t object;
        bool excludePlace;
        uint32_t mode;
        uint32_t flags;
        const char *input;
        uint32_t acceptable;
    };
    const Case cases[] = {
        {"whole alias", "ST KILDA", KT_OBJ_PLACE, false, 0, 0, "", 1},
        {"postcode", "3182", KT_OBJ_POSTCODE, false, 0, 0, "", 1},
        {"part of a text", "ST", KT_OBJ_PLACE, false, 0, 0, "", 0},
        {"other object", "ST KILDA", KT_OBJ_POSTCODE, false, 0, 0, "", 0},
        {"excluded element", "ST KILDA", KT_OBJ_PLACE, true, 0, 0, "", 0},
        {"main only, alike", "ST KILDA", KT_OBJ_PLACE, false, 2, 0, "GREY STREET ST KILDA", 1},
        {"main only, number first", "ST KILDA", KT_OBJ_PLACE, false, 2, 0, "12 GREY STREET", 0},
        {"main only, rest alike", "ST KILDA", KT_OBJ_PLACE, false, 2, 0x40000, "12 GREY STREET", 1},
        {"main only, number ends", "ST KILDA", KT_OBJ_PLACE, false, 2, 0x40000, "X 12", 0},
        {"main only, other street", "ST KILDA", KT_OBJ_PLACE, false, 2, 0x40000, "12 FITZROY STREET", 0},
        {"aliases only, alike", "ST KILDA", KT_OBJ_PLACE, false, 1, 0, "GREY STREET", 0},
        {"aliases only, not alike", "ST KILDA", KT_OBJ_PLACE, false, 1, 0, "FITZROY STREET", 1},
    };
    OLT excluded[1] = {OLT{KT_OBJ_PLACE, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine_->aliasMode = c.mode;
        engine_->aliasModeMask = c.mode != 0 ? kStreets : 0;
        engine_->matrix.stageDontScore.items = excluded;
        engine_->matrix.stageDontScore.count = c.excludePlace ? 1 : 0;
        uint32_t acceptable = 7;
        ASSERT_EQ(kt::engine::AusAcceptableSieveMatch(engine_.get(), set_.grey, c.flags, c.key, c.input, c.object,
                                                      &acceptable),
                  KT_OK);
        EXPECT_EQ(acceptable, c.acceptable);
    }
}

// ---- Result scoring -------------------------------------------------------------

constexpr uint32_t kTokens = 4;
constexpr uint32_t kMapSize = 16;
constexpr uint64_t kPremiseBit = uint64_t{1} << KT_OBJ_PREMISE;
constexpr uint64_t kPostcodeBit = uint64_t{1} << KT_OBJ_POSTCODE;
constexpr uint64_t kStreetBit = uint64_t{1} << KT_OBJ_STREET;
constexpr uint64_t kPoBoxBit = uint64_t{1} << KT_OBJ_POBOX;

class AusScoreTest : public kt::test::CountryDataTest {
protected:
    void SetUp() override {
        CountryDataTest::SetUp();
        cdf_ = std::make_unique<kt::test::IniText>(kt::test::kVrcRuleCountryText);
        ASSERT_TRUE(cdf_->ok());
        country_ = CreateLoaded(*cdf_, kt::test::kVrcRuleCountryId);
        ASSERT_NE(country_, nullptr);
        instance->settings.country = kt::engine::kCountryAus;
        instance->settings.maxMapEntries = kMapSize;
        std::strcpy(instance->settings.baseRangeChars, "-");
        const std::string text = std::string("ROAD,RD") + '\0';
        ASSERT_EQ(kt::engine::AddAllEquivalences(instance.get(), text.data(), text.size()), KT_OK);
        ASSERT_EQ(kt::engine::CreateReuseEquivStore(&instance->equiv.reuse), KT_OK);
        ASSERT_EQ(kt::engine::CreateCompareWorkLists(instance.get()), KT_OK);
        lists_ = std::make_unique<kt::test::SecInfoListsHolder>();
        ASSERT_EQ(kt::test::AddSampleSecInfoDefinitions(*lists_), KT_OK);
        instance->words.secInfoFull = lists_->full();
        instance->words.secInfoComplete = lists_->complete();
        instance->input.address.records = tokens.get();
        SetStopAt("S11M");
    }
    void TearDown() override {
        for (uint32_t i = 0; i < kTokens; ++i) kt::engine::DeleteTokenList(&tokens[i], 1);
        instance->input.address = {};
        instance->words.secInfoFull = nullptr;  // the holder owns the lists
        instance->words.secInfoComplete = nullptr;
        kt::engine::ReleaseEngineInstance(instance.get());
        lists_.reset();
        cdf_.reset();
        CountryDataTest::TearDown();
    }
    void Input(uint32_t index, const char *text, OLT element, uint64_t bits) {
        kt::engine::EngineToken &t = tokens[index];
        std::strncpy(t.text, text, sizeof t.text - 1);
        t.batchItems[t.batchCount++] = element;
        t.batchBits = bits;
        ASSERT_EQ(kt::engine::CreateBaseTable(instance.get(), &t, index), KT_OK);
        instance->input.address.count = std::max(instance->input.address.count, index + 1);
    }
    void SetStopAt(const char *text) {
        kt::vrc::CompiledRule compiled;
        ASSERT_EQ(kt::vrc::CompilePriorityRule(country_, text, compiled), KT_OK) << text;
        kt::engine::PriorityRule rule{};
        ASSERT_EQ(kt::engine::CopyPriorityRule(&rule, compiled.code.data(), compiled.length, "stop"), KT_OK);
        auto &stage = instance->settings.stages.stages[instance->search.stage];
        stage.stopAt = rule.code;
        stage.stopAtLength = static_cast<uint16_t>(rule.length);
    }
    void SetCode(kt::engine::RuleSlot slot, const uint8_t *code, size_t length) {
        kt::engine::FreePriorityRule(&instance->settings.rules[slot]);
        ASSERT_EQ(kt::engine::CopyPriorityRule(&instance->settings.rules[slot], code, length, "rule"), KT_OK);
    }
    // A street candidate with the delivery code of its street level (none:
    // no ancillary bytes) and, optionally, PO box texts.
    kt::test::LLDPtr Street(uint64_t position, char code = 0, const char *box0 = nullptr,
                            const char *box1 = nullptr) {
        kt::test::LLDBuilder builder("TEST");
        auto street = builder.Object(KT_OBJ_STREET).Level(0, position).Tag(0, "HIGH ROAD");
        if (code != 0) street.Ancillary(std::string(1, code) + std::string(4, '\0'));
        if (box0 != nullptr || box1 != nullptr) {
            auto box = builder.Object(KT_OBJ_POBOX).Level(0, position - 10);
            if (box0 != nullptr) box.Tag(0, box0);
            if (box1 != nullptr) box.Tag(1, box1);
        }
        return builder.Build();
    }
    StatusCode Score(LLD *lld, int32_t streetAmbiguity = 0) {
        mapCount = 0;
        uint32_t ambiguous = 0;
        return kt::engine::AusScoreResult(instance.get(), map, &mapCount, kt::engine::kNoStepObject, &ambiguous, lld,
                                          700, streetAmbiguity);
    }
    MatchRecord &Best() { return instance->matches.best; }
    uint64_t BestPosition() {
        return Best().lld != nullptr ? Best().lld->pptObj[0]->pptLevel[0]->dwPos : 0;
    }

    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();
    std::unique_ptr<kt::engine::EngineToken[]> tokens{new kt::engine::EngineToken[kTokens]()};
    MapEntry map[kMapSize] = {};
    uint32_t mapCount = 0;
    std::unique_ptr<kt::test::IniText> cdf_;
    CountryData *country_ = nullptr;
    std::unique_ptr<kt::test::SecInfoListsHolder> lists_;
};

TEST_F(AusScoreTest, PlainCandidateIsStoredWithItsStreetAmbiguity) {
    Input(0, "HIGH ROAD", OLT{KT_OBJ_STREET, 0, 0}, kStreetBit);
    auto lld = Street(500);
    ASSERT_EQ(Score(lld.get(), 7), KT_OK);
    EXPECT_EQ(BestPosition(), 500u);
    EXPECT_EQ(Best().confidence, 9u);
    EXPECT_EQ(instance->search.resultsScored, 1u);
    EXPECT_EQ(instance->search.stopAtLatch, 1u);
    ASSERT_NE(kt::engine::AusStateOf(instance.get()), nullptr);
    EXPECT_EQ(kt::engine::AusStateOf(instance.get())->bestStreetAmbiguous, 7u);
}

// A phantom primary point is neither stored nor counted.
TEST_F(AusScoreTest, PhantomPrimaryPointIsNotStoredNorCounted) {
    Input(0, "HIGH ROAD", OLT{KT_OBJ_STREET, 0, 0}, kStreetBit);
    auto lld = Street(500, 'P');
    ASSERT_EQ(Score(lld.get()), KT_OK);
    EXPECT_EQ(Best().lld, nullptr);
    EXPECT_EQ(instance->search.resultsScored, 0u);
    EXPECT_EQ(instance->search.stopAtLatch, 0u);
}

// A primary point with secondary addresses is refused when a designator
// with its number, or a lone number, stands before the match on a premise
// token; other text, or a token that may be a postcode, does not refuse it.
TEST_F(AusScoreTest, PrimaryPointWithUnmatchedSecondaryInformation) {
    struct Case {
        const char *before;
        uint64_t bits;
        bool refused;
    };
    const Case cases[] = {
        {"FLAT 3", kPremiseBit, true},
        {"LEVEL 2", kPremiseBit, true},
        {"3", kPremiseBit, true},
        {"JOHNSON", kPremiseBit, false},
        {"FLAT 3", kPremiseBit | kPostcodeBit, false},
        {"FLAT 3", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        SCOPED_TRACE(c.bits);
        for (uint32_t i = 0; i < kTokens; ++i) kt::engine::DeleteTokenList(&tokens[i], 1);
        for (uint32_t i = 0; i < kTokens; ++i) tokens[i] = kt::engine::EngineToken{};
        instance->input.address.count = 0;
        kt::engine::ResetMatch(&Best());
        instance->search.resultsScored = 0;
        Input(0, c.before, OLT{KT_OBJ_PREMISE, 0, 0}, c.bits);
        Input(1, "HIGH ROAD", OLT{KT_OBJ_STREET, 0, 0}, kStreetBit);
        auto lld = Street(500, 'R');
        ASSERT_EQ(Score(lld.get()), KT_OK);
        EXPECT_EQ(Best().lld == nullptr, c.refused);
        EXPECT_EQ(instance->search.resultsScored, c.refused ? 0u : 1u);
    }
}

// With one postal delivery type, a PO box match is refused when the
// built-in rule of that type holds; several types refuse unless the
// caller ignores the country bit; a type of 2 or above refuses nothing.
TEST_F(AusScoreTest, PostalDeliveryRules) {
    Input(0, "HIGH ROAD", OLT{KT_OBJ_STREET, 0, 0}, kStreetBit);
    Input(1, "PO BOX", OLT{KT_OBJ_POBOX, 0, 0}, kPoBoxBit);
    Input(2, "12", OLT{KT_OBJ_POBOX, 0, 1}, kPoBoxBit);
    const uint8_t poBoxMatch[] = {KT_OBJ_POBOX, 0, KT_VRH_RULE_NONE, KT_VRH_RULE_NONE, 0};  // B1 any tag M
    SetCode(kt::engine::kRulePoBoxCheck, poBoxMatch, sizeof poBoxMatch);
    constexpr uint64_t kCountryBit = 0x40000000;
    struct Case {
        uint32_t types;
        const char *box0;
        const char *box1;
        bool ignored;
        bool stored;
    };
    const Case cases[] = {
        {0x1, "PO BOX", nullptr, false, false},  // B11 matched
        {0x1, nullptr, "12", false, true},       // only B12 matched
        {0x2, nullptr, "12", false, false},
        {0x4, "PO BOX", "12", false, true},      // type 2 alone
        {0x3, "PO BOX", nullptr, false, false},
        {0x3, "PO BOX", nullptr, true, true},
        {0x0, "PO BOX", "12", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.types);
        SCOPED_TRACE(c.ignored);
        kt::engine::ResetMatch(&Best());
        instance->input.poBoxFormatMask = c.types;
        instance->input.ignore[kt::engine::kIgnoreCountry] = c.ignored ? kCountryBit : 0;
        auto lld = Street(500, 0, c.box0, c.box1);
        ASSERT_EQ(Score(lld.get()), KT_OK);
        EXPECT_EQ(Best().lld != nullptr, c.stored);
        if (c.stored) {
            EXPECT_EQ(Best().poBoxFlag, 1u);
        }
        if (c.stored && c.types == 0x3) {
            EXPECT_NE(Best().countryInfo & kCountryBit, 0u);
        }
    }
}

// A stage without a StopAt rule stores nothing.
TEST_F(AusScoreTest, NoStopAtRuleNoStore) {
    Input(0, "HIGH ROAD", OLT{KT_OBJ_STREET, 0, 0}, kStreetBit);
    instance->search.stage = 1;
    auto lld = Street(500);
    ASSERT_EQ(Score(lld.get()), KT_OK);
    EXPECT_EQ(Best().lld, nullptr);
    EXPECT_EQ(instance->search.resultsScored, 1u);
}

// The second acceptable candidate of a stage stops the stage as
// ambiguous; the first stays stored and the StopAt latch is cleared.
TEST_F(AusScoreTest, SecondAcceptableCandidateMakesTheStageAmbiguous) {
    Input(0, "HIGH ROAD", OLT{KT_OBJ_STREET, 0, 0}, kStreetBit);
    auto first = Street(500);
    auto second = Street(600);
    ASSERT_EQ(Score(first.get()), KT_OK);
    ASSERT_EQ(BestPosition(), 500u);
    EXPECT_EQ(instance->scan.stop, 0u);
    ASSERT_EQ(Score(second.get()), KT_OK);
    EXPECT_EQ(instance->scan.stop, 1u);
    EXPECT_EQ(instance->search.stopAtLatch, 0u);
    EXPECT_EQ(BestPosition(), 500u);
    EXPECT_EQ(instance->search.resultsScored, 2u);
}

}  // namespace rules_aus_score_test
