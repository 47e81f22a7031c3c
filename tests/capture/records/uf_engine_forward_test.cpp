// Forwarding session requests to the engine, the framework's own engine
// requests, the callbacks given to engines and closing the engine, against
// a scripted engine.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "capture/records/uf_engine.h"
#include "kt_capture_records.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "support/capture/capture_fixture.h"
#include "support/capture/fake_engine.h"

namespace kt::test {
namespace {

using kt::capture::ForwardToEngine;
using kt::capture::InitEngineRequest;

// Plays a session against a scripted engine and checks what the engine is sent, what the caller
// gets back and what state the session is left in. The fake engine answers by function code and
// records the request blocks it receives, while ForwardCallbackLog records what the caller's
// progress callback hears. The first tests cover forwarding, sending, the user callback and
// closing. The later ones build chains of lists and step levels and let RelinquishCallback unwind
// them and step into an entry again. Many compare the recorded codes as a whole list, so an extra
// request or another order fails them.
constexpr uint64_t kForwardEngineId = KT_UF_ENGINE_VERIFY;
// Put into a request before it is sent; finding 777 afterwards shows that neither the engine nor
// the framework wrote a status.
constexpr int64_t kForwardCallerStatus = 777;

// An empty answer means that the log had no entry to give.
std::string ForwardNewestError() {
    char text[512] = {0};
    return KTErrorLogGetEx(KT_ERRQUERY_ALL, 0, text, sizeof text) != 0 ? std::string(text) : std::string();
}

// What the caller's progress callback was told.
struct ForwardCallbackCall {
    void *data;
    uint32_t code;
    std::string text;
    uint32_t value;
};
// The session gets the log's address as its user data, which is how the static Record finds its
// way back to the object. An answer of 1 lets the work go on and 0 cancels it.
struct ForwardCallbackLog {
    std::vector<ForwardCallbackCall> calls;
    int answer = 1;
    static int Record(void *data, uint32_t code, const char *text, uint32_t value) {
        auto *log = static_cast<ForwardCallbackLog *>(data);
        // A null text is written down as a marker, since a std::string can't be built from null
        // and the tests must tell null from an empty text.
        log->calls.push_back({data, code, text != nullptr ? text : "<null>", value});
        return log->answer;
    }
};

class EngineForwardTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        // The session names its engine but has none open yet; tests that need one call Open or set
        // the instance themselves.
        Session()->dwCurrentEngineID = kForwardEngineId;
    }
    // Marks the fake engine open in the session.
    void Open() { Session()->pvEngineInstance = engine_.Instance(); }
    UFEngineRefineRequest Refine() {
        UFEngineRefineRequest refine{};
        InitEngineRequest(&refine.tHeader, sizeof refine, KT_UFE_REFINE);
        refine.tHeader.iStatus = kForwardCallerStatus;
        // A caller's request starts with the session in the instance slot. The forwarding tests
        // check that it is there again when the call returns.
        refine.tHeader.pvInstance = Session();
        refine.psText = "HIGH";
        return refine;
    }
    void Listen() {
        Session()->pfnUserCallback = &ForwardCallbackLog::Record;
        Session()->pvUserData = &callbacks_;
    }

    FakeEngine engine_{kForwardEngineId};
    ForwardCallbackLog callbacks_;
};

// ---- ForwardToEngine ------------------------------------------------------

struct ForwardCase {
    const char *name;
    uint32_t handling;    // the framework holds the results
    bool always;
    bool engineOpen;
    int64_t engineAnswer;
    bool sent;
    int64_t status;       // the request's status afterwards
    bool engineStands;    // ForwardToEngine's answer
};

