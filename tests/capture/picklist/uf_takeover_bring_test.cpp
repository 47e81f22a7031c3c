// Taking the engine's results over: an engine whose count answer carries
// the take-over flag has every result fetched into the framework's current
// list, with references, Overlay positions, flags, the unused-input text of
// bottom entries and the list's status; a failure empties the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture/picklist/uf_takeover.h"
#include "capture/uf_session.h"
#include "support/capture/capture_fixture.h"
#include "support/capture/fake_engine.h"
#include "support/writers/lld_builder.h"
#include "support/kernel_fixture.h"
#include "support/capture/uf_single_data_server.h"

namespace uf_takeover_bring_test {

using kt::test::FakeEngine;
using kt::test::LLDBuilder;
using kt::test::LLDPtr;

// One result as the fake engine hands it out.
struct BringResult {
    std::string text;
    uint32_t score = 0;
    uint64_t flags = 0;
    std::vector<uint64_t> refs;
    LLDPtr lld;
    std::vector<UnusedLine> unused;
};

// A fake engine that hands out the scripted results, all taken over.
class BringEngine {
public:
    void Install(UFInstance *session, uint64_t id) {
        engine_ = std::make_unique<FakeEngine>(id);
        session->dwCurrentEngineID = id;
        session->pvEngineInstance = engine_->Instance();
        engine_->OnCode(KT_UFE_RESULT_COUNT, [this](UFEngineRequest *request) {
            auto *reply = reinterpret_cast<UFEngineCountReply *>(request);
            reply->qwCount = results.size();
            reply->qwTotal = total >= 0 ? static_cast<uint64_t>(total) : results.size();
            reply->dwTakeOver = 1;
            request->iStatus = 0;
        });
        engine_->OnCode(KT_UFE_GET_RESULT, [this](UFEngineRequest *request) {
            auto *reply = reinterpret_cast<UFEngineResultReply *>(request);
            if (reply->qwIndex == failAt) {
                request->iStatus = KT_ERR_UF_SIEVE_RESULT;
                return;
            }
            BringResult &r = results.at(reply->qwIndex);
            reply->psPicklistText = r.text.c_str();
            reply->dwScore = r.score;
            reply->qwItemFlags = r.flags;
            reply->qwDataRefCount = r.refs.size();
            reply->pqwDataRefs = r.refs.empty() ? nullptr : r.refs.data();
            reply->ptLLD = r.lld.get();
            reply->dwUnmatchedCount = static_cast<uint32_t>(r.unused.size());
            reply->pvUnmatched = r.unused.empty() ? nullptr : r.unused.data();
            request->iStatus = 0;
        });
    }
    // The engine's records are freed while the library still runs.
    void Release() {
        results.clear();
        engine_.reset();
    }
    FakeEngine &Engine() { return *engine_; }

    BringResult &Add(std::string text, uint32_t score, uint64_t flags = KT_UF_ITEM_BOTTOM) {
        results.push_back(BringResult{std::move(text), score, flags, {}, nullptr, {}});
        return results.back();
    }

    std::vector<BringResult> results;
    int64_t total = -1;
    uint64_t failAt = UINT64_MAX;

private:
    std::unique_ptr<FakeEngine> engine_;
};

LLDPtr Street(uint64_t streetPos, uint64_t placePos) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, streetPos).Tag(0, "HIGH STREET");
    b.Object(KT_OBJ_PLACE).Level(0, placePos).Tag(0, "TOWN");
    return b.Build();
}

class UFTakeover : public kt::test::CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        UseEngine(KT_UF_ENGINE_VERIFY_BATCH);
    }
    void TearDown() override {
        ClearMatchHead(Session()->ptCurrent);
        fake_.Release();
        CaptureTest::TearDown();
    }
    void UseEngine(uint64_t id) { fake_.Install(Session(), id); }
    BringResult &Add(std::string text, uint32_t score, uint64_t flags = KT_UF_ITEM_BOTTOM) {
        return fake_.Add(std::move(text), score, flags);
    }

    StatusCode Bring() {
        total = count = 0;
        return kt::capture::BringToUF(Session(), &total, &count, nullptr, nullptr);
    }

    Picklist &List() { return *Session()->ptCurrent; }
    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (uint64_t i = 0; i < List().dwExactMatches; ++i) texts.emplace_back(List().ptItems[i].sPicklist);
        return texts;
    }

    BringEngine fake_;
    std::vector<BringResult> &results_ = fake_.results;
    int64_t &total_ = fake_.total;
    uint64_t &failAt_ = fake_.failAt;
    uint64_t total = 0;
    uint64_t count = 0;
};

