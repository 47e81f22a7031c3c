// Searches that reach the collation with less and less memory left, as a
// host runs them (KTMVSAccess on written index files, callbacks given at
// open): a two-term search reported by the sweep and a one-term search
// reported through the record callback. Every failing search answers
// -1001 with its allocation's detail in the error history and leaves no
// kernel block behind once it returns; the same instance then searches
// again with the results it gives with memory enough.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_mvs.h"
#include "kt_status_kernel.h"
#include "support/hosts/mvs_open_request.h"
#include "support/map_settings.h"
#include "support/memory_fixture.h"
#include "support/hosts/mvs_callback_recorder.h"
#include "support/writers/mvs_index_writer.h"
#include "support/writers/mvs_synthetic_trie.h"
#include "support/writers/mvs_word_index.h"
#include "tests/dictionary/mvs_entry_fixture.h"

namespace kt::test {
namespace mvs_collate_squeeze_test {
namespace {

constexpr uint64_t kSqueezeLimit = 4000000;
// Far more than any of these searches needs at once; steps finer than
// the smallest allocation that can fail (a record's groups).
constexpr uint64_t kMostRoom = 64 * 1024;
constexpr uint64_t kRoomStep = 16;

const char *const kCollateDetail = "MVS: unable to collate data groups";
const char *const kGroupsDetail = "MVS: unable to allocate data groups";
const char *const kPointersDetail = "MVS: unable to allocate data pointers";
// Allocations of every search that come before the collation.
const char *const kInfoDetail = "MVS: unable to allocate match information";
const char *const kTermsDetail = "MVS: unable to create search terms";

// One data record of one group: u8 1, the group byte (span flag), the
// pointer count, then per pointer its position delta and span.
std::vector<uint8_t> SqueezeSpanRecord(uint8_t groupByte, const std::vector<std::pair<uint32_t, uint32_t>> &ranges) {
    std::vector<uint8_t> out = {1, groupByte};
    auto append = [&out](uint32_t value) {
        const std::vector<uint8_t> packed = MvsPackedNumber(value);
        out.insert(out.end(), packed.begin(), packed.end());
    };
    append(static_cast<uint32_t>(ranges.size()));
    uint32_t previous = 0;
    for (const auto &[start, end] : ranges) {
        append(start - previous);
        append(end - start);
        previous = start;
    }
    return out;
}

constexpr uint8_t kStreetGroup = 0x58;  // span flag, object code 3, level 0
constexpr uint8_t kPlaceGroup = 0x70;   // span flag, object code 6, level 0

// Street pointers beyond every place: never reported, but they make the
// records' data pointers outweigh the items' split state, so that a limit
// can let the items through and still stop the collation.
constexpr uint32_t kFarPointers = 200;

// The ranges, then kFarPointers more of span 5 from `far` on, 10 apart.
std::vector<std::pair<uint32_t, uint32_t>> SqueezeStreetRanges(std::vector<std::pair<uint32_t, uint32_t>> ranges,
                                                               uint32_t far) {
    for (uint32_t i = 0; i < kFarPointers; ++i) ranges.emplace_back(far + 10 * i, far + 10 * i + 5);
    return ranges;
}

// Places BURY over (1, 999) and (2001, 2999) and BURN over (1001, 1999);
// streets MAIN at 100, 1100, 2100, 3100 and MAIL at 500, 1500 (span 5),
// each with its far pointers (from 10000 and 20000).
MvsIndexWriter SqueezeTownWriter() {
    MvsIndexWriter writer;
    MvsDictionarySpec dictionary;
    dictionary.objectCodes = {3};
    dictionary.olt = {{3, 0, 0}};
    dictionary.map = MvsSyntheticMap(5);
    const int bury = writer.AddRecord(6, SqueezeSpanRecord(kPlaceGroup, {{1, 999}, {2001, 2999}}));
    const int burn = writer.AddRecord(6, SqueezeSpanRecord(kPlaceGroup, {{1001, 1999}}));
    const int mainStreet = writer.AddRecord(
        3, SqueezeSpanRecord(kStreetGroup,
                             SqueezeStreetRanges({{100, 105}, {1100, 1105}, {2100, 2105}, {3100, 3105}}, 10000)));
    const int mail =
        writer.AddRecord(3, SqueezeSpanRecord(kStreetGroup, SqueezeStreetRanges({{500, 505}, {1500, 1505}}, 20000)));
    dictionary.trie.words = {{"BURN", burn, {}}, {"BURY", bury, {}}, {"MAIL", mail, {}}, {"MAIN", mainStreet, {}}};
    writer.AddDictionary(dictionary);
    return writer;
}

// A sweep report: the position, then per term its object code and edits.
using SweepReport = std::tuple<uint64_t, uint32_t, uint32_t, uint32_t, uint32_t>;
// A record call: the word whose record it was, the edits used, the words.
using RecordReport = std::tuple<int64_t, uint32_t, std::vector<uint64_t>>;

class MvsCollateSqueezeTest : public MvsEntryTest {
protected:
    void SetUp() override {
        limitSettings_.Set("MemAllocator", "Plain");
        limitSettings_.Set("MemLimit", std::to_string(kSqueezeLimit));
        MvsEntryTest::SetUp();
    }
    void TearDown() override {
        if (instance_ != nullptr) Close(instance_);
        instance_ = nullptr;
        MvsEntryTest::TearDown();
    }