TEST_F(EngineForwardTest, WhoDoesTheWork) {
    // A true answer means that the engine's result, or its failure, is final; false leaves the
    // work to the framework. Without always, a session whose framework holds the results sends
    // nothing and keeps status 777. With always the request goes out either way and the answer
    // follows the handling flag alone, even for KT_ERR_UF_FRAMEWORK_DOES_IT. A missing engine
    // counts as a final failure.
    const ForwardCase cases[] = {
        {"engine serves", 0, false, true, 0, true, 0, true},
        {"engine leaves it to the framework", 0, false, true, KT_ERR_UF_FRAMEWORK_DOES_IT, true,
         KT_ERR_UF_FRAMEWORK_DOES_IT, false},
        {"engine fails", 0, false, true, -5, true, -5, true},
        {"framework holds the results", 1, false, true, 0, false, kForwardCallerStatus, false},
        {"always, engine holds the results", 0, true, true, KT_ERR_UF_FRAMEWORK_DOES_IT, true,
         KT_ERR_UF_FRAMEWORK_DOES_IT, true},
        {"always, framework holds the results", 1, true, true, 0, true, 0, false},
        {"no engine", 0, false, false, 0, false, KT_ERR_UF_NO_ENGINE, true},
        {"no engine, always", 0, true, false, 0, false, KT_ERR_UF_NO_ENGINE, true},
        {"unknown code", 0, false, true, KT_ERR_UF_UNKNOWN_FUNCTION, true, KT_ERR_UF_FUNCTION_FORWARDED, true},
    };
    for (const ForwardCase &c : cases) {
        SCOPED_TRACE(c.name);
        engine_.Forget();
        engine_.Answer(KT_UFE_REFINE, c.engineAnswer);
        Session()->bHandling = c.handling;
        Session()->pvEngineInstance = c.engineOpen ? engine_.Instance() : nullptr;
        UFEngineRefineRequest refine = Refine();

        EXPECT_EQ(ForwardToEngine(&refine.tHeader, c.always), c.engineStands);
        EXPECT_EQ(refine.tHeader.iStatus, c.status);
        EXPECT_EQ(refine.tHeader.pvInstance, Session());  // the session is back in its slot
        ASSERT_EQ(engine_.Received().size(), c.sent ? 1u : 0u);
        // During the call the slot must carry the engine's own instance, which the fake recorded,
        // although the session is back in it afterwards.
        if (c.sent) {
            EXPECT_EQ(engine_.Received()[0].instance, engine_.Instance());
        }
    }
}

// SendEngineRequest hands the engine's unknown-function status through as it is, where
// ForwardToEngine turns it into KT_ERR_UF_FUNCTION_FORWARDED. It also leaves the engine's instance
// in the slot rather than restoring the session.
TEST_F(EngineForwardTest, UnknownCodeIsRenamedOnlyWhenForwarded) {
    Open();
    engine_.Answer(KT_UFE_RESULT_COUNT, KT_ERR_UF_UNKNOWN_FUNCTION);
    engine_.Answer(KT_UFE_GET_RESULT, KT_ERR_UF_UNKNOWN_FUNCTION);
    UFEngineCountReply count{};
    InitEngineRequest(&count.tHeader, KT_UFE_COUNT_SIZE, KT_UFE_RESULT_COUNT);
    EXPECT_EQ(kt::capture::SendEngineRequest(Session(), &count.tHeader), KT_ERR_UF_UNKNOWN_FUNCTION);
    UFEngineResultReply result{};
    InitEngineRequest(&result.tHeader, KT_UFE_RESULT_SIZE, KT_UFE_GET_RESULT);
    EXPECT_EQ(kt::capture::SendEngineRequest(Session(), &result.tHeader), KT_ERR_UF_UNKNOWN_FUNCTION);
    EXPECT_EQ(count.tHeader.pvInstance, engine_.Instance());
}

// ---- CallUserCallback -----------------------------------------------------

TEST_F(EngineForwardTest, UserCallbackAnswersOrCarriesOn) {
    // No callback is registered at this point, and the answer is 1, so work goes on when nobody
    // listens.
    EXPECT_EQ(kt::capture::CallUserCallback(Session(), KT_UF_CALLBACK_PROGRESS, "x", 40), 1);
    Listen();
    callbacks_.answer = 0;  // the caller cancels
    EXPECT_EQ(kt::capture::CallUserCallback(Session(), KT_UF_CALLBACK_PROGRESS, "half", 50), 0);
    ASSERT_EQ(callbacks_.calls.size(), 1u);
    EXPECT_EQ(callbacks_.calls[0].data, &callbacks_);
    EXPECT_EQ(callbacks_.calls[0].code, KT_UF_CALLBACK_PROGRESS);
    EXPECT_EQ(callbacks_.calls[0].text, "half");
    EXPECT_EQ(callbacks_.calls[0].value, 50u);
}

// ---- DestroySearchEngine --------------------------------------------------

TEST_F(EngineForwardTest, ClosingWithoutEngineSendsNothing) {
    EXPECT_EQ(kt::capture::DestroySearchEngine(Session()), 0);
    EXPECT_TRUE(engine_.Received().empty());
}

