// The refine and show-all search (2005) as a host sends it, on the glue
// fixture's town: scoring or not, the premise pre-match, the filter after
// the scans, the threshold, the same position under two references, and
// too many primary points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/uf_messages.h"
#include "kt_status_capture.h"
#include "kt_status_comms.h"
#include "support/lld_positions.h"
#include "support/capture/uf_glue_fixture.h"

namespace usg_refine_search_test {

using kt::capture::UfDataReplyBody;
using kt::capture::UfElement;
using kt::capture::UfRefineSearchBody;

constexpr uint16_t kAny = 0xFFFF;

// A test opens the connection, sends a search through Refine, decodes the answer with DecodeRefine
// and compares the positions with those the fixture knows by name. Open has to come first, since a
// refine without an open data set is refused and gets no reply.
class UsgRefineSearch : public kt::test::UfGlueTest {
protected:
    // The default limit is far above what the town can reach, so only a test that passes its own
    // value meets it. A failed ASSERT leaves just this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void Open(uint32_t maxMatches = 0xFFFFFFFF) {
        // The data set must be made current before the open, or the open fails with
        // KT_ERR_UF_GLUE_NO_SERVER.
        ASSERT_EQ(SelectDataSet(), KT_OK);
        ASSERT_EQ(OpenData(nullptr, maxMatches).status, KT_OK);
    }

    Exchange Refine(const std::string &text, std::vector<uint32_t> references, std::vector<UfElement> step = {},
                    uint32_t threshold = 25) {
        UfRefineSearchBody body;
        body.text = text;
        body.references = std::move(references);
        body.stepElements = std::move(step);
        // These settings are the same in each search sent through here, so results differ only by
        // text, references, step elements and threshold.
        body.sortOrder = {1, 2};
        body.itemOrder = {{3, 0, 0}};
        body.threshold = threshold;
        body.expandRanges = 1;
        std::vector<uint8_t> bytes;
        // ASSERT needs a function returning void, so a failed encoding is only recorded here and
        // the send still goes ahead.
        EXPECT_EQ(kt::capture::EncodeUfRefineSearch(body, &bytes), KT_OK);
        return Send(KT_USG_MSG_REFINE, Bytes(bytes), KT_USG_MSG_VERSION);
    }

    // Returns void and fills an out parameter because it uses ASSERT. The status and the number of
    // replies are checked before the first reply is read.
    static void DecodeRefine(const Exchange &exchange, UfDataReplyBody *reply) {
        ASSERT_EQ(exchange.status, KT_OK);
        ASSERT_EQ(exchange.replies.size(), 1u);
        EXPECT_EQ(exchange.replies[0].dwId, KT_USG_MSG_REFINE_REPLY);
        const std::string &body = exchange.replies[0].sBody;
        ASSERT_EQ(kt::capture::DecodeUfDataReply(reinterpret_cast<const uint8_t *>(body.data()), body.size(), reply),
                  KT_OK);
        EXPECT_EQ(reply->head.dataId, "GBR");
    }

    // The deepest position of each entry's record.
    static std::vector<uint64_t> EntryPositions(const UfDataReplyBody &reply) {
        std::vector<uint64_t> positions;
        for (const auto &entry : reply.entries) {
            positions.push_back(kt::test::DeepestPosition(entry.lld));
        }
        return positions;
    }

    // Readable form of a reply for failure messages. Each position is looked up backwards in the
    // fixture's name table; one the table does not hold prints as "?", and where two names share a
    // position the later one is shown.
    std::string Dump(const UfDataReplyBody &reply) {
        std::string text = "total " + std::to_string(reply.head.total) + " entries " + std::to_string(reply.head.entries) +
                           " flag " + std::to_string(reply.head.dataFlag) + ":";
        const std::vector<uint64_t> positions = EntryPositions(reply);
        for (size_t i = 0; i < positions.size(); ++i) {
            std::string name = "?";
            for (const auto &[key, value] : positions_) if (value == positions[i]) name = key;
            char line[96];
            // Bounded by the buffer size, so a long name is cut short instead of running past the
            // line. The cast makes the argument fit %llu on platforms where uint64_t is another
            // type.
            std::snprintf(line, sizeof line, " %s(%llu) f%03x s%u", name.c_str(), (unsigned long long)positions[i],
                          reply.entries[i].flags, reply.entries[i].score);
            text += line;
        }
        return text;
    }
};

