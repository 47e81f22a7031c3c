// Match collation and data records: the golden index's records from the
// whole-file image, the file and a cached data area; filters by object
// code and level; 200 groups in one record; numbers and extra values; a
// record longer than the data-record buffer; section groups with their
// blocks; the sweep (nested ranges, many groups and pointers reported in
// order with their information, place-only matches, premise-only terms,
// values in range); missing callbacks; the strict first pass; the
// next pass decision; and damaged records. Dictionary matches are set by
// hand, as the trie walk leaves them, and MatchCompare runs on an instance
// opened through KTMVSAccess or the in-memory seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/search/mvs_collate.h"
#include "dictionary/index/mvs_internal.h"
#include "dictionary/search/mvs_search_state.h"
#include "dictionary/index/mvs_seam.h"
#include "dictionary/search/mvs_terms.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_status_mvs.h"
#include "support/hosts/mvs_callback_recorder.h"
#include "support/writers/mvs_index_writer.h"
#include "tests/dictionary/mvs_entry_fixture.h"

namespace kt::test {
namespace mvs_collate_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint64_t>;
constexpr uint64_t kNone = KT_MVS_NO_NUMBER;
constexpr uint32_t kStreetArea = 3;

// Golden records (ids of MvsGoldenWriter): AB, ABC, AC, B.
constexpr int kRecordAB = 0;
constexpr int kRecordABC = 1;
constexpr int kRecordAC = 2;
constexpr int kRecordB = 3;

// Where the index's records are read from.
enum class Source { Image, File, CachedArea };
const char *SourceName(Source source) {
    switch (source) {
    case Source::Image: return "image";
    case Source::File: return "file";
    case Source::CachedArea: return "cached area";
    }
    return "?";
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A record of one group (group byte) whose pointers are the given packed
// values, in order.
Bytes OneGroupRecord(uint8_t groupByte, uint32_t pointers, const std::vector<uint32_t> &values) {
    Bytes out = {1, groupByte};
    for (uint32_t v : std::vector<uint32_t>{pointers}) {
        const Bytes packed = MvsPackedNumber(v);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    for (uint32_t v : values) {
        const Bytes packed = MvsPackedNumber(v);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

struct Group {
    uint8_t object;
    uint8_t level;
    Words words;
};

class MvsCollateTest : public MvsEntryTest {
protected:
    void TearDown() override {
        CloseIndex();
        MvsEntryTest::TearDown();
    }

    // Closes the instance (the kernel stays started) and forgets the calls.
    void CloseIndex() {
        recorder_.Clear();
        state_.request = nullptr;
        if (instance_ != nullptr) {
            mvs::FreeMatchData(&state_);
            state_.matches.Free();
            // The test's own state and information are not the instance's
            // to free; a state the search made is.
            if (instance_->work == &state_) {
                instance_->work = nullptr;
                instance_->report.ptInfo = nullptr;
            }
            if (fromSeam_) {
                mvs::CloseIndexFromBytes(instance_);
            } else {
                Close(instance_);
            }
            instance_ = nullptr;
        }
    }

    // Opens the writer's index from the source with the index flags and
    // hands the instance the recorder's callbacks and the test's state.
    void OpenIndex(const MvsIndexWriter &writer, Source source, uint64_t flags = 0,
                   unsigned callbacks = MvsCallbackRecorder::kMatch | MvsCallbackRecorder::kRecord) {
        const MvsIndexImage image = writer.Build();
        layout_ = image.layout;
        if (source == Source::Image) {
            MVSIndexDescriptor descriptor;
            std::memset(&descriptor, 0, sizeof descriptor);
            descriptor.qwFlags = flags;
            ASSERT_EQ(mvs::OpenIndexFromBytes(image.bytes, descriptor, &instance_), KT_OK);
            fromSeam_ = true;
        } else {
            WriteIndex("collate.mvx", writer);
            MvsIndexSpec spec("collate.mvx", flags);
            if (source == Source::CachedArea) spec.areaCache = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
            ASSERT_EQ(Open({spec}, &instance_), KT_OK);
            ASSERT_NE(instance_, nullptr);
            if (source == Source::CachedArea) { ASSERT_NE(instance_->indexes[0].areaCache[kStreetArea], nullptr); }
            fromSeam_ = false;
        }
        recorder_.Attach(instance_, callbacks);
        instance_->work = &state_;
    }

    // n counting terms searched in this pass, edit distance 0 and the given
    // maximum; the threshold is n and the strict first pass off.
    void SetTerms(uint32_t n, uint32_t maximum = 0) {
        texts_.assign(n, "MAIN");
        terms_.assign(n, MVSTerm{});
        for (uint32_t t = 0; t < n; ++t) {
            terms_[t].pszText = texts_[t].c_str();
            terms_[t].dwMaxEditDistance = maximum;
            terms_[t].qwFlags = KT_MVS_TERM_SEARCH | KT_MVS_TERM_COUNTS;
        }
        std::memset(&request_, 0, sizeof request_);
        request_.qwSize = sizeof request_;
        request_.dwFunction = KT_MVS_SEARCH;
        request_.ptInstance = instance_;
        request_.dwTermCount = n;
        request_.ptTerms = terms_.data();
        state_.request = &request_;
        infos_.assign(n + 1, MVSMatchInfo{});
        instance_->report.ptInfo = infos_.data();
        instance_->report.dwTermCount = n;
        instance_->report.qwResults = 0;
        instance_->threshold = n;
        instance_->strictFirstPass = false;
    }

    // A dictionary match of term at the record, kept in the walk's order.
    void AddMatch(uint32_t term, int record, uint8_t edits = 0, const uint8_t *filter = nullptr) {
        AddMatchAt(term, layout_.recordPositions.at(record), edits, filter);
    }
    void AddMatchAt(uint32_t term, uint64_t position, uint8_t edits = 0, const uint8_t *filter = nullptr) {
        mvs::DictionaryMatch match;
        match.term = term;
        match.edits = edits;
        match.filter = filter;
        match.dataPosition = position;
        uint64_t at = 0;
        while (at < state_.matches.count &&
               (state_.matches[at].dataPosition < position ||
                (state_.matches[at].dataPosition == position && state_.matches[at].term < term))) {
            ++at;
        }
        ASSERT_TRUE(state_.matches.Insert(at, match));
    }

    // The groups the record callback received, in order.
    std::vector<Group> RecordedGroups() const {
        std::vector<Group> out;
        for (const MvsRecordCall &call : recorder_.records) out.push_back({call.object, call.level, call.words});
        return out;
    }
    std::vector<uint64_t> MatchPositions() const {
        std::vector<uint64_t> out;
        for (const MvsMatchCall &call : recorder_.matches) out.push_back(call.position);
        return out;
    }

    MVSInstance *instance_ = nullptr;
    bool fromSeam_ = false;
    MvsIndexLayout layout_;
    mvs::SearchState state_;
    MVSSearchRequest request_{};
    std::vector<std::string> texts_;
    std::vector<MVSTerm> terms_;
    std::vector<MVSMatchInfo> infos_;
    MvsCallbackRecorder recorder_;
};

bool operator==(const Group &a, const Group &b) {
    return a.object == b.object && a.level == b.level && a.words == b.words;
}
std::ostream &operator<<(std::ostream &out, const Group &g) {
    out << "{" << int(g.object) << "," << int(g.level) << ":";
    for (uint64_t w : g.words) out << " " << w;
    return out << "}";
}

const Source kSources[] = {Source::Image, Source::File, Source::CachedArea};

// A one-term search reports each selected group once through the record
// callback: the golden's records decode alike from every source.
TEST_F(MvsCollateTest, GoldenRecordsFromEverySource) {
    for (Source source : kSources) {
        SCOPED_TRACE(SourceName(source));
        OpenIndex(MvsGoldenWriter(), source);
        SetTerms(1);
        for (int record : {kRecordAB, kRecordABC, kRecordAC, kRecordB}) AddMatch(0, record);
        EXPECT_EQ(mvs::MatchCompare(instance_), 0);
        const std::vector<Group> expected = {
            {3, 0, {100, 120, 300, 305}}, {3, 1, {500, 500, 12}}, {3, 0, {7, 7}}, {3, 0, {65792, 65792}}};
        EXPECT_EQ(RecordedGroups(), expected);
        ASSERT_EQ(recorder_.records.size(), 4u);
        EXPECT_EQ(recorder_.records[1].wordsPerPointer, 3u);
        EXPECT_EQ(recorder_.records[0].infos.at(0).kind, KT_MVS_INFO_MATCHED);
        EXPECT_TRUE(recorder_.matches.empty());
        EXPECT_EQ(instance_->report.qwResults, 5u);  // one per data pointer
        CloseIndex();
    }
}

// Without a record callback the match callback gets each data pointer,
// with its number.
TEST_F(MvsCollateTest, OneTermThroughTheMatchCallback) {
    OpenIndex(MvsGoldenWriter(), Source::Image, 0, MvsCallbackRecorder::kMatch);
    SetTerms(1);
    for (int record : {kRecordAB, kRecordABC, kRecordAC, kRecordB}) AddMatch(0, record, 1);
    EXPECT_EQ(mvs::MatchCompare(instance_), 0);
    EXPECT_EQ(MatchPositions(), (Words{100, 300, 500, 7, 65792}));
    ASSERT_EQ(recorder_.matches.size(), 5u);
    EXPECT_EQ(recorder_.matches[2].number, 12u);
    EXPECT_EQ(recorder_.matches[3].number, kNone);
    const MvsInfoCopy &info = recorder_.matches[1].infos.at(0);
    EXPECT_EQ(info.position, 300u);
    EXPECT_EQ(info.end, 305u);
    EXPECT_EQ(info.edits, 1u);
    EXPECT_EQ(info.object, 3u);
}

// The term's filter selects groups by object code and level; its third
// byte is not compared; a filter naming nothing the record holds selects
// no group and nothing is reported.
TEST_F(MvsCollateTest, FiltersByObjectAndLevel) {
    const Bytes record = {3, 0x18, 0x81, 0x19, 0x81, 0x30, 0x81, 0x8A, 0x94, 0x9E};
    const Bytes level1 = {1, 3, 1, 0};
    const Bytes place = {1, 6, 0, 99};
    const Bytes streetAndPlace = {2, 3, 0, 5, 6, 0, 7};
    const Bytes postcode = {1, 4, 0, 0};
    const struct {
        const Bytes *filter;
        std::vector<Group> groups;
    } cases[] = {
        {nullptr, {{3, 0, {10, 10}}, {3, 1, {20, 20}}, {6, 0, {30, 30}}}},
        {&level1, {{3, 1, {20, 20}}}},
        {&place, {{6, 0, {30, 30}}}},
        {&streetAndPlace, {{3, 0, {10, 10}}, {6, 0, {30, 30}}}},
        {&postcode, {}},
    };
    for (const auto &c : cases) {
        MvsIndexWriter writer = MvsGoldenWriter();
        const int id = writer.AddRecord(kStreetArea, record);
        OpenIndex(writer, Source::Image);
        SetTerms(1);
        AddMatch(0, id, 0, c.filter != nullptr ? c.filter->data() : nullptr);
        EXPECT_EQ(mvs::MatchCompare(instance_), 0);
        EXPECT_EQ(RecordedGroups(), c.groups);
        EXPECT_EQ(instance_->report.qwResults, c.groups.size());
        CloseIndex();
    }
}

// A record of 200 groups (more than the 128 a smaller buffer would hold):
// every group is read, and a filter selects the last one alone.
TEST_F(MvsCollateTest, TwoHundredGroupsFilterSelectsTheLast) {
    constexpr uint32_t kGroups = 200;
    Bytes record = {static_cast<uint8_t>(kGroups)};
    for (uint32_t g = 0; g + 1 < kGroups; ++g) record.insert(record.end(), {0x18, 0x81});
    record.insert(record.end(), {0x32, 0x81});  // place, level 2
    for (uint32_t g = 0; g < kGroups; ++g) record = Concat({record, MvsPackedNumber(g + 1)});
    const Bytes lastOnly = {1, 6, 2, 0};
    for (const uint8_t *filter : {static_cast<const uint8_t *>(nullptr), lastOnly.data()}) {
        MvsIndexWriter writer = MvsGoldenWriter();
        const int id = writer.AddRecord(kStreetArea, record);
        OpenIndex(writer, Source::Image);
        SetTerms(1);
        AddMatch(0, id, 0, filter);
        EXPECT_EQ(mvs::MatchCompare(instance_), 0);
        if (filter == nullptr) {
            ASSERT_EQ(recorder_.records.size(), kGroups);
            EXPECT_EQ(RecordedGroups()[127], (Group{3, 0, {128, 128}}));
        } else {
            EXPECT_EQ(RecordedGroups(), (std::vector<Group>{{6, 2, {200, 200}}}));
        }
        CloseIndex();
    }
}

// A sub-datastore index (0x40) with number and span: the words are
// position, end, number, then extra; a number + 1 of 0 is no number.
TEST_F(MvsCollateTest, NumbersAndExtraValues) {
    // Pointers: (delta 10, number + 1 5, span 3, extra 7), (5, 0, 0, 2).
    const Bytes record = {1, 0xD8, 0x82, 0x8A, 0x85, 0x83, 0x87, 0x85, 0x80, 0x80, 0x82};
    for (unsigned callbacks : {unsigned{MvsCallbackRecorder::kRecord}, unsigned{MvsCallbackRecorder::kMatch}}) {
        MvsIndexWriter writer = MvsGoldenWriter();
        const int id = writer.AddRecord(kStreetArea, record);
        OpenIndex(writer, Source::Image, KT_MVS_INDEX_SUB_DATASTORE, callbacks);
        SetTerms(1);
        AddMatch(0, id);
        EXPECT_EQ(mvs::MatchCompare(instance_), 0);
        if (callbacks == MvsCallbackRecorder::kRecord) {
            ASSERT_EQ(recorder_.records.size(), 1u);
            EXPECT_EQ(recorder_.records[0].wordsPerPointer, 4u);
            EXPECT_EQ(recorder_.records[0].words, (Words{10, 13, 4, 7, 15, 15, kNone, 9}));
        } else {
            ASSERT_EQ(recorder_.matches.size(), 2u);
            EXPECT_EQ(recorder_.matches[0].number, 4u);
            EXPECT_EQ(recorder_.matches[1].number, kNone);
            EXPECT_EQ(recorder_.matches[0].infos.at(0).end, 13u);
        }
        CloseIndex();
    }
}

// A record of 1021 bytes, longer than the 1000-byte data-record buffer,
// with a five-byte number at bytes 996-1000: the buffer is read anew before
// it, and every source decodes the same pointers.
TEST_F(MvsCollateTest, RecordLongerThanTheBuffer) {
    constexpr uint32_t kBefore = 992;  // one-byte deltas at bytes 4..995
    constexpr uint32_t kAfter = 20;
    constexpr uint32_t kPointers = kBefore + 1 + kAfter;
    Bytes record = Concat({{1, 0x18}, MvsPackedNumber(kPointers)});
    ASSERT_EQ(record.size(), 4u);
    Words expected;
    uint64_t position = 0;
    for (uint32_t i = 0; i < kBefore; ++i) {
        record.push_back(0x81);
        expected.insert(expected.end(), {++position, position});
    }
    ASSERT_EQ(record.size(), 996u);
    record = Concat({record, MvsPackedNumber(0x10000, 5)});
    position += 0x10000;
    expected.insert(expected.end(), {position, position});
    for (uint32_t i = 0; i < kAfter; ++i) {
        record.push_back(0x81);
        expected.insert(expected.end(), {++position, position});
    }
    ASSERT_EQ(record.size(), 1021u);
    for (Source source : kSources) {
        SCOPED_TRACE(SourceName(source));
        MvsIndexWriter writer = MvsGoldenWriter();
        const int id = writer.AddRecord(kStreetArea, record);
        OpenIndex(writer, source);
        if (source == Source::File) { ASSERT_EQ(instance_->recordBufferLength, 1000u); }
        SetTerms(1);
        AddMatch(0, id);
        EXPECT_EQ(mvs::MatchCompare(instance_), 0);
        ASSERT_EQ(recorder_.records.size(), 1u);
        EXPECT_EQ(recorder_.records[0].words, expected);
        CloseIndex();
    }
}

// A missing callback is never called: two terms with a record callback
// only, and one term with neither, report nothing and produce no result.
TEST_F(MvsCollateTest, MissingCallbacksAreNotCalled) {
    const struct {
        unsigned callbacks;
        uint32_t terms;
    } cases[] = {{MvsCallbackRecorder::kRecord, 2}, {0, 1}};
    for (const auto &c : cases) {
        OpenIndex(MvsGoldenWriter(), Source::Image, 0, c.callbacks);
        SetTerms(c.terms);
        AddMatch(0, kRecordAB);
        if (c.terms == 2) AddMatch(1, kRecordAB);
        EXPECT_EQ(mvs::MatchCompare(instance_), 0);
        EXPECT_TRUE(recorder_.records.empty());
        EXPECT_TRUE(recorder_.matches.empty());
        EXPECT_EQ(instance_->report.qwResults, 0u);
        CloseIndex();
    }
}

// A place containing a street: each street position is reported once, with
// both terms' information set.
TEST_F(MvsCollateTest, NestedRangesReportTheInnerPositions) {
    MvsIndexWriter writer = MvsGoldenWriter();
    const int place = writer.AddRecord(6, OneGroupRecord(0x70, 1, {1, 999}));  // (1, 1000)
    OpenIndex(writer, Source::Image);
    SetTerms(2);
    AddMatch(0, place, 1);
    AddMatch(1, kRecordAB);
    EXPECT_EQ(mvs::MatchCompare(instance_), 0);
    EXPECT_EQ(MatchPositions(), (Words{100, 300}));
    for (const MvsMatchCall &call : recorder_.matches) {
        ASSERT_EQ(call.infos.size(), 2u);
        EXPECT_EQ(call.infos[0].kind, KT_MVS_INFO_MATCHED);
        EXPECT_EQ(call.infos[0].object, 6u);
        EXPECT_EQ(call.infos[0].edits, 1u);
        EXPECT_EQ(call.infos[0].position, 1u);
        EXPECT_EQ(call.infos[0].end, 1000u);
        EXPECT_EQ(call.infos[1].object, 3u);
        EXPECT_EQ(call.infos[1].position, call.position);
    }
    EXPECT_TRUE(recorder_.records.empty());
}

// A model of nested data for the sweep: places hold streets, streets hold
// premises; every object is a range [start, end), and the first street of a
// place and the first premise of a street begin where it begins (a range
// that begins at the same position still lies within). Ends are distinct,
// so the order of reports (smallest end first) is fixed by the model.
// Records are written from the model and the expected reports are worked out
// from it by containment alone.
struct SweepRange {
    uint64_t start;
    uint64_t end;
};
struct SweepModel {
    std::vector<SweepRange> places;
    std::vector<std::vector<SweepRange>> streets;   // by place
    std::vector<std::vector<SweepRange>> premises;  // by place, all of its streets' premises
};

// Four places of 1,000 positions from 1,000 on; per place 60 streets of 15
// positions, per street three premises of 3 positions, each street and
// premise ending before the next begins.
SweepModel MakeSweepModel() {
    SweepModel model;
    for (uint64_t p = 0; p < 4; ++p) {
        const uint64_t base = 1000 + p * 1000;
        model.places.push_back({base, base + 999});
        model.streets.emplace_back();
        model.premises.emplace_back();
        for (uint64_t s = 0; s < 60; ++s) {
            const uint64_t street = base + s * 16;
            model.streets[p].push_back({street, street + 15});
            for (uint64_t n = 0; n < 3; ++n) model.premises[p].push_back({street + n * 4, street + 3 + n * 4});
        }
    }
    return model;
}

// A record of one group (group byte with the span flag) holding the ranges
// in ascending order.
Bytes RangesRecord(uint8_t groupByte, const std::vector<SweepRange> &ranges) {
    std::vector<uint32_t> values;
    uint64_t previous = 0;
    for (const SweepRange &r : ranges) {
        values.push_back(static_cast<uint32_t>(r.start - previous));
        values.push_back(static_cast<uint32_t>(r.end - r.start));
        previous = r.start;
    }
    return OneGroupRecord(groupByte, static_cast<uint32_t>(ranges.size()), values);
}

// The match call from which StopAtCall answers KT_ERR_MVS_OVERFLOW.
size_t sweepStopAt = 0;
int StopAtCall(MVSMatchReport *report) {
    const int answer = MvsCallbackRecorder::OnMatch(report);
    const auto *recorder = static_cast<const MvsCallbackRecorder *>(report->pvContext);
    return recorder->matches.size() >= sweepStopAt ? KT_ERR_MVS_OVERFLOW : answer;
}

constexpr uint8_t kPlaceGroup = 0x70;    // span, place (6), level 0
constexpr uint8_t kStreetGroup = 0x58;   // span, street (3), level 0
constexpr uint8_t kPremiseGroup = 0x41;  // span, premise (0), level 1

// What one report should carry: the reported range and, per term, the
// object code, edits and range of the information (object 0xffff: absent).
struct SweepExpected {
    SweepRange at;
    std::vector<std::pair<uint32_t, uint32_t>> objectAndEdits;
    std::vector<SweepRange> ranges;
};

// Many groups and pointers in one sweep: one term names places (each place
// its own dictionary match, some with edits), one names streets spread over
// every place in 40 records of six pointers (a word found in many places),
// and in the three-term cases one names premises in 30 records. Each case
// reports exactly the innermost term's ranges that lie within a matched
// range of every other term, smallest end first, with each term's match
// information taken from the range holding it; a callback that answers a
// status stops the sweep there. The places matched lie early, late or on
// both sides of the data, so the ranges of the other terms before, between
// and after them are swept past.
TEST_F(MvsCollateTest, SweepOfManyGroupsReportsInOrderWithTheirInformation) {
    const SweepModel model = MakeSweepModel();
    const struct {
        const char *name;
        std::vector<std::pair<uint32_t, uint8_t>> places;  // place index, edits of its match
        bool premises;                                    // a third term of premises
        int stopAfter;                                    // the callback answers -8753 at this call (0 never)
    } cases[] = {
        {"the last place", {{3, 0}}, false, 0},
        {"the first place", {{0, 1}}, false, 0},
        {"two places apart", {{0, 2}, {2, 0}}, false, 0},
        {"every place", {{0, 0}, {1, 1}, {2, 0}, {3, 1}}, false, 0},
        {"premises in the third place", {{2, 1}}, true, 0},
        {"premises in two places", {{1, 0}, {3, 2}}, true, 0},
        {"stopped by the callback", {{3, 0}}, false, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MvsIndexWriter writer = MvsGoldenWriter();
        std::vector<int> placeRecords;
        for (const SweepRange &place : model.places) placeRecords.push_back(writer.AddRecord(6, RangesRecord(kPlaceGroup, {place})));
        // Street record r holds street r, r + 40, ... of the places' streets
        // taken in position order: six pointers spread over all places.
        std::vector<SweepRange> allStreets, allPremises;
        for (const auto &streets : model.streets) allStreets.insert(allStreets.end(), streets.begin(), streets.end());
        for (const auto &premises : model.premises) allPremises.insert(allPremises.end(), premises.begin(), premises.end());
        std::vector<std::vector<SweepRange>> streetGroups(40), premiseGroups(30);
        for (size_t i = 0; i < allStreets.size(); ++i) streetGroups[i % 40].push_back(allStreets[i]);
        for (size_t i = 0; i < allPremises.size(); ++i) premiseGroups[i % 30].push_back(allPremises[i]);
        std::vector<int> streetRecords, premiseRecords;
        for (const auto &g : streetGroups) streetRecords.push_back(writer.AddRecord(kStreetArea, RangesRecord(kStreetGroup, g)));
        if (c.premises) {
            for (const auto &g : premiseGroups) premiseRecords.push_back(writer.AddRecord(0, RangesRecord(kPremiseGroup, g)));
        }
        OpenIndex(writer, Source::Image);
        const uint32_t terms = c.premises ? 3 : 2;
        SetTerms(terms);
        for (const auto &[place, edits] : c.places) AddMatch(0, placeRecords[place], edits);
        for (size_t r = 0; r < streetRecords.size(); ++r) AddMatch(1, streetRecords[r], static_cast<uint8_t>(r % 2));
        for (int record : premiseRecords) AddMatch(2, record);

        // The truth from the model: the innermost term's ranges inside a
        // matched place (and a street), in order of their ends.
        std::vector<SweepExpected> expected;
        for (const auto &[place, edits] : c.places) {
            const SweepRange &pr = model.places[place];
            const std::vector<SweepRange> &inner = c.premises ? model.premises[place] : model.streets[place];
            for (const SweepRange &r : inner) {
                SweepExpected e;
                e.at = r;
                e.objectAndEdits.push_back({6u, edits});
                e.ranges.push_back(pr);
                if (c.premises) {
                    for (size_t i = 0; i < allStreets.size(); ++i) {
                        const SweepRange &st = allStreets[i];
                        if (st.start > r.start || r.end > st.end) continue;
                        // The street's record: i % 40, its edits r % 2.
                        e.objectAndEdits.push_back({3u, static_cast<uint32_t>(i % 40 % 2)});
                        e.ranges.push_back(st);
                    }
                    e.objectAndEdits.push_back({0u, 0u});
                } else {
                    const size_t i = static_cast<size_t>(
                        std::find_if(allStreets.begin(), allStreets.end(),
                                     [&](const SweepRange &st) { return st.start == r.start; }) -
                        allStreets.begin());
                    e.objectAndEdits.push_back({3u, static_cast<uint32_t>(i % 40 % 2)});
                }
                e.ranges.push_back(r);
                expected.push_back(e);
            }
        }
        std::sort(expected.begin(), expected.end(),
                  [](const SweepExpected &a, const SweepExpected &b) { return a.at.end < b.at.end; });

        // The callback answers "too many" from its stopAfter-th call on, as
        // the glue's full cache does.
        sweepStopAt = static_cast<size_t>(c.stopAfter);
        if (c.stopAfter != 0) instance_->match = &StopAtCall;
        const StatusCode status = mvs::MatchCompare(instance_);
        const size_t wanted = c.stopAfter != 0 ? sweepStopAt : expected.size();
        EXPECT_EQ(status, c.stopAfter != 0 ? KT_ERR_MVS_OVERFLOW : KT_OK);
        ASSERT_EQ(recorder_.matches.size(), wanted);
        for (size_t i = 0; i < wanted; ++i) {
            SCOPED_TRACE(i);
            const MvsMatchCall &call = recorder_.matches[i];
            const SweepExpected &e = expected[i];
            EXPECT_EQ(call.position, e.at.start);
            EXPECT_EQ(call.number, kNone);
            ASSERT_EQ(call.infos.size(), terms);
            for (uint32_t t = 0; t < terms; ++t) {
                EXPECT_EQ(call.infos[t].kind, KT_MVS_INFO_MATCHED) << "term " << t;
                EXPECT_EQ(call.infos[t].object, e.objectAndEdits[t].first) << "term " << t;
                EXPECT_EQ(call.infos[t].edits, e.objectAndEdits[t].second) << "term " << t;
                EXPECT_EQ(call.infos[t].position, e.ranges[t].start) << "term " << t;
                EXPECT_EQ(call.infos[t].end, e.ranges[t].end) << "term " << t;
            }
        }
        CloseIndex();
    }
}

// Two nested places of three counting terms (threshold 2): reported only
// with index flag 0x80, or 0x100 when no counting term can widen; when one
// can, another pass follows instead.
TEST_F(MvsCollateTest, PlaceOnlyMatches) {
    const struct {
        uint64_t flags;
        uint32_t thirdMaximum;
        size_t reports;
        StatusCode result;
    } cases[] = {
        {0, 0, 0, 0},
        {KT_MVS_INDEX_PLACE_ONLY, 0, 1, 0},
        {KT_MVS_INDEX_POSTCODE_PLACE, 0, 1, 0},
        {KT_MVS_INDEX_POSTCODE_PLACE, 1, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        MvsIndexWriter writer = MvsGoldenWriter();
        const int outer = writer.AddRecord(6, OneGroupRecord(0x70, 1, {1, 999}));  // (1, 1000)
        const int inner = writer.AddRecord(6, OneGroupRecord(0x71, 1, {50, 10}));  // (50, 60)
        OpenIndex(writer, Source::Image, c.flags);
        SetTerms(3);
        terms_[2].dwMaxEditDistance = c.thirdMaximum;
        instance_->threshold = 2;
        AddMatch(0, outer);
        AddMatch(1, inner);
        EXPECT_EQ(mvs::MatchCompare(instance_), c.result);
        EXPECT_EQ(recorder_.matches.size(), c.reports);
        if (c.reports == 1) {
            EXPECT_EQ(recorder_.matches[0].position, 50u);
            EXPECT_EQ(recorder_.matches[0].infos.at(2).edits, KT_MVS_GIVEN_UP);
        }
        if (c.result == 1) { EXPECT_EQ(terms_[2].dwEditDistance, 1u); }
        CloseIndex();
    }
}

// A term whose groups are all premise data of a level above 0 lowers the
// counting terms needed: the street and the premise are then reported on
// their own; a premise of level 0 does not, and nothing is reported.
TEST_F(MvsCollateTest, PremiseOnlyTermsLowerTheCountingTermsNeeded) {
    const struct {
        uint8_t premiseByte;
        Words reported;
    } cases[] = {{0x41, {100, 300, 500}}, {0x40, {}}};
    for (const auto &c : cases) {
        MvsIndexWriter writer = MvsGoldenWriter();
        const int premise = writer.AddRecord(0, OneGroupRecord(c.premiseByte, 1, {500, 10}));  // (500, 510)
        OpenIndex(writer, Source::Image);
        SetTerms(2);
        AddMatch(0, kRecordAB);
        AddMatch(1, premise);
        EXPECT_EQ(mvs::MatchCompare(instance_), 0);
        EXPECT_EQ(MatchPositions(), c.reported);
        CloseIndex();
    }
}

// A street kept in section blocks: its values strictly inside the place's
// range (100, 200) are reported as numbers in range, from the image and
// through the data-record index buffer alike; and in a one-term search the
// pointers after a section group continue at its continuation position.
TEST_F(MvsCollateTest, SectionValuesInsideARange) {
    // Values 50, 110, 140, 160 | 180, 190, 220 as deltas from each block's
    // first value, packed in the shortest form and in the 5-byte form (a
    // block read through the data-record index buffer holds either whole).
    for (uint32_t packedBytes : {1u, 5u})
    for (Source source : {Source::Image, Source::File}) {
        SCOPED_TRACE(SourceName(source));
        SCOPED_TRACE(packedBytes);
        MvsIndexWriter writer = MvsGoldenWriter();
        const int place = writer.AddRecord(6, OneGroupRecord(0x70, 1, {100, 100}));  // (100, 200)
        Bytes values;
        for (uint32_t delta : {0u, 60u, 30u, 20u, 0u, 10u, 30u}) {
            values = Concat({values, MvsPackedNumber(delta, packedBytes)});
        }
        const int blocks = writer.AddRecord(kStreetArea, values);
        // Group 0 in the section; group 1's pointer at the continuation
        // (offset 7, after two bytes that are no pointer).
        const int street = writer.AddRecord(kStreetArea, {2, 0x18, 0x87, 0x19, 0x81, 0xFF, 0xFF, 0x8A});
        const uint32_t second = 4 * packedBytes;
        writer.AddSection({0x18, {street, 0}, {street, 7}, {{{blocks, 0}, 50, 4}, {{blocks, second}, 180, 3}}});
        OpenIndex(writer, source);
        SetTerms(2);
        AddMatch(0, place);
        AddMatch(1, street, 2);
        EXPECT_EQ(mvs::MatchCompare(instance_), 0);
        EXPECT_EQ(MatchPositions(), (Words{110, 140, 160, 180, 190}));
        for (const MvsMatchCall &call : recorder_.matches) {
            EXPECT_EQ(call.number, kNone);
            ASSERT_EQ(call.infos.size(), 2u);
            EXPECT_EQ(call.infos[0].object, 6u);
            EXPECT_EQ(call.infos[0].position, 100u);
            EXPECT_EQ(call.infos[1].kind, KT_MVS_INFO_IN_RANGE);
            EXPECT_EQ(call.infos[1].object, 3u);
            EXPECT_EQ(call.infos[1].edits, 2u);
        }
        CloseIndex();
    }
}

// A one-term search: the section group itself reports nothing, and the
// pointers of the group after it are read at the continuation position.
TEST_F(MvsCollateTest, PointersContinueAfterASectionGroup) {
    for (Source source : kSources) {
        SCOPED_TRACE(SourceName(source));
        MvsIndexWriter writer = MvsGoldenWriter();
        const int blocks = writer.AddRecord(kStreetArea, {0x80, 0xBC});
        const int street = writer.AddRecord(kStreetArea, {2, 0x18, 0x87, 0x19, 0x81, 0xFF, 0xFF, 0x8A});
        writer.AddSection({0x18, {street, 0}, {street, 7}, {{{blocks, 0}, 50, 2}}});
        OpenIndex(writer, source);
        SetTerms(1);
        AddMatch(0, street);
        EXPECT_EQ(mvs::MatchCompare(instance_), 0);
        EXPECT_EQ(RecordedGroups(), (std::vector<Group>{{3, 1, {10, 10}}}));
        CloseIndex();
    }
}

// The strict first pass needs every counting term: with one of two terms
// matched and one miss allowed, the first collation reports nothing and
// widens the missing term, the second reports. Flag 0x4000 on the first
// term (classified as a search does) reports at once.
TEST_F(MvsCollateTest, StrictFirstPassAndItsSwitch) {
    for (uint64_t firstFlags : {uint64_t{0}, uint64_t{KT_MVS_TERM_NO_STRICT}}) {
        SCOPED_TRACE(firstFlags);
        OpenIndex(MvsGoldenWriter(), Source::Image);
        SetTerms(2, 1);
        terms_[0].qwFlags = firstFlags;
        terms_[1].qwFlags = 0;
        request_.dwAllowedMisses = 1;
        mvs::ClassifyTerms(instance_, &request_);
        ASSERT_EQ(instance_->threshold, 1u);
        AddMatch(0, kRecordAB);
        if (firstFlags == 0) {
            ASSERT_TRUE(instance_->strictFirstPass);
            EXPECT_EQ(mvs::MatchCompare(instance_), 1);
            EXPECT_TRUE(recorder_.matches.empty());
            EXPECT_EQ(terms_[0].qwFlags & KT_MVS_TERM_SEARCH, 0u);  // matched: not searched again
            EXPECT_EQ(terms_[1].dwEditDistance, 1u);
            EXPECT_NE(terms_[1].qwFlags & KT_MVS_TERM_SEARCH, 0u);
        }
        EXPECT_EQ(mvs::MatchCompare(instance_), 0);
        EXPECT_EQ(MatchPositions(), (Words{100, 300}));
        CloseIndex();
    }
}

// The next pass decision when nothing was reported.
TEST_F(MvsCollateTest, NextPassDecision) {
    constexpr uint32_t kUp = KT_MVS_GIVEN_UP;
    const struct {
        const char *name;
        std::vector<std::pair<uint32_t, uint32_t>> terms;  // edit distance, maximum
        uint32_t threshold;
        StatusCode result;
        std::vector<uint32_t> after;
    } cases[] = {
        {"a term below its maximum widens", {{0, 2}}, 1, 1, {1}},
        {"every term at its maximum gives up", {{1, 1}, {0, 0}}, 1, 0, {kUp, kUp}},
        {"a given-up term no longer counts", {{0, 0}, {kUp, 1}}, 2, 0, {0, kUp}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OpenIndex(MvsGoldenWriter(), Source::Image);
        SetTerms(static_cast<uint32_t>(c.terms.size()));
        for (size_t t = 0; t < c.terms.size(); ++t) {
            terms_[t].dwEditDistance = c.terms[t].first;
            terms_[t].dwMaxEditDistance = c.terms[t].second;
        }
        instance_->threshold = c.threshold;
        EXPECT_EQ(mvs::MatchCompare(instance_), c.result);
        for (size_t t = 0; t < c.terms.size(); ++t) EXPECT_EQ(terms_[t].dwEditDistance, c.after[t]) << t;
        CloseIndex();
    }
}

// Damaged records give -1012 "MVS: unable to read data record" and report
// nothing; no count makes the reader look past the record's bytes.
TEST_F(MvsCollateTest, DamagedRecords) {
    const struct {
        const char *name;
        Bytes record;
    } cases[] = {
        {"no group header", {2}},
        {"second group header missing", {2, 0x18, 0x81}},
        {"fewer pointers than counted", {1, 0x18, 0x83, 0x81, 0x82}},
        {"count beyond the file", {1, 0x18, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"five-byte number cut at the end", {1, 0x18, 0x81, 0x00, 0x00, 0x01}},
        {"span missing", {1, 0x58, 0x81, 0x85}},
    };
    for (const auto &c : cases) {
        // Not from the file, where the tail block's bytes follow the record.
        for (Source source : {Source::Image, Source::CachedArea}) {
            SCOPED_TRACE(std::string(c.name) + ", " + SourceName(source));
            MvsIndexWriter writer = MvsGoldenWriter();
            // Last in the index (area 11), so that its bytes end the image
            // and the cached area.
            const int id = writer.AddRecord(11, c.record);
            OpenIndex(writer, source);
            SetTerms(1);
            AddMatch(0, kRecordAB);
            AddMatch(0, id);
            EXPECT_EQ(mvs::MatchCompare(instance_), KT_ERR_READ_SEEK);
            EXPECT_TRUE(recorder_.records.empty());
            EXPECT_NE(NewestError().find("MVS: unable to read data record"), std::string::npos) << NewestError();
            CloseIndex();
        }
    }
    OpenIndex(MvsGoldenWriter(), Source::Image);
    SetTerms(1);
    AddMatchAt(0, layout_.size + 10);
    EXPECT_EQ(mvs::MatchCompare(instance_), KT_ERR_READ_SEEK);
}

// The whole search as a host runs it (KTMVSAccess on a written index): a
// place word CA over (1, 1000) and the street AB; AB alone reports its
// record through the record callback, AB with CA their nested positions,
// and a search without any callback reports nothing.
TEST_F(MvsCollateTest, EndToEndThroughTheEntry) {
    const struct {
        std::vector<const char *> words;
        unsigned callbacks;
        std::vector<Group> records;
        Words matches;
    } cases[] = {
        {{"AB"}, MvsCallbackRecorder::kRecord | MvsCallbackRecorder::kMatch, {{3, 0, {100, 120, 300, 305}}}, {}},
        {{"CA", "AB"}, MvsCallbackRecorder::kMatch, {}, {100, 300}},
        {{"AB"}, 0, {}, {}},
    };
    for (const auto &c : cases) {
        MvsIndexWriter writer = MvsGoldenWriter();
        const int place = writer.AddRecord(6, OneGroupRecord(0x70, 1, {1, 999}));
        writer.Dictionary(0).trie.words.push_back({"CA", place, {}});
        OpenIndex(writer, Source::File, 0, c.callbacks);
        std::vector<MVSTerm> terms(c.words.size());
        for (size_t t = 0; t < terms.size(); ++t) terms[t].pszText = c.words[t];
        MVSSearchRequest request;
        std::memset(&request, 0, sizeof request);
        request.qwSize = sizeof request;
        request.dwFunction = KT_MVS_SEARCH;
        request.ptInstance = instance_;
        request.dwTermCount = static_cast<uint32_t>(terms.size());
        request.ptTerms = terms.data();
        instance_->work = nullptr;  // the search makes its own state
        EXPECT_EQ(KTMVSAccess(&request), KT_OK);
        EXPECT_EQ(RecordedGroups(), c.records);
        EXPECT_EQ(MatchPositions(), c.matches);
        for (const MvsMatchCall &call : recorder_.matches) EXPECT_EQ(call.infos.at(0).object, 6u);
        CloseIndex();
    }
}

}  // namespace
}  // namespace mvs_collate_test
}  // namespace kt::test