    // Writes the index and opens it with the recorder's callbacks.
    void OpenSqueezed(const MvsIndexWriter &writer, unsigned callbacks) {
        WriteIndex("squeeze.mvx", writer);
        const MVSIndexDescriptor descriptor = MvsDescriptorOf("squeeze.mvx");
        MVSOpenRequest request = MvsOpenRequestOf(&descriptor, 1, dirText_.c_str(), context_.get());
        recorder_.Attach(request, callbacks);
        ASSERT_EQ(KTMVSAccess(&request), KT_OK);
        instance_ = request.ptInstance;
        ASSERT_NE(instance_, nullptr);
    }

    // Searches the texts as terms, each with the fixed allowance (one pass).
    StatusCode SearchTerms(const std::vector<std::string> &texts, uint32_t allowance) {
        recorder_.Clear();
        std::vector<MVSTerm> terms(texts.size());
        for (size_t t = 0; t < texts.size(); ++t) {
            terms[t].pszText = texts[t].c_str();
            terms[t].dwEditDistance = allowance;
            terms[t].dwMaxEditDistance = allowance;
        }
        MVSSearchRequest request;
        std::memset(&request, 0, sizeof request);
        request.qwSize = sizeof request;
        request.dwFunction = KT_MVS_SEARCH;
        request.ptInstance = instance_;
        request.dwTermCount = static_cast<uint32_t>(terms.size());
        request.ptTerms = terms.data();
        return KTMVSAccess(&request);
    }

    std::vector<SweepReport> SweepReports() const {
        std::vector<SweepReport> out;
        for (const MvsMatchCall &call : recorder_.matches) {
            if (call.infos.size() != 2) {
                ADD_FAILURE() << "a report with " << call.infos.size() << " terms";
                continue;
            }
            out.emplace_back(call.position, call.infos[0].object, call.infos[0].edits, call.infos[1].object,
                             call.infos[1].edits);
        }
        return out;
    }
    std::vector<RecordReport> RecordReports(const MvsWordIndex &index) const {
        std::vector<RecordReport> out;
        for (const MvsRecordCall &call : recorder_.records) {
            const int64_t word = call.words.empty() ? -1 : index.WordAt(call.words[0]);
            out.emplace_back(word, call.edits, call.words);
        }
        return out;
    }

    // Runs search with the room left under the limit growing from nothing
    // until it succeeds. A failure must be -1001 with one of the allowed
    // details as the newest error, and must leave the kernel's block count
    // as it was; the instance then searches again at once, and
    // sameResults() tells whether its results are those with memory
    // enough. *seen: the details seen.
    void Squeeze(const std::function<StatusCode()> &search, const std::function<bool()> &sameResults,
                 const std::vector<const char *> &allowed, std::set<std::string> *seen) {
        bool succeeded = false;
        for (uint64_t room = 0; room < kMostRoom && !succeeded; room += kRoomStep) {
            SCOPED_TRACE(room);
            const uint64_t blocks = Usage().qwDataCount;
            const uint64_t left = kSqueezeLimit - Usage().qwHeapBytes;
            void *filler = _AllocFixed(0, (left > room ? left - room : 0) & ~uint64_t{7});
            if (filler == nullptr) continue;
            // A marker, so that the newest entry after a failure is the failing search's own.
            ErrorLogReport(KT_OK, "squeeze: search begins", 0);
            const StatusCode status = search();
            const std::string error = NewestError();
            KTFreeFixed(filler);
            EXPECT_EQ(Usage().qwDataCount, blocks);
            if (status == KT_OK) {
                succeeded = true;
                EXPECT_TRUE(sameResults());
                break;
            }
            ASSERT_EQ(status, KT_ERR_NO_MEMORY);
            const char *detail = nullptr;
            for (const char *candidate : allowed) {
                if (error.find(candidate) != std::string::npos) detail = candidate;
            }
            EXPECT_NE(detail, nullptr) << error;
            if (detail != nullptr) seen->insert(detail);
            // The same instance, with memory again.
            ASSERT_EQ(search(), KT_OK);
            EXPECT_TRUE(sameResults());
            EXPECT_EQ(Usage().qwDataCount, blocks);
        }
        EXPECT_TRUE(succeeded);
    }