TEST_F(EngineForwardTest, ClosingForgetsTheInstanceEvenOnFailure) {
    // Both answers come back to the caller unchanged, and in both cases the instance is dropped,
    // so a failed close leaves no engine marked as open.
    for (int64_t answer : {int64_t{0}, int64_t{-7}}) {
        engine_.Forget();
        engine_.Answer(KT_UFE_CLOSE_ENGINE, answer);
        // The round before cleared the instance, so each round has to open the engine again;
        // without it nothing would be sent.
        Open();
        EXPECT_EQ(kt::capture::DestroySearchEngine(Session()), answer);
        EXPECT_EQ(Session()->pvEngineInstance, nullptr);
        ASSERT_EQ(engine_.Codes(), std::vector<uint32_t>{KT_UFE_CLOSE_ENGINE});
        // The block's first field is its size: closing sends a bare header with no data after it.
        EXPECT_EQ(BlockField<uint64_t>(engine_.Received()[0], 0), KT_REQUEST_HEADER_SIZE);
        EXPECT_EQ(engine_.Received()[0].instance, engine_.Instance());
    }
}

// ---- RelinquishCallback ---------------------------------------------------

class RelinquishTest : public EngineForwardTest {
protected:
    // Relinquishing reports to the user callback and talks to the engine, so both are in place
    // before each of these tests.
    void SetUp() override {
        EngineForwardTest::SetUp();
        Listen();
        Open();
    }

    // Gives list one entry (owned by the list, as the framework's lists own
    // theirs) and answers it.
    static PicklistItem *AddEntry(Picklist *list) {
        // The items come from the framework's allocator because the list owns them and they are
        // released when the framework empties it. The block is zeroed, so the child list inside an
        // entry starts out empty.
        auto *items = static_cast<PicklistItem *>(_AllocFixed(KT_ALLOC_ZERO, 64 * sizeof(PicklistItem)));
        EXPECT_NE(items, nullptr);
        list->ptItems = items;
        list->dwExactMatches = 1;
        items[0].ptHead = list;
        return &items[0];
    }
    // Steps from list into its only entry: the entry's child list, which
    // names the entry as the one it was stepped from.
    static Picklist *StepInto(Picklist *list) {
        PicklistItem *entry = AddEntry(list);
        // These two links are what the unwinding has to go by: ptParent leads back up, and
        // ptStepFrom shows that an entry was stepped into.
        entry->tChild.ptStepFrom = entry;
        entry->tChild.ptParent = list;
        return &entry->tChild;
    }
    void PushLevels(int count, uint32_t retain) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(AddStepLevel(&Session()->tStepLevelHead, KT_UF_ENGINE_SIEVE, 0), KT_OK);
            // The flag is set on the level just pushed, so every level of the stack gets it. Tests
            // that push levels with retain 1 see a second step-out request, while without levels
            // there is a single one.
            GetCurrentStepLevel(&Session()->tStepLevelHead)->bRetainLevelEngine = retain;
        }
    }
    // StepOut as the drill-down engine answers it: leaves its own level.
    void EngineLeavesItsLevels() {
        engine_.OnCode(KT_UFE_STEP_OUT, [this](UFEngineRequest *request) {
            // The level disappears while RelinquishCallback is still running, so the step levels
            // differ before and after the request.
            RemoveStepLevel(&Session()->tStepLevelHead);
            request->iStatus = 0;
        });
    }
    // Scripts the entry that the engine reports: its flags decide whether it is stepped into, and
    // a status other than 0 makes the query fail.
    void ResultFlags(uint64_t flags, int64_t status = 0) {
        engine_.OnCode(KT_UFE_GET_RESULT, [flags, status](UFEngineRequest *request) {
            reinterpret_cast<UFEngineResultReply *>(request)->qwItemFlags = flags;
            request->iStatus = status;
        });
    }
    uint32_t RelinquishedCount() const {
        // Each RelinquishCallback that does its work reports once, with the number of steps undone
        // as the value. If there was no report, ~0 is returned so that the caller's comparison
        // fails instead of reading an empty vector.
        EXPECT_EQ(callbacks_.calls.size(), 1u);
        if (callbacks_.calls.empty()) return ~0u;
        EXPECT_EQ(callbacks_.calls[0].code, KT_UF_CALLBACK_RELINQUISHED);
        EXPECT_EQ(callbacks_.calls[0].text, "");
        return callbacks_.calls[0].value;
    }

    // The StepIn blocks the engine received (the session steps into the
    // entry again through its own StepIn, which asks the engine first).
    std::vector<uint64_t> StepInIndexes() const {
        // Blocks are read by byte offset: the function code is at 12, and a step-in request has
        // the entry's index at 32.
        std::vector<uint64_t> indexes;
        for (const auto &block : engine_.Received())
            if (BlockField<uint32_t>(block, 12) == KT_UFE_STEP_IN) indexes.push_back(BlockField<uint64_t>(block, 32));
        return indexes;
    }
};