TEST_F(UFTakeover, AllResultsHeldGiveTheWholeListWithoutStatusEntry) {
    for (uint32_t i = 0; i < 5; ++i) Add("ENTRY " + std::to_string(i), 60 + 10 * i).lld = Street(100 + i, 50);
    Session()->bInfoInPicklists = 1;
    std::strcpy(Session()->sSearch, "HIGH ST");

    EXPECT_EQ(Bring(), KT_OK);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(total, 5u);
    const std::vector<std::string> best = {"ENTRY 4", "ENTRY 3", "ENTRY 2", "ENTRY 1", "ENTRY 0"};
    EXPECT_EQ(Texts(), best);
    EXPECT_EQ(List().dwMatches, 5u);
    EXPECT_EQ(List().bDataAtClient, 1u);
    EXPECT_EQ(List().bMoreAtServer, 0u);
    EXPECT_STREQ(List().sSearch, "HIGH ST");
    EXPECT_EQ(Session()->bHandling, 1u);
    for (uint64_t i = 0; i < 5; ++i) {
        const PicklistItem &entry = List().ptItems[i];
        EXPECT_EQ(entry.ptHead, &List());
        EXPECT_EQ(entry.dwFlags & (KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_ERROR_MESSAGE), 0u);
        // The entry's own copy of the engine's address.
        ASSERT_NE(entry.ptData, nullptr);
        EXPECT_NE(entry.ptData, results_[entry.dwEnginePosition].lld.get());
        EXPECT_EQ(entry.wScore, 60 + 10 * entry.dwEnginePosition);
    }
}

TEST_F(UFTakeover, ReferencesAndOverlayPositions) {
    // A single engine reference below the address's highest position gives
    // way to it; one above it stays; two or more are copied.
    Add("LOW REF", 90).lld = Street(700, 300);
    Add("HIGH REF", 80).lld = Street(700, 300);
    Add("TWO REFS", 70).lld = Street(700, 300);
    results_[0].refs = {5};
    results_[1].refs = {9000};
    results_[2].refs = {11, 12};

    ASSERT_EQ(Bring(), KT_OK);
    ASSERT_EQ(Texts(), (std::vector<std::string>{"LOW REF", "HIGH REF", "TWO REFS"}));
    const PicklistItem *e = List().ptItems;
    ASSERT_EQ(e[0].dwDataObjects, 1u);
    EXPECT_EQ(e[0].pdwDataObject[0], 700u);
    ASSERT_EQ(e[1].dwDataObjects, 1u);
    EXPECT_EQ(e[1].pdwDataObject[0], 9000u);
    ASSERT_EQ(e[2].dwDataObjects, 2u);
    EXPECT_EQ(e[2].pdwDataObject[1], 12u);
    // Positions ascending, closed by 0.
    EXPECT_EQ(e[0].adwOVRef[0], 300u);
    EXPECT_EQ(e[0].adwOVRef[1], 700u);
    EXPECT_EQ(e[0].adwOVRef[2], 0u);
}

TEST_F(UFTakeover, OverlayPositionsStopAtNineteen) {
    LLDBuilder b("GBR");
    auto place = b.Object(KT_OBJ_PLACE);
    for (uint32_t l = 0; l < 25; ++l) place.Level(l, 1000 - l).Tag(0, "P");
    Add("DEEP", 50).lld = b.Build();

    ASSERT_EQ(Bring(), KT_OK);
    const PicklistItem &entry = List().ptItems[0];
    EXPECT_EQ(entry.adwOVRef[0], 982u);  // the first 19 levels, ascending
    EXPECT_EQ(entry.adwOVRef[18], 1000u);
    EXPECT_EQ(entry.adwOVRef[19], 0u);
}

