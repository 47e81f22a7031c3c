// Suppression sets: the choice of a candidate's set, the rules and the
// Overlay value evaluated on the set's best candidate (sets with and
// without their .sdp file, written here by the Overlay fixture writers),
// the result data of "gbrmps" and "gbrmor", the suppression part of the
// reply, file names the data set does not declare, and the rule limit of
// the initialise request.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kt_dataset.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_engine.h"
#include "kt_string.h"
#include "kt_vrh_rules.h"
#include "support/writers/bit_writer.h"
#include "support/cdf_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"
#include "support/writers/ovd_gen_block_writer.h"
#include "support/writers/ovd_names_block_writer.h"
#include "support/writers/ovd_writer.h"
#include "support/temp_dir.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/engine_seams.h"
#include "verify/engine/reply/engine_suppression.h"

namespace engine_suppression_test {

using kt::engine::EngineInstance;
using kt::engine::SuppressionResult;
using Bytes = std::vector<uint8_t>;

constexpr const char *kSupprDate = "01/02/2024";
// The level flags of a leaf of an additional data set with Overlay data.
constexpr uint32_t kSupprOverlayLeaf = KT_LLD_FLAG_ADS_LEAF | 0x4;

// Rule code of one term over the street (3, 0, 0, 0): "absent" holds on a
// candidate whose block is all 0, "exact" does not.
Bytes SupprRule(bool holds) { return {3, 0, 0, 0, holds ? uint8_t{5} : uint8_t{1}}; }

struct SupprSetSpec {
    std::string code;
    std::string file;
    uint32_t overlayItem = 0;
    std::vector<bool> rules;  // whether each rule holds
};

struct SupprInstanceReleaser {
    void operator()(EngineInstance *instance) const {
        kt::engine::ReleaseEngineInstance(instance);
        delete instance;
    }
};
using SupprInstancePtr = std::unique_ptr<EngineInstance, SupprInstanceReleaser>;

// Two persons at position 1 of a "NAMES" file; a number at position 1 of a
// "GEN-" file.
void WriteNamesFile(const std::string &path, const std::string &identity) {
    kt::test::NamesStringArea strings;
    const uint32_t smith = strings.Add("SMITH"), john = strings.Add("JOHN"), ann = strings.Add("ANN");
    kt::test::NamesBlockSpec spec;
    spec.frequent = {smith};
    kt::test::BitWriter tree;
    using Ref = kt::test::NamesRefSpec;
    kt::test::PutNamesList(tree, {{std::nullopt, {{Ref::Frequent(0), {{Ref::Direct(john), -1}, {Ref::Direct(ann), -1}}}}}},
                           16);
    spec.tree = tree.Bytes();
    spec.strings = strings.Bytes();
    kt::test::OvdWriter writer;
    writer.LongHeader(2, 0, identity);
    writer.SetCode("NAMES-SUPPR", "Persons");
    writer.SetTables({{"0", 0, 0}, {"1", 3, 1}}, {{"0", 16, 0}, {"10", 0, kt::test::kOvdEmpty}, {"11", 0, kt::test::kOvdLink}});
    kt::test::OvdRecord root = writer.NewRecord();
    root.Empty(1).Data(1, kt::test::OvdBits(0, 32));
    writer.SetRoot(root);
    writer.SetRawPluginBlock([spec](uint32_t at) { return kt::test::NamesBlock(spec, at); });
    ASSERT_EQ(writer.Write(path, kSupprDate), KT_OK);
}

void WriteNumberFile(const std::string &path, const std::string &identity, uint64_t number) {
    kt::test::GenLangSpec lang{"ENG", "Values", {{"T0", {{"VALUE", 10, {}}}}}};
    const Bytes block = kt::test::GenBlock(kt::test::GenProgramWriter().Number(0).End().Bytes(), {lang});
    kt::test::GenRecordWriter record;
    record.Number(number);
    std::string bits;
    for (uint64_t i = 0; i < record.BitCount(); ++i) bits += (record.Bytes()[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    kt::test::OvdWriter writer;
    writer.LongHeader(2, 0, identity);
    writer.SetCode("GEN-SUPPR", "Values");
    writer.SetTables({{"0", 0, 0}, {"1", 3, 1}}, {{"0", 16, 0}, {"10", 0, kt::test::kOvdEmpty}, {"11", 0, kt::test::kOvdLink}});
    kt::test::OvdRecord root = writer.NewRecord();
    root.Empty(1).Data(1, bits);
    writer.SetRoot(root);
    writer.SetPluginBlock(block);
    ASSERT_EQ(writer.Write(path, kSupprDate), KT_OK);
}

// The library runs with the plain allocator, whose heap limit the cache's
// failure test sets.
class SuppressionTest : public kt::test::MemoryTest {
protected:
    void SetUp() override {
        BeginWith("Plain");
        ASSERT_TRUE(dir_.ok());
        dataSet_ = _DataSetCreate(0);
        ASSERT_NE(dataSet_, nullptr);
        instance_.reset(new EngineInstance());
        block_.assign(kt::engine::kStandardMatchBlockSize, 0);
    }
    void TearDown() override {
        instance_.reset();
        KTDataSetDelete(dataSet_);
        MemoryTest::TearDown();
    }

    // Gives the instance the sets (owned by it, as the initialise request
    // leaves them) and the data set's declared file names.
    void UseSets(const std::vector<SupprSetSpec> &specs, const char *declared = "") {
        instance_.reset(new EngineInstance());
        kt::engine::EngineSettings &settings = instance_->settings;
        std::strcpy(settings.countryCode, "GBR");
        KTStrCpyMax(instance_->dataDirectory, dir_.path().c_str(), sizeof instance_->dataDirectory);
        KTStrCpyMax(instance_->declaredSets, declared, sizeof instance_->declaredSets);
        const size_t count = specs.size();
        settings.suppressionSets = static_cast<kt::engine::SuppressionSetInfo *>(
            _AllocFixed(KT_ALLOC_ZERO, count * sizeof(kt::engine::SuppressionSetInfo)));
        settings.suppressionResults =
            static_cast<SuppressionResult *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(SuppressionResult)));
        ASSERT_NE(settings.suppressionSets, nullptr);
        ASSERT_NE(settings.suppressionResults, nullptr);
        settings.suppressionCount = static_cast<uint32_t>(count);
        for (size_t i = 0; i < count; ++i) {
            kt::engine::SuppressionSetInfo &set = settings.suppressionSets[i];
            settings.suppressionResults[i].set = &set;
            KTStrCpyMax(set.code, specs[i].code.c_str(), sizeof set.code);
            KTStrCpyMax(set.subsetFile, specs[i].file.c_str(), sizeof set.subsetFile);
            set.overlayItem = specs[i].overlayItem;
            set.ruleCount = static_cast<uint32_t>(specs[i].rules.size());
            set.rules = static_cast<kt::engine::PriorityRule *>(
                _AllocFixed(KT_ALLOC_ZERO, (set.ruleCount + 1) * sizeof(kt::engine::PriorityRule)));
            ASSERT_NE(set.rules, nullptr);
            for (uint32_t r = 0; r < set.ruleCount; ++r) {
                const Bytes code = SupprRule(specs[i].rules[r]);
                set.rules[r].length = static_cast<uint32_t>(code.size());
                set.rules[r].code = static_cast<uint8_t *>(KTStoreFixed(code.data(), code.size()));
            }
        }
    }

    // A candidate of the set's data: one street level at the position.
    static kt::test::LLDPtr Candidate(const char *dataId, uint64_t position, uint32_t flags) {
        kt::test::LLDBuilder b(dataId);
        b.Object(KT_OBJ_STREET).Level(0, position).Tag(0, "HIGH").Flags(flags);
        return b.Build();
    }

    // Scores the candidate against its set as the result scoring does once
    // it has become the set's best: the set's cache emptied, the rules and
    // the Overlay value evaluated, the candidate kept as the best.
    StatusCode Evaluate(SuppressionResult *result, kt::test::LLDPtr candidate) {
        kt::engine::InitSupprMatching(result);
        uint64_t info = 0;
        const StatusCode status =
            kt::engine::EvaluateSuppression(instance_.get(), block_.data(), result, candidate.get(), nullptr, 0, &info);
        kt::engine::ResetMatch(&result->best);
        result->best.lld = candidate.release();
        return status;
    }

    // The result data as "object/level/tag text" per tag; "none" without.
    static std::vector<std::string> Items(const LLD *lld) {
        if (lld == nullptr) return {"none"};
        std::vector<std::string> items;
        for (uint32_t o = 0; o < lld->wObjCount; ++o) {
            const LLDObject *object = lld->pptObj[o];
            for (uint32_t l = 0; l < object->wLevelCount; ++l) {
                const LLDLevel *level = object->pptLevel[l];
                for (uint32_t t = 0; t < level->wTagCount; ++t) {
                    items.push_back(std::to_string(object->wObjectCode) + "/" + std::to_string(level->wLevelNum) +
                                    "/" + std::to_string(level->ptTag[t].wTagNum) + " " + level->ptTag[t].sTagData);
                }
            }
        }
        return items;
    }

    static Bytes Packed(const LLD *lld) {
        uint8_t *block = nullptr;
        uint64_t used = 0;
        EXPECT_EQ(PackLLDToString(&block, 0, &used, lld, 0), KT_OK);
        Bytes bytes(block, block + used);
        KTFreeFixed(block);
        return bytes;
    }
    static void PutU16(Bytes &bytes, uint32_t value) {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    Bytes Reply() const { return Bytes(instance_->reply.data, instance_->reply.data + instance_->reply.used); }

    kt::test::TempDir dir_;
    DataSetRecord *dataSet_ = nullptr;
    SupprInstancePtr instance_;
    Bytes block_;
};

TEST_F(SuppressionTest, ACandidateBelongsToTheSetOfItsDataId) {
    UseSets({{"gbrmps", "", 0, {true}}, {"gbrmor", "", 0, {true}}});
    SuppressionResult *results = instance_->settings.suppressionResults;
    struct Case {
        const char *dataId;
        SuppressionResult *expected;
    };
    const Case cases[] = {{"gbrmps", &results[0]}, {"GBRMOR", &results[1]}, {"GbRmPs", &results[0]},
                          {"", nullptr},           {"gbrmp", nullptr},      {"other", nullptr}};
    for (const Case &c : cases) {
        EXPECT_EQ(kt::engine::ChooseSuppression(instance_.get(), Candidate(c.dataId, 10, 0).get()), c.expected)
            << c.dataId;
    }
    EXPECT_EQ(kt::engine::ChooseSuppression(instance_.get(), nullptr), nullptr);
}

// Each set's rules on its best candidate, the value from the set's file
// (none without a file) and the result data its code asks for.
TEST_F(SuppressionTest, RulesValueAndResultDataOfEachKindOfSet) {
    WriteNamesFile(dir_.Join("morpeople.sdp"), "gbrmor");
    WriteNumberFile(dir_.Join("mornumber.sdp"), "gbrmor", 42);
    WriteNumberFile(dir_.Join("mpsnumber.sdp"), "gbrmps", 1234);
    struct Case {
        const char *name;
        SupprSetSpec set;
        uint32_t flags;                    // of the candidate's level
        std::vector<uint32_t> ruleResults;
        uint32_t value;
        std::vector<std::string> items;
        int cachedItems;                   // items of the Overlay result cached, -1 none
    };
    const Case cases[] = {
        {"gbrmps rules 2 and 5, no file", {"gbrmps", "", 7, {false, true, false, false, true}}, kSupprOverlayLeaf,
         {0, 1, 0, 0, 1}, 0, {"15/7/5 Y"}, -1},
        {"gbrmps with a number", {"gbrmps", "mpsnumber", 7, {true, false}}, kSupprOverlayLeaf, {1, 0}, 1234,
         {"15/7/1 Y"}, 1},
        {"gbrmps, no rule held", {"gbrmps", "mpsnumber", 7, {false, false}}, kSupprOverlayLeaf, {0, 0}, 1234,
         {"none"}, 1},
        {"gbrmor two persons", {"gbrmor", "morpeople", 3, {false, true}}, kSupprOverlayLeaf, {0, 1}, 0,
         {"15/3/2 M"}, 2},
        {"gbrmor one value", {"gbrmor", "mornumber", 3, {true}}, kSupprOverlayLeaf, {1}, 42, {"15/3/1 42"}, 1},
        {"gbrmor without the leaf flags", {"gbrmor", "mornumber", 3, {true}}, KT_LLD_FLAG_ADS_LEAF, {1}, 0,
         {"15/3/1 M"}, -1},
        {"other code", {"gbrxyz", "", 3, {true}}, kSupprOverlayLeaf, {1}, 0, {"none"}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UseSets({c.set}, "morpeople,mornumber,mpsnumber");
        ASSERT_EQ(kt::engine::OpenSuppressionOverlay(instance_.get(), dataSet_), KT_OK);
        const kt::engine::SuppressionSetInfo &set = instance_->settings.suppressionSets[0];
        EXPECT_EQ(set.setHandle != nullptr, !c.set.file.empty());
        SuppressionResult *result = kt::engine::ChooseSuppression(instance_.get(), Candidate(c.set.code.c_str(), 1, 0).get());
        ASSERT_EQ(result, &instance_->settings.suppressionResults[0]);
        ASSERT_EQ(Evaluate(result, Candidate(c.set.code.c_str(), 1, c.flags)), KT_OK);
        EXPECT_EQ(std::vector<uint32_t>(result->ruleResults, result->ruleResults + c.ruleResults.size()), c.ruleResults);
        EXPECT_EQ(result->value, c.value);
        EXPECT_EQ(Items(result->resultData), c.items);
        ASSERT_EQ(result->cacheCount, c.cachedItems < 0 ? 0u : 1u);
        if (c.cachedItems >= 0) {
            EXPECT_EQ(result->cacheEntries[0].itemCount, static_cast<uint32_t>(c.cachedItems));
        }
        // A second candidate scored against the set looks its data up afresh.
        ASSERT_EQ(Evaluate(result, Candidate(c.set.code.c_str(), 1, c.flags)), KT_OK);
        EXPECT_EQ(result->value, c.value);
        EXPECT_EQ(Items(result->resultData), c.items);
    }
}

// Per set: the best match and the result data only when a rule held, a u16
// per rule, the u16 value; reset at the start of a search.
TEST_F(SuppressionTest, TheReplyPartOfEverySet) {
    UseSets({{"gbrmps", "", 7, {false, true, false, false, true}}, {"gbrmor", "", 3, {false, false}}});
    SuppressionResult *results = instance_->settings.suppressionResults;
    ASSERT_EQ(Evaluate(&results[0], Candidate("gbrmps", 100, 0)), KT_OK);
    ASSERT_EQ(Evaluate(&results[1], Candidate("gbrmor", 200, 0)), KT_OK);
    results[1].value = 0x12345;

    Bytes expected = Packed(results[0].best.lld);
    const Bytes resultData = Packed(results[0].resultData);
    expected.insert(expected.end(), resultData.begin(), resultData.end());
    for (uint32_t r : {0, 1, 0, 0, 1}) PutU16(expected, r);
    PutU16(expected, 0);
    const Bytes empty = Packed(nullptr);
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), empty.begin(), empty.end());
    for (uint32_t r : {0, 0, 0x2345}) PutU16(expected, r);

    instance_->reply.used = 0;
    ASSERT_EQ(kt::engine::ReturnSuppression(instance_.get()), KT_OK);
    EXPECT_EQ(Reply(), expected);
    EXPECT_GE(instance_->reply.capacity, instance_->reply.used);

    for (uint32_t i = 0; i < 2; ++i) kt::engine::ResetSupprMatch(&results[i]);
    Bytes reset;
    for (uint32_t rules : {5u, 2u}) {
        for (int i = 0; i < 2; ++i) reset.insert(reset.end(), empty.begin(), empty.end());
        for (uint32_t r = 0; r <= rules; ++r) PutU16(reset, 0);
    }
    instance_->reply.used = 0;
    ASSERT_EQ(kt::engine::ReturnSuppression(instance_.get()), KT_OK);
    EXPECT_EQ(Reply(), reset);
    EXPECT_EQ(results[0].best.lld, nullptr);
    EXPECT_EQ(results[0].resultData, nullptr);
}

// A file name comes from the client: it opens only when the data set
// declares it and it is a plain name; else -1000 and nothing opens.
TEST_F(SuppressionTest, FileNamesTheDataSetDoesNotDeclareOpenNothing) {
    WriteNumberFile(dir_.Join("mpsnumber.sdp"), "gbrmps", 1);
    const char *const refused[] = {"undeclared", "sub/mpsnumber", "../mpsnumber", "..", "mps\x01number",
                                   "mpsnumber/"};
    for (const char *name : refused) {
        SCOPED_TRACE(name);
        UseSets({{"gbrmps", "mpsnumber", 0, {true}}, {"gbrmor", name, 0, {true}}},
                "mpsnumber,undeclared_not,../mpsnumber,sub/mpsnumber");
        EXPECT_EQ(kt::engine::OpenSuppressionOverlay(instance_.get(), dataSet_), KT_ERR_VOV_INVALID_VALUE);
        EXPECT_EQ(instance_->sources.overlay, nullptr);
        EXPECT_EQ(instance_->settings.suppressionSets[0].setHandle, nullptr);
        EXPECT_EQ(instance_->settings.suppressionSets[1].setHandle, nullptr);
    }
    // A declared name whose file is missing fails the open with its status.
    UseSets({{"gbrmps", "missing", 0, {true}}}, "missing");
    EXPECT_NE(kt::engine::OpenSuppressionOverlay(instance_.get(), dataSet_), KT_OK);
    EXPECT_EQ(instance_->settings.suppressionSets[0].setHandle, nullptr);
}

// The cache keeps a copy of a lookup's items; a slot used again frees what
// it held. Storage that cannot be had gives -1001 with the entry counted
// as far as it was copied, and everything is freed with the cache.
TEST_F(SuppressionTest, TheOverlayCacheCopiesAndFreesEveryPiece) {
    UseSets({{"gbrmor", "", 0, {true}}});
    SuppressionResult *result = &instance_->settings.suppressionResults[0];
    char texts[4][8] = {"A", "B", "C", "42"};
    OverlayValue values[4] = {};
    for (int i = 0; i < 4; ++i) values[i].psValue = texts[i];
    values[1].qwFlags = KT_OVERLAY_VALUE_IMPUTED;
    OverlayItem items[2] = {{3, values}, {1, values + 3}};
    const OverlayReaderResult lookup{nullptr, KT_OK, 2, items};

    const uint64_t empty = kt::test::Usage().qwHeapBytes;
    ASSERT_EQ(kt::engine::AddOVResultCacheEntry(result, lookup, 7), KT_OK);
    const uint64_t one = kt::test::Usage().qwHeapBytes;
    const kt::engine::OVResultCacheEntry *entry = kt::engine::FindOVResultCacheEntry(result, 7);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->itemCount, 2u);
    ASSERT_EQ(entry->items[0].fieldCount, 3u);
    EXPECT_STREQ(entry->items[0].fields[2].text, "C");
    EXPECT_NE(entry->items[0].fields[2].text, texts[2]);
    EXPECT_EQ(entry->items[0].fields[1].flags, KT_OVERLAY_VALUE_IMPUTED);
    EXPECT_STREQ(entry->items[1].fields[0].text, "42");
    EXPECT_EQ(kt::engine::FindOVResultCacheEntry(result, 8), nullptr);
    kt::engine::InitSupprMatching(result);
    EXPECT_EQ(kt::engine::FindOVResultCacheEntry(result, 7), nullptr);
    ASSERT_EQ(kt::engine::AddOVResultCacheEntry(result, lookup, 9), KT_OK);
    EXPECT_EQ(kt::test::Usage().qwHeapBytes, one);  // the slot's old copy freed
    kt::engine::DestroyOVResultCache(result);
    EXPECT_EQ(kt::test::Usage().qwHeapBytes, empty);