TEST_F(RelinquishTest, OtherCodesDoNothing) {
    Picklist *child = StepInto(&Session()->tBase);
    Session()->ptCurrent = child;
    Session()->bHandling = 1;
    // RLX and RLQQ are near misses: the code has to be RLQ as a whole, not just begin like it. A
    // null code is turned away in the same manner, and lists, current list and handling stay
    // untouched.
    for (const char *code : {"TCH", "RLX", "", "RLQQ"}) {
        EXPECT_EQ(kt::capture::RelinquishCallback(Session(), code, 0), 0) << code;
    }
    EXPECT_EQ(kt::capture::RelinquishCallback(Session(), nullptr, 0), 0);
    EXPECT_TRUE(engine_.Received().empty());
    EXPECT_TRUE(callbacks_.calls.empty());
    EXPECT_EQ(Session()->ptCurrent, child);
    EXPECT_EQ(Session()->tBase.dwExactMatches, 1u);
    EXPECT_EQ(Session()->bHandling, 1u);
}

TEST_F(RelinquishTest, NoEntryUnwindsToTheRootAndSendsNothing) {
    // Two steps deep below the root, a level pushed for each, the root made
    // by a faked step-in.
    Picklist *first = StepInto(&Session()->tBase);
    Picklist *second = StepInto(first);
    PushLevels(2, 0);
    Session()->ptCurrent = second;
    Session()->tBase.bFakedStepIn = 1;
    Session()->bHandling = 1;

    // An index of -1 names no entry, so the call stops after unwinding and neither queries an
    // entry nor steps in.
    EXPECT_EQ(kt::capture::RelinquishCallback(Session(), "RLQ", -1), 0);
    EXPECT_TRUE(engine_.Received().empty());
    EXPECT_EQ(RelinquishedCount(), 3u);  // two entries stepped from, one faked step-in
    // A level number of -1 means that both pushed levels are gone.
    EXPECT_EQ(Session()->tStepLevelHead.swLevel, -1);
    EXPECT_EQ(Session()->ptCurrent, &Session()->tBase);
    EXPECT_EQ(Session()->tBase.dwExactMatches, 0u);
    EXPECT_EQ(Session()->tBase.ptItems, nullptr);
    EXPECT_EQ(Session()->tBase.bFakedStepIn, 0u);
    // The unwinding ended at the root, so handling goes from 1 back to 0; the next test shows the
    // opposite for a crudest list below the root.
    EXPECT_EQ(Session()->bHandling, 0u);
}

TEST_F(RelinquishTest, CrudestListBelowTheRootKeepsTheFrameworkHandling) {
    Picklist *crude = StepInto(&Session()->tBase);
    StepInto(crude);  // an entry with children that the unwinding empties
    PushLevels(1, 0);
    // Unwinding stops at the crudest list, not at the root. One step led to it, so the count is 1;
    // the list is emptied but remains the current one.
    Session()->ptCrude = crude;
    Session()->ptCurrent = crude;

    kt::capture::RelinquishCallback(Session(), "RLQ", -1);
    EXPECT_EQ(RelinquishedCount(), 1u);
    EXPECT_EQ(Session()->ptCurrent, crude);
    EXPECT_EQ(crude->dwExactMatches, 0u);
    EXPECT_EQ(Session()->bHandling, 1u);
}

TEST_F(RelinquishTest, EntrySteppedIntoAgainAfterTheEngineLeavesItsLevels) {
    PushLevels(2, 1);
    EngineLeavesItsLevels();
    ResultFlags(KT_UF_ITEM_BOTTOM);

    kt::capture::RelinquishCallback(Session(), "RLQ", 2);
    // The order matters: the engine leaves both retained levels first, then entry 2 is queried for
    // its flags, and then the session's own step-in asks for the count before it sends the step.
    EXPECT_EQ(engine_.Codes(),
              (std::vector<uint32_t>{KT_UFE_STEP_OUT, KT_UFE_STEP_OUT, KT_UFE_GET_RESULT, KT_UFE_RESULT_COUNT,
                                     KT_UFE_STEP_IN}));
    EXPECT_EQ(BlockField<uint64_t>(engine_.Received()[0], 0), KT_REQUEST_HEADER_SIZE);
    EXPECT_EQ(BlockField<uint64_t>(engine_.Received()[2], 0), KT_UFE_RESULT_SIZE);
    EXPECT_EQ(BlockField<uint64_t>(engine_.Received()[2], 32), 2u);
    EXPECT_EQ(StepInIndexes(), std::vector<uint64_t>{2});
    EXPECT_EQ(RelinquishedCount(), 1u);  // the repeated step-out
}

