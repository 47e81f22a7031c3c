// The step post-processing of the drill-down glue, called directly after a
// real step of the reader through a store on a small data set of its own:
// the keyless group and the count it changes, the leaf and person bits of
// street entries, organisations expanded into the addresses below them,
// the matched elements and tags of the parents, and PO box steps served
// from the data store (the head-only answer of a large count, the parents
// not below one another, non-leaf matches replaced by their leaves, the
// text selecting the matches to list, a client message stopping the scan).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "drilldown/sig_flows.h"
#include "drilldown/sig_glue.h"
#include "drilldown/sig_messages.h"
#include "drilldown/sig_step_pobox.h"
#include "kt_sieve.h"
#include "kt_sieve_glue.h"
#include "kt_thread.h"
#include "support/writers/ads_writer.h"
#include "support/hosts/comms_fixture.h"
#include "support/kernel_fixture.h"
#include "support/datasets/sieve_dataset.h"
#include "support/datasets/sig_post_datasets.h"
#include "support/writers/sieve_index_writer.h"
#include "support/temp_dir.h"
#include "support/writers/tree_writer.h"

namespace {

using kt::test::kSieveNone;
using kt::test::kSieveOrg;
using kt::test::kSieveStreet;

using kt::test::StepOffice;
using kt::test::WriteStepOffice;

uint32_t StepOfficePos(uint64_t position) { return static_cast<uint32_t>(position); }

// A matched-tag word: object code, level, tag number, match value.
uint32_t StepWord(uint32_t object, uint32_t level, uint32_t tag, uint32_t match) {
    return object << 24 | level << 16 | tag << 8 | match;
}

class SigStepPostTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        office_ = WriteStepOffice(set_);
        host_ = std::make_unique<kt::test::SieveHost>(set_, kt::test::SieveDictionaryPlace::kFile, "staff");
        ASSERT_TRUE(host_->Ok()) << host_->StoreStatus() << " " << host_->ReaderStatus();
        instance_.reader = host_->Reader();
        instance_.store = host_->Store();
        instance_.capabilities = host_->Capabilities();
        // No progress message is due while a test runs.
        instance_.progressTime = KTTickCount();
    }
    void TearDown() override {
        instance_.reader = nullptr;
        instance_.store = nullptr;
        host_.reset();
        KernelTest::TearDown();
    }

    // Searches "" and steps into the result with the key, as the glue does.
    StatusCode Step(const char *key, uint64_t kind, SviStepRequest &step) {
        SviSearchRequest search{};
        search.qwSize = sizeof search;
        search.dwFunction = KT_SVI_SEARCH;
        search.ptReader = host_->Reader();
        search.dwRestart = 1;
        search.pszText = "";
        search.dwMaxResults = 50;
        EXPECT_EQ(KTSVIAccess(&search), KT_OK);
        int64_t index = -1;
        for (uint64_t i = 0; i < search.qwCount; ++i) {
            if (std::string(search.ptResults[i].szKey) == key) index = static_cast<int64_t>(i);
        }
        EXPECT_GE(index, 0) << key;
        step = SviStepRequest{};
        step.qwSize = sizeof step;
        step.dwFunction = KT_SVI_STEP;
        step.ptReader = host_->Reader();
        step.dwRestart = 1;
        step.iIndex = index;
        step.pszText = "";
        step.dwMaxResults = 50;
        step.qwStepFlags = kind;
        return KTSVIAccess(&step);
    }

    kt::test::TempDir dir_;
    kt::test::SieveDataSet set_{dir_.path()};
    StepOffice office_;
    std::unique_ptr<kt::test::SieveHost> host_;
    kt::sig::SieveGlueInstance instance_;
};

// One written entry as the tests compare it: the positions and the glue's
// bits (leaf, persons).
struct StepPostRow {
    std::vector<uint64_t> positions;
    uint32_t bits = 0;
    bool keyless = false;
    bool operator==(const StepPostRow &) const = default;
};