    MapSettings limitSettings_;
    MvsCallbackRecorder recorder_;
    MVSInstance *instance_ = nullptr;
};

// Two terms (places BURY/BURN within one edit, streets MAIN/MAIL within
// one edit) reported by the sweep: the streets inside a place, each with
// the place's and the street's edits.
TEST_F(MvsCollateSqueezeTest, SweepSearchFailsCleanlyAndThenReportsTheSame) {
    OpenSqueezed(SqueezeTownWriter(), MvsCallbackRecorder::kMatch);
    const std::vector<std::string> texts = {"BURY", "MAIN"};
    ASSERT_EQ(SearchTerms(texts, 1), KT_OK);
    const std::vector<SweepReport> reference = SweepReports();
    const std::vector<SweepReport> expected = {
        {100, 6, 0, 3, 0}, {500, 6, 0, 3, 1}, {1100, 6, 1, 3, 0}, {1500, 6, 1, 3, 1}, {2100, 6, 0, 3, 0}};
    ASSERT_EQ(reference, expected);
    const uint64_t blocks = Usage().qwDataCount;

    std::set<std::string> seen;
    Squeeze([&] { return SearchTerms(texts, 1); }, [&] { return SweepReports() == reference; },
            {kCollateDetail, kGroupsDetail, kPointersDetail, kInfoDetail, kTermsDetail}, &seen);
    EXPECT_EQ(seen.count(kCollateDetail), 1u);
    EXPECT_EQ(Usage().qwDataCount, blocks);
}

// One term within one edit of five words of 100 pointers each (enough to
// outweigh the items' split state), reported through the record callback:
// one call per word with its pointers' position and end words.
TEST_F(MvsCollateSqueezeTest, RecordSearchFailsCleanlyAndThenReportsTheSame) {
    constexpr uint32_t kWordPointers = 100;
    MvsWordIndexSpec spec;
    spec.words = {"HIGH", "MAIL", "MAIN", "MAINS", "PAIN", "PARK", "RAIN"};
    spec.pointersPerWord = kWordPointers;
    const MvsWordIndex index = BuildMvsWordIndex(spec);
    OpenSqueezed(index.writer, MvsCallbackRecorder::kRecord);
    const std::vector<std::string> texts = {"MAIN"};
    ASSERT_EQ(SearchTerms(texts, 1), KT_OK);
    const std::vector<RecordReport> reference = RecordReports(index);
    ASSERT_EQ(reference.size(), 5u);
    const std::vector<std::pair<int64_t, uint32_t>> expectedWords = {{1, 1}, {2, 0}, {3, 1}, {4, 1}, {6, 1}};
    for (size_t r = 0; r < reference.size(); ++r) {
        const auto &[word, edits, words] = reference[r];
        EXPECT_EQ(std::make_pair(word, edits), expectedWords[r]) << r;
        ASSERT_EQ(words.size(), 2u * kWordPointers) << r;
        for (uint32_t p = 0; p < kWordPointers && word >= 0; ++p) {
            EXPECT_EQ(words[2 * p], index.Position(static_cast<uint32_t>(word), p));
            EXPECT_EQ(words[2 * p + 1], words[2 * p] + 5);
        }
    }
    const uint64_t blocks = Usage().qwDataCount;

    std::set<std::string> seen;
    Squeeze([&] { return SearchTerms(texts, 1); }, [&] { return RecordReports(index) == reference; },
            {kGroupsDetail, kPointersDetail, kCollateDetail, kInfoDetail, kTermsDetail}, &seen);
    EXPECT_EQ(seen.count(kGroupsDetail), 1u);
    EXPECT_EQ(seen.count(kPointersDetail), 1u);
    EXPECT_EQ(Usage().qwDataCount, blocks);
}

}  // namespace
}  // namespace mvs_collate_squeeze_test
}  // namespace kt::test