struct RangeCase {
    const char *name;
    bool resolved;
    uint32_t expand;
    uint64_t set;
    uint64_t clear;
};

TEST_F(UFTakeover, RangeEntries) {
    const RangeCase cases[] = {
        {"unresolved, not expanded", false, 0, KT_UF_ITEM_RANGE | KT_UF_ITEM_CANT_SELECT | KT_UF_ITEM_BOTTOM,
         KT_UF_ITEM_RESOLVED_RANGE},
        {"unresolved, expanded", false, 1, KT_UF_ITEM_RANGE, KT_UF_ITEM_BOTTOM | KT_UF_ITEM_CANT_SELECT},
        {"resolved", true, 0, KT_UF_ITEM_RANGE | KT_UF_ITEM_RESOLVED_RANGE | KT_UF_ITEM_BOTTOM,
         KT_UF_ITEM_CANT_SELECT},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        results_.clear();
        Session()->bExpandRanges = c.expand;
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH STREET");
        auto item = b.Object(KT_OBJ_RANGE).Level(0, 200).Range(0, 10).Item();
        item.Numeric(2).Step(2).Element(KT_OBJ_PREMISE, 0);
        if (c.resolved) item.Match("12");
        Add("2-20 HIGH STREET", 80).lld = b.Build();

        ASSERT_EQ(Bring(), KT_OK);
        const uint64_t flags = List().ptItems[0].dwFlags;
        EXPECT_EQ(flags & c.set, c.set);
        EXPECT_EQ(flags & c.clear, 0u);
    }
}

TEST_F(UFTakeover, FailureEmptiesTheList) {
    for (uint32_t i = 0; i < 4; ++i) Add("ENTRY " + std::to_string(i), 50).lld = Street(100 + i, 50);
    failAt_ = 2;
    EXPECT_EQ(Bring(), KT_ERR_UF_SIEVE_RESULT);
    EXPECT_EQ(List().dwExactMatches, 0u);
    EXPECT_EQ(List().ptItems, nullptr);
    EXPECT_EQ(Session()->bHandling, 0u);
}

// The entry array is not cleared when it is made: every slot is cleared as
// it is taken. A block of the array's size, dirtied and given back just
// before, is what the allocator hands out next; whatever the take-over does
// not set must still read as empty (a child list with garbage pointers
// would be freed at the end of the test).
TEST_F(UFTakeover, EntriesTakenIntoADirtyArrayStartEmpty) {
    const uint64_t arrayBytes = 64 * sizeof(PicklistItem);
    void *dirty = _AllocFixed(0, arrayBytes);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xAB, arrayBytes);
    KTFreeFixed(dirty);
    for (uint32_t i = 0; i < 3; ++i) Add("ENTRY " + std::to_string(i), 70 + i).lld = Street(100 + i, 50);

    ASSERT_EQ(Bring(), KT_OK);
    ASSERT_EQ(List().dwExactMatches, 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        const PicklistItem &entry = List().ptItems[i];
        EXPECT_EQ(entry.tChild.ptItems, nullptr);
        EXPECT_EQ(entry.tChild.dwExactMatches, 0u);
        EXPECT_EQ(entry.tChild.ptRefine, nullptr);
        EXPECT_EQ(entry.sExtraText[0], '\0');
        EXPECT_EQ(entry.dwFlags & KT_UF_ITEM_INCLUDES_USER_DATA, 0u);
    }
}

// An appended entry is empty but for its list, whatever its slot held
// (entries given up earlier leave their bytes behind); the entries before
// it are untouched.
TEST_F(UFTakeover, AppendedEntryIsEmptyWhateverItsSlotHeld) {
    Picklist list{};
    PicklistItem *first = nullptr;
    ASSERT_EQ(kt::capture::TakeoverAppendEntry(&list, "test", &first), KT_OK);
    std::strcpy(first->sPicklist, "FIRST");
    // Every slot past the held one dirtied, as a shorter count leaves it.
    std::memset(&list.ptItems[1], 0xAB, 63 * sizeof(PicklistItem));

    PicklistItem *second = nullptr;
    ASSERT_EQ(kt::capture::TakeoverAppendEntry(&list, "test", &second), KT_OK);
    ASSERT_EQ(list.dwExactMatches, 2u);
    EXPECT_EQ(second, &list.ptItems[1]);
    EXPECT_EQ(second->ptHead, &list);
    PicklistItem expected{};
    expected.ptHead = &list;
    EXPECT_EQ(std::memcmp(second, &expected, sizeof expected), 0);
    EXPECT_STREQ(list.ptItems[0].sPicklist, "FIRST");
    ClearMatchHead(&list);
}