    uint32_t failures = 0;
    for (uint64_t room = 0; room < 4096; room += 8) {
        kt::test::SetHeapLimit(kt::test::Usage().qwHeapBytes + room);
        const StatusCode status = kt::engine::AddOVResultCacheEntry(result, lookup, 7);
        kt::test::SetHeapLimit(0xFFFFFFFFu);
        if (status == KT_OK) break;
        ++failures;
        EXPECT_EQ(status, KT_ERR_NO_MEMORY) << room;
        // Past the entry array, the entry is counted under its key.
        EXPECT_EQ(result->cacheCount, result->cacheEntries != nullptr ? 1u : 0u) << room;
        if (result->cacheCount == 1) {
            EXPECT_EQ(result->cacheEntries[0].position, 7u);
        }
        kt::engine::DestroyOVResultCache(result);
        EXPECT_EQ(kt::test::Usage().qwHeapBytes, empty) << room;
    }
    EXPECT_GT(failures, 3u);
    EXPECT_EQ(result->cacheCount, 1u);
}

class SuppressionInitTest : public kt::test::CountryDataTest {};

// The rule results hold 32 rules: a set with more is refused when the
// instance is initialised.
TEST_F(SuppressionInitTest, MoreThanThirtyTwoRulesAreRefusedAtInitialise) {
    kt::vrc::InitialiseRecord record;
    record.countryCode = "GBR";
    record.engineCountry = 9;
    record.cleaningAction = 6;
    record.resultRules.assign(kt::vrc::kInitResultRules, {});
    record.sets.push_back({"gbrmps", "", 7, std::vector<kt::vrc::InitRule>(32, kt::vrc::InitRule{3, 0, 0, 0, 5})});
    kt::vrc::SendBuffer buffer;
    ASSERT_EQ(kt::vrc::EncodeInitialiseBody(record, buffer), KT_OK);
    Bytes body(buffer.Data(), buffer.Data() + buffer.Position());
    // The rule count follows the allow bits, the two texts and the item.
    const size_t at = 12 + 2 + 4 + 7 + 1 + 2;
    ASSERT_EQ(body.at(at) | body.at(at + 1) << 8, 32);
    for (uint16_t rules : {32, 33}) {
        SCOPED_TRACE(rules);
        body[at] = static_cast<uint8_t>(rules);
        SupprInstancePtr instance(new EngineInstance());
        const StatusCode status = kt::engine::ReadInitialiseBuffer(instance.get(), body.data(), body.size());
        if (rules == 32) {
            ASSERT_EQ(status, KT_OK);
            ASSERT_EQ(instance->settings.suppressionCount, 1u);
            EXPECT_EQ(instance->settings.suppressionSets[0].ruleCount, 32u);
        } else {
            EXPECT_EQ(status, KT_ERR_VOV_INVALID_VALUE);
            EXPECT_EQ(instance->settings.suppressionSets, nullptr);
        }
    }
}

}  // namespace engine_suppression_test