// Either of the two flags alone keeps the entry from being stepped into. An error message combined
// with KT_UF_ITEM_DUMMY does not, so the check looks for these particular flags and not for
// special entries in general.
TEST_F(RelinquishTest, StatusAndDummyEntriesAreNotSteppedInto) {
    const uint64_t flags[] = {KT_UF_ITEM_INFORMATIONAL, KT_UF_ITEM_DUMMY_PO_BOX};
    for (uint64_t flag : flags) {
        ResultFlags(flag);
        kt::capture::RelinquishCallback(Session(), "RLQ", 0);
        EXPECT_TRUE(StepInIndexes().empty()) << std::hex << flag;
    }
    ResultFlags(KT_UF_ITEM_ERROR_MESSAGE | KT_UF_ITEM_DUMMY);
    kt::capture::RelinquishCallback(Session(), "RLQ", 0);
    // The recorded requests are not cleared between the calls; the count is 1 because the loop
    // before sent no step-in.
    EXPECT_EQ(StepInIndexes().size(), 1u);
}

TEST_F(RelinquishTest, EngineThatKeepsAnsweringWithoutLeavingDoesNotHang) {
    PushLevels(1, 1);  // StepOut answers 0 but leaves the level in place
    kt::capture::RelinquishCallback(Session(), "RLQ", 0);
    // The retained level causes a second step-out, but as the level is still there after it, no
    // third one follows and the call goes on to the entry.
    EXPECT_EQ(engine_.Codes(),
              (std::vector<uint32_t>{KT_UFE_STEP_OUT, KT_UFE_STEP_OUT, KT_UFE_GET_RESULT, KT_UFE_RESULT_COUNT,
                                     KT_UFE_STEP_IN}));
}

TEST_F(RelinquishTest, FailuresAreLoggedNotReturned) {
    // The callback answers 0 whatever goes wrong, so the cases tell failures apart by the error
    // log and by how far the requests got.
    struct Case {
        const char *name;
        int64_t stepOut, getResult;
        StatusCode stepIn;
        bool logged;
        size_t stepInsSent;
    };
    const Case cases[] = {
        {"step-out fails", KT_ERR_UF_NOTHING_TO_STEP_OUT, 0, KT_OK, true, 0},
        {"result fails", 0, KT_ERR_UF_BAD_INDEX, KT_OK, true, 0},
        {"step-in fails", 0, 0, KT_ERR_UF_CANT_STEP_IN, true, 1},
        {"nothing to step into", 0, 0, KT_ERR_UF_NOTHING_TO_STEP, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine_.Forget();
        // RelinquishedCount expects exactly one report, so those of earlier cases have to go.
        callbacks_.calls.clear();
        // With a known newest entry in the log, a case that logs nothing can be recognised: the
        // marker is still the newest one, as for KT_ERR_UF_NOTHING_TO_STEP, which is not treated
        // as a failure.
        _ErrorSignal(KT_ERR_UF_BAD_LAYOUT, "case start", 1);  // marks where the case begins
        engine_.Answer(KT_UFE_STEP_OUT, c.stepOut);
        ResultFlags(0, c.getResult);
        engine_.Answer(KT_UFE_STEP_IN, c.stepIn);

        EXPECT_EQ(kt::capture::RelinquishCallback(Session(), "RLQ", 1), 0);
        // A failed step-out ends the call after 1 request and a failed query after 2. When the
        // step-in is tried, its count request and the step itself make 4.
        EXPECT_EQ(StepInIndexes().size(), c.stepInsSent);
        // A step in asks for the counts first, as Count does.
        EXPECT_EQ(engine_.Codes().size(), (c.stepOut == 0 ? 2u : 1u) + 2 * c.stepInsSent);
        const std::string newest = ForwardNewestError();
        EXPECT_EQ(newest.find("UFW: Relinquish callback") != std::string::npos, c.logged) << newest;
        EXPECT_EQ(newest.find("case start") != std::string::npos, !c.logged) << newest;
        // No levels were pushed and no entry was stepped from, and the first step-out is not
        // counted, so the report says 0 even when a request failed.
        EXPECT_EQ(RelinquishedCount(), 0u);
    }
}

}  // namespace
}  // namespace kt::test