// Ended searches leave their entry arrays (the list's and its entries'
// child lists') with the session: the next search's list takes one of them
// and holds only its own entries, with empty child lists. An array of a
// search of very many results is freed, not kept.
TEST_F(UFTakeover, ArraysOfEndedSearchesServeTheNextOnesUpToABound) {
    for (uint32_t i = 0; i < 5; ++i) Add("ENTRY " + std::to_string(i), 90 - i).lld = Street(100 + i, 50);
    ASSERT_EQ(Bring(), KT_OK);
    PicklistItem *final = nullptr;
    ASSERT_EQ(kt::capture::SpareAppendEntry(Session(), &List().ptItems[0].tChild, "test", &final), KT_OK);
    final->ptData = Street(100, 50).release();
    const std::vector<const PicklistItem *> ended = {List().ptItems, List().ptItems[0].tChild.ptItems};
    kt::capture::SearchResetSession(Session());
    EXPECT_EQ(List().ptItems, nullptr);

    results_.clear();
    Add("KINGS ROAD", 80).lld = Street(300, 60);
    Add("KINGS LANE", 70).lld = Street(301, 60);
    ASSERT_EQ(Bring(), KT_OK);
    EXPECT_NE(std::find(ended.begin(), ended.end(), List().ptItems), ended.end());
    EXPECT_EQ(Texts(), (std::vector<std::string>{"KINGS ROAD", "KINGS LANE"}));
    for (uint64_t i = 0; i < List().dwExactMatches; ++i) {
        EXPECT_EQ(List().ptItems[i].tChild.ptItems, nullptr);
        EXPECT_EQ(List().ptItems[i].tChild.dwExactMatches, 0u);
    }
    kt::capture::SearchResetSession(Session());

    results_.clear();
    for (uint32_t i = 0; i < 400; ++i) Add("STREET " + std::to_string(i), 50).lld = Street(1000 + i, 60);
    ASSERT_EQ(Bring(), KT_OK);
    const PicklistItem *large = List().ptItems;
    kt::capture::SearchResetSession(Session());
    for (uint32_t s = 0; s < kt::capture::kSpareItemArrays; ++s) {
        EXPECT_NE(Session()->aptSpareItems[s], large);
        EXPECT_LE(Session()->adwSpareRoom[s], 324u);
    }
}

TEST_F(UFTakeover, WithoutTakeOverOnlyTheCountsAreRelayed) {
    fake_.Engine().OnCode(KT_UFE_RESULT_COUNT, [](UFEngineRequest *request) {
        auto *reply = reinterpret_cast<UFEngineCountReply *>(request);
        reply->qwCount = 25;
        reply->qwTotal = 400;
        reply->dwBusy = 1;
        reply->iWarningStatus = KT_ERR_UF_SOME_HELD;
        request->iStatus = 0;
    });
    uint32_t busy = 0;
    int32_t warning = 0;
    EXPECT_EQ(kt::capture::BringToUF(Session(), &total, &count, &busy, &warning), KT_OK);
    EXPECT_EQ(count, 25u);
    EXPECT_EQ(total, 400u);
    EXPECT_EQ(busy, 1u);
    EXPECT_EQ(warning, KT_ERR_UF_SOME_HELD);
    EXPECT_EQ(List().bMoreAtServer, 1u);
    EXPECT_EQ(List().dwExactMatches, 0u);
    EXPECT_EQ(fake_.Engine().Codes(), std::vector<uint32_t>{KT_UFE_RESULT_COUNT});
}