// Show-all: no scoring, with or without step levels that call the filter.
TEST_F(UsgRefineSearch, ShowAllScoresNothing) {
    ASSERT_NO_FATAL_FAILURE(Open());
    for (const std::vector<UfElement> &step : {std::vector<UfElement>{}, std::vector<UfElement>{{0, 0, kAny}}}) {
        UfDataReplyBody reply;
        ASSERT_NO_FATAL_FAILURE(DecodeRefine(Refine("", {Pos("street")}, step), &reply));
        SCOPED_TRACE(Dump(reply));
        // A lower bound: six of the entries are checked by name below.
        EXPECT_GE(reply.head.total, 7u);
        // This holds while the total stays within the default threshold of 25; above that only
        // exact matches would be sent.
        EXPECT_EQ(reply.head.entries, reply.head.total);
        EXPECT_EQ(reply.head.dataFlag, 1u);
        for (const auto &entry : reply.entries) EXPECT_EQ(entry.score, 0u);
        const std::vector<uint64_t> positions = EntryPositions(reply);
        for (const char *name : {"1", "3", "range", "flat1", "flat2", "flat3"}) {
            EXPECT_NE(std::find(positions.begin(), positions.end(), Pos(name)), positions.end()) << name;
        }
    }
}

// A premise word of the reference in the text is taken out of the term and
// the scan runs as a listing: the flats come unscored, while the same
// search without that word scores them.
TEST_F(UsgRefineSearch, PremiseOfTheReferenceIsBlankedOutOfTheTerm) {
    ASSERT_NO_FATAL_FAILURE(Open());
    UfDataReplyBody blanked, scored;
    ASSERT_NO_FATAL_FAILURE(DecodeRefine(Refine("BUILDING FLAT", {Pos("building")}), &blanked));
    ASSERT_NO_FATAL_FAILURE(DecodeRefine(Refine("FLAT", {Pos("building")}), &scored));
    const std::vector<uint64_t> flats{Pos("flat1"), Pos("flat2"), Pos("flat3")};
    // Both searches must give the same flats in the same order, so the scores below are all that
    // tells the listing from the scored scan.
    EXPECT_EQ(EntryPositions(blanked), flats) << Dump(blanked);
    EXPECT_EQ(EntryPositions(scored), flats) << Dump(scored);
    for (const auto &entry : blanked.entries) EXPECT_EQ(entry.score, 0u);
    for (const auto &entry : scored.entries) EXPECT_NE(entry.score, 0u);
}

// Over the threshold only the exact matches travel: total = all matches.
TEST_F(UsgRefineSearch, ThresholdSendsOnlyExactMatches) {
    ASSERT_NO_FATAL_FAILURE(Open());
    struct ThresholdCase {
        const char *name;
        const char *text;
        const char *reference;
        std::vector<UfElement> step;
        uint32_t threshold;
        uint32_t total, entries, dataFlag;
        std::vector<std::string> sent;
    };
    // The text "1" under the street finds three entries. With threshold 2 that is one too many, so
    // the range, which is not exact, is held back while the total still says 3. Under "deep" the
    // single match is not exact, and threshold 0 leaves an empty reply with total 1 and data flag
    // 0.
    const ThresholdCase cases[] = {
        {"within", "1", "street", {}, 25, 3, 3, 1, {"1", "range", "flat1"}},
        {"over with exact ones", "1", "street", {}, 2, 3, 2, 1, {"1", "flat1"}},
        {"over without exact ones", "1", "deep", {}, 0, 1, 0, 0, {}},
    };
    for (const ThresholdCase &c : cases) {
        SCOPED_TRACE(c.name);
        UfDataReplyBody reply;
        ASSERT_NO_FATAL_FAILURE(DecodeRefine(Refine(c.text, {Pos(c.reference)}, c.step, c.threshold), &reply));
        SCOPED_TRACE(Dump(reply));
        EXPECT_EQ(reply.head.total, c.total);
        EXPECT_EQ(reply.head.entries, c.entries);
        EXPECT_EQ(reply.head.dataFlag, c.dataFlag);
        std::vector<uint64_t> sent;
        for (const std::string &name : c.sent) sent.push_back(Pos(name.c_str()));
        // Comparing whole lists checks the order of the entries as well as their presence.
        EXPECT_EQ(EntryPositions(reply), sent);
    }
}