std::vector<StepPostRow> StepPostRows(const kt::sig::StepReplyBody &body) {
    std::vector<StepPostRow> rows;
    for (const auto &entry : body.entries) {
        StepPostRow row;
        row.positions.assign(entry.positions.begin(), entry.positions.end());
        row.bits = entry.flags & (KT_SIG_ENTRY_LEAF | KT_SIG_ENTRY_PERSONS);
        row.keyless = (entry.flags & KT_SVI_ENTRY_NO_KEY) != 0;
        rows.push_back(row);
    }
    return rows;
}

TEST_F(SigStepPostTest, BitmapStepsGroupKeylessEntriesAndExpandOrganisations) {
    const StepOffice &o = office_;
    struct Case {
        const char *name;
        const char *key;
        uint64_t kind;
        uint32_t count;
        int64_t totalChange;  // against the reader's total
        std::vector<StepPostRow> rows;
    };
    const std::vector<Case> cases = {
        // Three keyless streets become one group; A ST has nothing below,
        // C ST a person.
        {"streets", "TOWN", KT_SVI_KIND_STREET, 3, -2,
         {{{o.keyless[0], o.keyless[1], o.keyless[2]}, 0, true},
          {{o.aSt}, KT_SIG_ENTRY_LEAF, false},
          {{o.cSt}, KT_SIG_ENTRY_PERSONS, false}}},
        // A street with a premise below it is no leaf.
        {"street with premises", "BEE", KT_SVI_KIND_STREET, 1, 0, {{{o.bSt}, 0, false}}},
        // ACME: SALES expanded (a leaf), then ACME itself for its person;
        // SOLO has nothing below it.
        {"organisations", "TOWN", KT_SVI_KIND_ORG, 3, 1,
         {{{o.sales}, KT_SIG_ENTRY_LEAF, false},
          {{o.acme}, KT_SIG_ENTRY_PERSONS, false},
          {{o.solo}, KT_SIG_ENTRY_LEAF, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SviStepRequest step;
        ASSERT_EQ(Step(c.key, c.kind, step), KT_OK);
        kt::sig::SigParents parents;
        parents.positions = {o.town};
        parents.words = {StepWord(KT_OBJ_PLACE, 0, 0, 1)};
        kt::sig::SigReply reply;
        ASSERT_EQ(kt::sig::HandleBitmapSearch(instance_, reply, step, parents, ""), KT_OK);
        kt::sig::StepReplyBody body;
        ASSERT_EQ(kt::sig::DecodeStepReply(reply.bytes, reply.used, &body), KT_OK);
        EXPECT_EQ(body.count, c.count);
        EXPECT_EQ(static_cast<int64_t>(body.total), static_cast<int64_t>(step.qwTotal) + c.totalChange);
        EXPECT_EQ(body.flags, static_cast<uint32_t>(step.qwStepFlags));
        EXPECT_EQ(StepPostRows(body), c.rows);
        // The place is the one matched element; every address carries the
        // parent's match value on the place's tag, and no premise.
        ASSERT_EQ(body.elements.size(), 1u);
        EXPECT_EQ(body.elements[0].object, KT_OBJ_PLACE);
        EXPECT_EQ(body.elements[0].level, 0u);
        EXPECT_EQ(body.elements[0].tag, 0u);
        for (const auto &entry : body.entries) {
            if (entry.address == nullptr) continue;
            bool placeSeen = false;
            for (uint32_t i = 0; i < entry.address->wObjCount; ++i) {
                const LLDObject *object = entry.address->pptObj[i];
                if (c.kind == KT_SVI_KIND_STREET) {
                    EXPECT_NE(object->wObjectCode, KT_OBJ_PREMISE);
                }
                if (object->wObjectCode != KT_OBJ_PLACE) continue;
                placeSeen = true;
                ASSERT_GE(object->wLevelCount, 1u);
                ASSERT_GE(object->pptLevel[0]->wTagCount, 1u);
                EXPECT_EQ(object->pptLevel[0]->ptTag[0].wMatchNum, 1u);
            }
            EXPECT_TRUE(placeSeen);
        }
    }
}

TEST_F(SigStepPostTest, ParentWordZeroSetsNoMatchNumber) {
    SviStepRequest step;
    ASSERT_EQ(Step("BEE", KT_SVI_KIND_STREET, step), KT_OK);
    kt::sig::SigParents parents;
    parents.positions = {office_.town};
    parents.words = {0};
    kt::sig::SigReply reply;
    ASSERT_EQ(kt::sig::HandleBitmapSearch(instance_, reply, step, parents, ""), KT_OK);
    kt::sig::StepReplyBody body;
    ASSERT_EQ(kt::sig::DecodeStepReply(reply.bytes, reply.used, &body), KT_OK);
    ASSERT_EQ(body.entries.size(), 1u);
    const LLD *address = body.entries[0].address;
    ASSERT_NE(address, nullptr);
    for (uint32_t i = 0; i < address->wObjCount; ++i) {
        const LLDObject *object = address->pptObj[i];
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            for (uint32_t t = 0; t < object->pptLevel[l]->wTagCount; ++t) {
                EXPECT_EQ(object->pptLevel[l]->ptTag[t].wMatchNum, KT_LLD_UNMATCHED);
            }
        }
    }
}

// PO box steps through the store: a large count without text is answered
// by the head alone (total filled, status -1 for the step handler).
TEST_F(SigStepPostTest, PoBoxStepWithManyBoxesAndNoTextAnswersTheHeadOnly) {
    struct Case {
        uint64_t total;
        const char *text;
        bool headOnly;
    };
    for (const Case &c : {Case{800, "", true}, Case{750, "", true}, Case{749, "", false}, Case{800, "9", false}}) {
        SCOPED_TRACE(std::to_string(c.total) + "/" + c.text);
        SviStepRequest step{};
        step.qwTotal = c.total;
        step.qwOptions = 0x10004;
        step.qwStepFlags = KT_SVI_KIND_POBOX;
        step.dwMaxResults = 50;
        kt::sig::SigParents parents;
        parents.positions = {office_.town};
        parents.words = {0};
        kt::sig::SigReply reply;
        const StatusCode status = kt::sig::HandlePOBoxSearch(instance_, step, reply, c.text, parents);
        kt::sig::StepReplyBody body;
        ASSERT_EQ(kt::sig::DecodeStepReply(reply.bytes, reply.used, &body), KT_OK) << status << " " << reply.used;
        EXPECT_EQ(body.options, 0x10004u);
        EXPECT_EQ(body.flags, 0u);
        if (c.headOnly) {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(reply.used, kt::sig::kStepReplyHeadSize);
            EXPECT_EQ(body.count, 0u);
            EXPECT_EQ(body.total, c.total);
        } else {
            EXPECT_EQ(status, KT_OK);
            EXPECT_GT(reply.used, kt::sig::kStepReplyHeadSize);
        }
    }
}

// The store scan below TOWN: PO BOX 7 is a leaf, PO BOX 9 and PO BOX 10
// next to it are replaced by the premises below them. A parent below another (PO BOX 9 below TOWN) is
// not used: on its own it would enter itself as a match.
TEST_F(SigStepPostTest, PoBoxScanListsLeavesBelowTheUpperParents) {
    const StepOffice &o = office_;
    struct Case {
        const char *name;
        std::vector<uint64_t> parents;
        std::vector<uint64_t> positions;
    };
    const std::vector<Case> cases = {
        {"town", {o.town}, {o.box7, o.box9a, o.box9b, o.box10c}},
        {"box below town", {o.box9, o.town}, {o.box7, o.box9a, o.box9b, o.box10c}},
        {"box alone", {o.box9}, {o.box9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SviStepRequest step{};
        step.qwTotal = 2;
        step.qwStepFlags = KT_SVI_KIND_POBOX;
        step.dwMaxResults = 50;
        kt::sig::SigParents parents;
        parents.positions.assign(c.parents.begin(), c.parents.end());
        parents.words.assign(c.parents.size(), 0);
        kt::sig::SigReply reply;
        ASSERT_EQ(kt::sig::HandlePOBoxSearch(instance_, step, reply, "", parents), KT_OK);
        kt::sig::StepReplyBody body;
        ASSERT_EQ(kt::sig::DecodeStepReply(reply.bytes, reply.used, &body), KT_OK);
        std::vector<uint64_t> positions;
        for (const auto &entry : body.entries) {
            ASSERT_EQ(entry.positions.size(), 1u);
            positions.push_back(entry.positions[0]);
            EXPECT_NE(entry.flags & KT_SIG_ENTRY_LEAF, 0u);
            EXPECT_NE(entry.address, nullptr);
        }
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(body.count, c.positions.size());
        EXPECT_EQ(body.total, c.positions.size());
    }
}

// A match that is not a leaf gives way to the leaves below it: each takes
// the match's match flag, entry flags (with the leaf bit) and score, not its
// text, which belongs to the match's own position.
TEST_F(SigStepPostTest, LeavesReplacingAMatchTakeItsFlagsAndScoreNotItsText) {
    const StepOffice &o = office_;
    kt::sig::SigPoList list;
    kt::sig::SigPoMatch match;
    match.position = o.box9;
    match.hasText = true;
    match.text = "9";
    match.matched = true;
    match.flags = KT_SIG_ENTRY_RANGE_TEXT;
    match.score = 7;
    ASSERT_EQ(list.Add(match), KT_OK);
    ASSERT_EQ(kt::sig::SigPoBoxReplaceNonLeaves(instance_.store, list), KT_OK);
    std::vector<uint64_t> positions;
    for (const kt::sig::SigPoMatch &leaf : list.matches) {
        positions.push_back(leaf.position);
        EXPECT_FALSE(leaf.hasText);
        EXPECT_EQ(leaf.text, "");
        EXPECT_TRUE(leaf.matched);
        EXPECT_EQ(leaf.flags, KT_SIG_ENTRY_RANGE_TEXT | KT_SIG_ENTRY_LEAF);
        EXPECT_EQ(leaf.score, 7u);
    }
    EXPECT_EQ(positions, (std::vector<uint64_t>{o.box9a, o.box9b}));
}

// With a text, the matches that the text matched are listed, all of them
// even beyond the maximum; a text matching nothing lists nothing.
TEST_F(SigStepPostTest, PoBoxTextSelectsTheMatchesToList) {
    const StepOffice &o = office_;
    instance_.poBoxStrings = {"PO BOX"};
    struct Case {
        const char *text;
        uint32_t maximum;
        std::vector<uint64_t> positions;
    };
    const std::vector<Case> cases = {
        {"BOX", 1, {o.box7, o.box9a, o.box9b, o.box10c}},
        {"ZZZ", 50, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SviStepRequest step{};
        step.qwTotal = 3;
        step.qwStepFlags = KT_SVI_KIND_POBOX;
        step.dwMaxResults = c.maximum;
        kt::sig::SigParents parents;
        parents.positions = {o.town};
        parents.words = {0};
        kt::sig::SigReply reply;
        ASSERT_EQ(kt::sig::HandlePOBoxSearch(instance_, step, reply, c.text, parents), KT_OK);
        kt::sig::StepReplyBody body;
        ASSERT_EQ(kt::sig::DecodeStepReply(reply.bytes, reply.used, &body), KT_OK);
        std::vector<uint64_t> positions;
        for (const auto &entry : body.entries) {
            positions.push_back(entry.positions.at(0));
            EXPECT_NE(entry.value, 0u);  // the match's score
        }
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(body.count, c.positions.size());
        EXPECT_EQ(body.total, c.positions.size());
    }
}

// A place with many PO boxes, scanned on the server side of a connection
// whose clock jumps 3000 ms at every reading: the scan sends 1253 and looks
// for a client message; a client that answers the first 1253 with any
// message stops the scan with -8408.
constexpr uint32_t kStepScanBoxes = 1000;

class SigStepScanStopTest : public kt::test::CommsTest {
protected:
    static uint64_t StepScanClock() {
        static uint64_t now = 0;
        return now += 3000;
    }
    void SetUp() override {
        CommsTest::SetUp();
        kt::test::DictionaryWriter dict;
        kt::test::TreeWriter tree(dict);
        const auto big = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"BIG"});
        for (uint32_t i = 1; i <= kStepScanBoxes; ++i) big.Child(KT_OBJ_POBOX).PoBox(i, "BOX");
        set_.WriteTree(tree);
        big_ = big.Position();
        kt::test::SieveIndexWriter index;
        index.AddKeys({{"BIG", {{kSieveNone, kSieveNone, kSieveNone, {{StepOfficePos(big_)}}}}}}, 3);
        set_.WriteDictionary(dict, &index);
        host_ = std::make_unique<kt::test::SieveHost>(set_, kt::test::SieveDictionaryPlace::kFile);
        ASSERT_TRUE(host_->Ok()) << host_->StoreStatus() << " " << host_->ReaderStatus();
        kt::sig::g_sigTickSource = &StepScanClock;
    }
    void TearDown() override {
        kt::sig::g_sigTickSource = nullptr;
        host_.reset();
        CommsTest::TearDown();
    }

    kt::test::TempDir dir_;
    kt::test::SieveDataSet set_{dir_.path()};
    uint64_t big_ = 0;
    std::unique_ptr<kt::test::SieveHost> host_;
};

TEST_F(SigStepScanStopTest, AClientMessageStopsTheScan) {
    CommsConnection *server = nullptr;
    ASSERT_EQ(StartServer("KTLOCAL:sigstepscan", &server), KT_OK);
    uint32_t listed = 0;
    ASSERT_EQ(Register(server, KT_SIG_MSG_STEP, KT_SIG_MSG_STEP,
                       [&](CommsConnection *connection, const kt::test::ReceivedMessage &) {
                           // The body read whole, as the glue's handler reads it.
                           kt::test::ReceiveMessage(connection);
                           kt::sig::SieveGlueInstance instance;
                           instance.connection = connection;
                           instance.reader = host_->Reader();
                           instance.store = host_->Store();
                           instance.progressTime = kt::sig::SigNow();
                           SviStepRequest step{};
                           step.qwTotal = kStepScanBoxes;
                           step.qwStepFlags = KT_SVI_KIND_POBOX;
                           step.dwMaxResults = 50;
                           kt::sig::SigParents parents;
                           parents.positions = {big_};
                           parents.words = {0};
                           kt::sig::SigReply reply;
                           const StatusCode status =
                               kt::sig::HandlePOBoxSearch(instance, step, reply, "BOX", parents);
                           kt::sig::StepReplyBody body;
                           if (status == KT_OK && kt::sig::DecodeStepReply(reply.bytes, reply.used, &body) == KT_OK) {
                               listed = static_cast<uint32_t>(body.entries.size());
                           }
                           return status;
                       }),
              KT_OK);
    CommsConnection *client = nullptr;
    ASSERT_EQ(Connect("KTLOCAL:sigstepscan", &client), KT_OK);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        listed = 0;
        uint32_t progress = 0;
        bool stopSent = false;
        const StatusCode status = kt::test::Transact(
            client, KT_SIG_MSG_STEP, std::string(1, '\0'),
            [&](CommsConnection *connection) {
                if (connection == nullptr) return;
                const kt::test::ReceivedMessage message = kt::test::ReceiveMessage(connection);
                if (message.dwId != KT_SIG_MSG_PROGRESS) return;
                ++progress;
                if (!stop || stopSent) return;
                stopSent = true;
                const char any[2] = {'X', '\0'};
                kt::test::SendMessage(connection, 1203, any, sizeof any, 0, nullptr, nullptr, KT_SIG_MSG_VERSION);
            },
            0, KT_SIG_MSG_VERSION);
        EXPECT_GE(progress, 1u);
        if (stop) {
            EXPECT_EQ(status, KT_ERR_SIEVE_STOPPED);
            EXPECT_EQ(listed, 0u);
        } else {
            EXPECT_EQ(status, KT_OK);
            EXPECT_EQ(listed, kStepScanBoxes);
            // Beyond the check after the scan and one per 50 entries written,
            // the scan itself sent progress messages.
            EXPECT_GT(progress, 1 + kStepScanBoxes / 50);
        }
    }
}

// An organisation with more children than one reply can carry: the
// expansion stops where the reply would pass the messaging layer's limit
// and marks the reply full (the step handler then sends the head alone).
constexpr uint32_t kStepFullChildren = 12000;

class SigStepFullTest : public kt::test::KernelTest {
protected:
    kt::test::TempDir dir_;
    kt::test::SieveDataSet set_{dir_.path()};
};

TEST_F(SigStepFullTest, ExpansionStopsAtTheReplyLimit) {
    kt::test::DictionaryWriter dict;
    kt::test::TreeWriter tree(dict);
    const auto place = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"PORT"});
    const auto group = place.Child(KT_OBJ_ORGANISATION).Tag(0, {"GROUP"});
    for (uint32_t i = 0; i < kStepFullChildren; ++i) group.Child(KT_OBJ_ORGANISATION).Tag(0, {"UNIT"});
    set_.WriteTree(tree);
    kt::test::SieveIndexWriter index;
    index.AddEntry(kSieveOrg, {"GROUP", StepOfficePos(group.Position())});
    const uint32_t orgs = index.AddBitmap(kSieveOrg, {{0}, 1, {}, std::nullopt, std::nullopt});
    index.AddKeys({{"PORT", {{kSieveNone, orgs, kSieveNone, {{StepOfficePos(place.Position())}}}}}}, 3);
    set_.WriteDictionary(dict, &index);
    kt::test::SieveHost host(set_, kt::test::SieveDictionaryPlace::kFile);
    ASSERT_TRUE(host.Ok()) << host.StoreStatus() << " " << host.ReaderStatus();

    SviSearchRequest search{};
    search.qwSize = sizeof search;
    search.dwFunction = KT_SVI_SEARCH;
    search.ptReader = host.Reader();
    search.dwRestart = 1;
    search.pszText = "PORT";
    search.dwMaxResults = 10;
    ASSERT_EQ(KTSVIAccess(&search), KT_OK);
    ASSERT_EQ(search.qwCount, 1u);
    SviStepRequest step{};
    step.qwSize = sizeof step;
    step.dwFunction = KT_SVI_STEP;
    step.ptReader = host.Reader();
    step.dwRestart = 1;
    step.iIndex = 0;
    step.pszText = "";
    step.dwMaxResults = 50;
    step.qwStepFlags = KT_SVI_KIND_ORG;
    ASSERT_EQ(KTSVIAccess(&step), KT_OK);
    ASSERT_EQ(step.qwCount, 1u);

    kt::sig::SieveGlueInstance instance;
    instance.reader = host.Reader();
    instance.store = host.Store();
    instance.progressTime = KTTickCount();
    kt::sig::SigParents parents;
    parents.positions = {place.Position()};
    parents.words = {0};
    kt::sig::SigReply reply;
    ASSERT_EQ(kt::sig::HandleBitmapSearch(instance, reply, step, parents, ""), KT_OK);
    EXPECT_EQ(reply.used, kt::sig::kSigReplyLimit + 1);
    EXPECT_LE(reply.used, reply.capacity);
}

}  // namespace