TEST_F(UFTakeover, NoneHeldOfManyBelowTheCrudestGivesAnUnselectableEntry) {
    Picklist below{};
    Session()->ptCurrent = &below;  // a refinement of the crudest list
    below.ptCrude = &Session()->tBase;
    Session()->bInfoInPicklists = 1;
    total_ = 1200;

    EXPECT_EQ(Bring(), KT_ERR_UF_NONE_HELD_LARGE);
    ASSERT_EQ(below.dwExactMatches, 1u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(below.ptItems[0].dwFlags, KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_CANT_SELECT);
    EXPECT_EQ(below.ptItems[0].ptData, nullptr);
    EXPECT_NE(below.ptItems[0].sPicklist[0], '\0');
    ClearMatchHead(&below);
    Session()->ptCurrent = &Session()->tBase;
}

// The drill-down engine's stage-two statuses are answered as the plain
// ones; the entry keeps the stage-two status.
TEST_F(UFTakeover, StageTwoStatusesAnsweredAsPlainOnes) {
    struct Case {
        int64_t total;
        StatusCode answer;
        uint64_t flags;
    };
    const Case cases[] = {
        {100, KT_ERR_UF_NONE_HELD, KT_UF_ITEM_INFORMATIONAL},
        {1200, KT_ERR_UF_NONE_HELD_LARGE, KT_UF_ITEM_INFORMATIONAL | KT_UF_ITEM_CANT_SELECT},
    };
    UseEngine(KT_UF_ENGINE_SIEVE);
    Session()->dwSVMode = 3;
    Session()->bInfoInPicklists = 1;
    ASSERT_EQ(AddStepLevel(&Session()->tStepLevelHead, KT_UF_ENGINE_SIEVE, 0), KT_OK);
    UpdateStepLevelInformation(&Session()->tStepLevelHead, KT_UF_LEVEL_STAGE2_EXISTS, KT_UF_UPDATE_SET, 0x200);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        results_.clear();
        for (uint32_t i = 0; i < 10; ++i) Add("E" + std::to_string(i), 50).lld = Street(100 + i, 50);
        total_ = c.total;
        UpdateStepLevelInformation(&Session()->tStepLevelHead, KT_UF_LEVEL_INFORMATIONALS, KT_UF_UPDATE_SET, 0);
        EXPECT_EQ(Bring(), c.answer);
        ASSERT_EQ(List().dwExactMatches, 11u);
        EXPECT_EQ(List().ptItems[10].dwFlags, c.flags);
        // The drill-down engine's scores are not shown.
        EXPECT_EQ(List().ptItems[0].wScore, 0u);
    }
}

// ---- Unused input of bottom entries on the batch road ----------------------

// The batch road: a session opened as a host opens it, so that complete
// neighbours with one text are refreshed from the server's data.
class UFTakeoverUnused : public kt::test::CaptureOpenTest {
protected:
    void SetUp() override {
        CaptureOpenTest::SetUp();
        OpenSession();
        ASSERT_FALSE(HasFatalFailure());
        openedId_ = Session()->dwCurrentEngineID;
        openedInstance_ = Session()->pvEngineInstance;
        fake_.Install(Session(), KT_UF_ENGINE_VERIFY_BATCH);
        Session()->dwSearchFlags = 0x20;
        Session()->dwNumSearchTerms = 2;
        LLDPtr fresh = Street(100, 50);
        ASSERT_EQ(kt::test::RegisterSingleDataForTests(Session(), 100, fresh.get()), KT_OK);
    }
    void TearDown() override {
        kt::test::ClearSingleDataForTests();
        if (Session() != nullptr) {
            ClearMatchHead(Session()->ptCurrent);
            // The session closes the engine it opened itself.
            Session()->dwCurrentEngineID = openedId_;
            Session()->pvEngineInstance = openedInstance_;
        }
        fake_.Release();
        CaptureOpenTest::TearDown();
    }
    static UnusedLine Line(const char *text, const char *kind, uint64_t flags = 0) {
        UnusedLine line{};
        line.qwPartFlag = flags;
        line.psText = text;
        line.psKindText = kind;
        return line;
    }
    StatusCode Bring() {
        total = count = 0;
        return kt::capture::BringToUF(Session(), &total, &count, nullptr, nullptr);
    }
    Picklist &List() { return *Session()->ptCurrent; }