// The same positions under two references (and the same reference twice)
// stay one entry each.
TEST_F(UsgRefineSearch, PositionFoundTwiceStaysOneEntry) {
    ASSERT_NO_FATAL_FAILURE(Open());
    UfDataReplyBody once, twice, nested;
    ASSERT_NO_FATAL_FAILURE(DecodeRefine(Refine("FLAT", {Pos("street")}), &once));
    ASSERT_NO_FATAL_FAILURE(DecodeRefine(Refine("FLAT", {Pos("street"), Pos("street")}), &twice));
    // The flats are reached from the building and again from the street. Kept apart they would
    // make six entries; merged by position they make three.
    ASSERT_NO_FATAL_FAILURE(DecodeRefine(Refine("FLAT", {Pos("building"), Pos("street")}), &nested));
    const std::vector<uint64_t> flats{Pos("flat1"), Pos("flat2"), Pos("flat3")};
    EXPECT_EQ(EntryPositions(once), flats) << Dump(once);
    EXPECT_EQ(EntryPositions(twice), flats) << Dump(twice);
    EXPECT_EQ(EntryPositions(nested), flats) << Dump(nested);
    EXPECT_EQ(nested.head.total, 3u);
}

// A range matched by a number carries the typed number as its matched text.
TEST_F(UsgRefineSearch, RangeMatchCarriesItsText) {
    ASSERT_NO_FATAL_FAILURE(Open());
    UfDataReplyBody reply;
    ASSERT_NO_FATAL_FAILURE(DecodeRefine(Refine("14", {Pos("street")}), &reply));
    ASSERT_EQ(EntryPositions(reply), std::vector<uint64_t>{Pos("range")}) << Dump(reply);
    // Both bits must be set: 0x001 marks an exact match and 0x004 a matched range text. Other bits
    // are left open.
    EXPECT_EQ(reply.entries[0].flags & 0x005u, 0x005u);
    const char *matched = nullptr;
    // Walks the entry's record to the range object, code 1, and takes the text from the first item
    // of its range. The pointer leads into the record held by reply and stays null if no level has
    // a range, which the ASSERT below catches before the comparison.
    for (uint32_t o = 0; o < reply.entries[0].lld->wObjCount; ++o) {
        const LLDObject *object = reply.entries[0].lld->pptObj[o];
        if (object->wObjectCode != 1) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            if (object->pptLevel[l]->ptRange != nullptr) matched = object->pptLevel[l]->ptRange->tFirst.psMatch;
        }
    }
    ASSERT_NE(matched, nullptr);
    EXPECT_STREQ(matched, "14");
}

// Hierarchical show-all past dwMaxMatches primary points: total 9999.
TEST_F(UsgRefineSearch, TooManyPrimaryPointsGiveNineNineNineNine) {
    // The limit is given when the connection is opened and holds for the searches sent on it.
    ASSERT_NO_FATAL_FAILURE(Open(2));
    // This request comes first only to switch the connection to hierarchical mode. Refine sets no
    // such field, so the search that follows relies on the mode left by this message, even though
    // it names another reference.
    kt::capture::UfGetDataBody get;
    get.kind = kt::capture::kUfKindChildren;
    get.threshold = 25;
    get.hierarchical = 1;
    get.references = {Pos("lane")};
    std::vector<uint8_t> bytes;
    ASSERT_EQ(kt::capture::EncodeUfGetData(KT_USG_MSG_GET_DATA, get, &bytes), KT_OK);
    ASSERT_EQ(Send(KT_USG_MSG_GET_DATA, Bytes(bytes), KT_USG_MSG_VERSION).status, KT_OK);
    UfDataReplyBody reply;
    ASSERT_NO_FATAL_FAILURE(DecodeRefine(Refine("", {Pos("street")}), &reply));
    // Reaching the limit is not an error to the host: DecodeRefine has already required KT_OK and
    // one reply. The special total alone tells it, with no entries and data flag 0.
    EXPECT_EQ(reply.head.total, KT_USG_TOO_MANY);
    EXPECT_EQ(reply.head.entries, 0u);
    EXPECT_EQ(reply.head.dataFlag, 0u);
    EXPECT_TRUE(reply.entries.empty());
}

TEST_F(UsgRefineSearch, MalformedBodyIsRefusedWithoutReply) {
    // Opened first so that the refusal comes from the body and not from a missing data set.
    ASSERT_NO_FATAL_FAILURE(Open());
    // The length is given because the body holds zero bytes; without it the string would end after
    // "12".
    const Exchange exchange = Send(KT_USG_MSG_REFINE, std::string("12\0\x05\0\0\0", 7), KT_USG_MSG_VERSION);
    EXPECT_EQ(exchange.status, KT_ERR_COMMS_BAD_VALUE);
    EXPECT_TRUE(exchange.replies.empty());
}

}  // namespace usg_refine_search_test