    BringEngine fake_;
    uint64_t openedId_ = 0;
    void *openedInstance_ = nullptr;
    uint64_t total = 0;
    uint64_t count = 0;
};

struct UnusedCase {
    const char *kind;
    uint32_t score;
    const char *extra;      // expected extra text
    uint32_t expectedScore;
};

TEST_F(UFTakeoverUnused, TheChosenTextBecomesTheExtraText) {
    const UnusedCase cases[] = {
        {"B", 80, "FLAT 3\x05" "B", 100},
        {"B", 30, "FLAT 3\x05" "B", 80},
        {"S", 80, "", 80},
        {nullptr, 80, "FLAT 3", 100},
    };
    for (const UnusedCase &c : cases) {
        SCOPED_TRACE(c.kind != nullptr ? c.kind : "NULL");
        fake_.results.clear();
        fake_.Add("HIGH STREET", c.score).lld = Street(100, 50);
        fake_.results[0].unused = {Line("FLAT 3", c.kind)};

        ASSERT_EQ(Bring(), KT_OK);
        // With an extra text a plain copy of the entry follows, with the
        // engine's score.
        const PicklistItem *withText = nullptr;
        for (uint64_t i = 0; i < List().dwExactMatches; ++i)
            if (List().ptItems[i].sExtraText[0] != '\0') withText = &List().ptItems[i];
        if (c.extra[0] == '\0') {
            EXPECT_EQ(withText, nullptr);
            EXPECT_EQ(List().dwExactMatches, 1u);
            EXPECT_EQ(List().ptItems[0].wScore, c.expectedScore);
            continue;
        }
        ASSERT_NE(withText, nullptr);
        EXPECT_STREQ(withText->sExtraText, c.extra);
        EXPECT_EQ(withText->wScore, c.expectedScore);
        EXPECT_EQ(withText->wUnadjustedScore, c.score);
        EXPECT_EQ(withText->dwUnmatched, 1u);
        EXPECT_EQ(List().dwExactMatches, 2u);
        EXPECT_EQ(count, 2u);
    }
}

TEST_F(UFTakeoverUnused, OnlyBottomStreetEntriesWithTheFlagChoose) {
    struct Case {
        const char *name;
        uint64_t searchFlags;
        uint64_t entryFlags;
        bool premise;
    };
    const Case cases[] = {
        {"without search flag 0x20", 0, KT_UF_ITEM_BOTTOM, false},
        {"not a bottom entry", 0x20, 0, false},
        {"a premise below the street", 0x20, KT_UF_ITEM_BOTTOM, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake_.results.clear();
        Session()->dwSearchFlags = c.searchFlags;
        LLDBuilder b("GBR");
        b.Object(KT_OBJ_STREET).Level(0, 100).Tag(0, "HIGH STREET");
        if (c.premise) b.Object(KT_OBJ_PREMISE).Level(0, 120).Tag(0, "12");
        fake_.Add("HIGH STREET", 80, c.entryFlags).lld = b.Build();
        fake_.results[0].unused = {Line("FLAT 3", "B")};
        ASSERT_EQ(Bring(), KT_OK);
        ASSERT_EQ(List().dwExactMatches, 1u);
        EXPECT_STREQ(List().ptItems[0].sExtraText, "");
        EXPECT_EQ(List().ptItems[0].wScore, 80u);
    }
}

// ---- The choice itself -----------------------------------------------------

// The chosen text is a library string: the choices run within a start-up.
class UFTakeoverChoice : public kt::test::KernelTest {};

TEST_F(UFTakeoverChoice, ScoresForTheInputLeftUnused) {
    const UnusedLine flat{0, 0, 0, 0, 0, 0, "B", "FLAT 3"};
    struct Case {
        uint64_t terms;
        uint32_t score;
        bool usa;
        uint32_t expected;
    };
    const Case cases[] = {
        {2, 80, false, 100}, {2, 30, false, 80}, {2, 80, true, 75},
        {1, 80, false, 100},  // a = 1, d = 0: f = 100, e = 0
        {4, 10, false, 35},   // a = 4, d = 3: e = 75 - 10, f = (6 + 2) * 100 / 8
        {0, 42, false, 42},   // no terms: the score stays
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.terms << " terms, score " << c.score << (c.usa ? " USA" : ""));
        const auto choice = kt::capture::ChooseUnmatchedText(&flat, 1, c.score, c.terms, "", 0, c.usa);
        EXPECT_EQ(choice.text, "FLAT 3\x05" "B");
        EXPECT_EQ(choice.score, c.expected);
    }
}

TEST_F(UFTakeoverChoice, ValuesOfTheKinds) {
    struct Case {
        const char *kind;
        const char *text;
        int64_t value;
    };
    const Case cases[] = {
        {"B", "FLAT 3", 310}, {"P", "FLAT", 300},  {"S", "FLAT 3", -90},   {"C", "X", -800},
        {"L", "X", -800},     {nullptr, "X", 200}, {"Q", "7", 210},        {"", "X", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const UnusedLine line{0, 0, 0, 0, 0, 0, c.kind, c.text};
        EXPECT_EQ(kt::capture::UnmatchedValue(line, nullptr), c.value);
    }
}

TEST_F(UFTakeoverChoice, TheLastTermWinsWithFlag40) {
    const UnusedLine lines[] = {
        {0, 0, 0, 0, 0, 0, "B", "FLAT 3"},
        {0, 0, 0, 0, 0, 0, "S", "rear"},
    };
    // Without the flag the flat wins; with it the text equal to the last
    // term (case and blanks aside) is taken, though its kind counts against.
    EXPECT_EQ(kt::capture::ChooseUnmatchedText(lines, 2, 80, 3, "1 HIGH ST, REAR", 0, false).text, "FLAT 3\x05" "B");
    EXPECT_EQ(kt::capture::ChooseUnmatchedText(lines, 2, 80, 3, "1 HIGH ST, REAR ", 0x40, false).text,
              "rear\x05" "S");
}

TEST_F(UFTakeoverChoice, NothingChosenLeavesTheScore) {
    const UnusedLine lines[] = {
        {0, 0, 0, 0, 0, 0, "S", "ROAD"},  // 200 - 300
        {0, 0, 0, 0, 0, 0, "C", "TOWN"},  // 200 - 1000
    };
    const auto choice = kt::capture::ChooseUnmatchedText(lines, 2, 77, 2, "", 0, false);
    EXPECT_EQ(choice.text, "");
    EXPECT_EQ(choice.score, 77u);
    EXPECT_EQ(kt::capture::ChooseUnmatchedText(nullptr, 3, 77, 2, "", 0, false).score, 77u);
}

TEST_F(UFTakeoverChoice, LongTextsLoseTheKindAndStopAt159) {
    const std::string fits(155, 'A');
    const std::string tooLong(156, 'A');
    const std::string huge(400, 'A');
    const UnusedLine a{0, 0, 0, 0, 0, 0, "BXYZ", fits.c_str()};
    const UnusedLine b{0, 0, 0, 0, 0, 0, "B", tooLong.c_str()};
    const UnusedLine c{0, 0, 0, 0, 0, 0, "B", huge.c_str()};
    EXPECT_EQ(kt::capture::ChooseUnmatchedText(&a, 1, 0, 2, "", 0, false).text, fits + "\x05" "BXY");
    EXPECT_EQ(kt::capture::ChooseUnmatchedText(&b, 1, 0, 2, "", 0, false).text, tooLong);
    EXPECT_EQ(kt::capture::ChooseUnmatchedText(&c, 1, 0, 2, "", 0, false).text, std::string(159, 'A'));
}

TEST_F(UFTakeoverChoice, OwnTermEntriesRaiseTheTermCount) {
    // a = 1 + 1 own term = 2, d = 1: as two search terms.
    const UnusedLine own{1, 0, 0, 0, 0, 0, "B", "FLAT 3"};
    EXPECT_EQ(kt::capture::ChooseUnmatchedText(&own, 1, 30, 1, "", 0, false).score, 80u);
}

}  // namespace uf_takeover_bring_test
