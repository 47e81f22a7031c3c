// The audit framework: its entry list (order, lookup, clearing of owned
// entries) and the calls it makes to an installed log function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_comms.h"
#include "kt_memory.h"
#include "support/kernel_fixture.h"

namespace {

// What the log function saw, and what it answers.
struct LogCall {
    // 1000 for a text, 1001 for XML, 1002 for an XML header and 1003 for the question whether
    // auditing is required.
    uint32_t kind;
    // A copy, so the check made later does not depend on the logged buffer still being there.
    std::string text;
    // Kept as a pointer and compared by address, which shows that the caller's own data arrives
    // and not a copy of it.
    const void *extra;
    // The text's length without its NUL, 4 for "<a/>" and 7 for "<?xml?>". It stays 0 for the
    // kinds that come without a record.
    uint32_t length;
    // Tells a call without data from one with an empty text, as text is empty in both.
    bool nullData;
};
// Global because the log function is a plain function and is handed nothing that could lead it to
// the fixture.
std::vector<LogCall> gCalls;
int gAnswer = 0;

// The kind decides what data points to: characters for 1000, an AuditXmlRecord for 1001 and 1002.
// For other kinds the pointer is only tested for null.
int RecordingLog(uint32_t kind, const void *data) {
    LogCall call{kind, "", nullptr, 0, data == nullptr};
    if (kind == 1000) {
        call.text = static_cast<const char *>(data);
    } else if (kind == 1001 || kind == 1002) {
        const auto *record = static_cast<const AuditXmlRecord *>(data);
        call.text = record->psText;
        call.extra = record->pvExtra;
        call.length = record->dwLength;
    }
    gCalls.push_back(call);
    return gAnswer;
}

class AuditFrameworkTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // The record and the answer outlive each test, so both are reset here.
        gCalls.clear();
        gAnswer = 0;
        AuditFrameworkInitialise(&framework);
    }
    AuditFramework framework{};
};

TEST_F(AuditFrameworkTest, EntriesKeepTheirOrderAndTheFirstOfAKeyIsFound) {
    // The list links the caller's entries themselves and makes no copies, so these have to stay
    // alive as long as the list is used.
    AuditFrameworkEntry first{1, 0, nullptr, nullptr};
    AuditFrameworkEntry second{2, 0, nullptr, nullptr};
    AuditFrameworkEntry again{1, 0, nullptr, &first};  // a stale link is dropped on adding
    AuditFrameworkAdd(&framework, &first);
    AuditFrameworkAdd(&framework, &second);
    AuditFrameworkAdd(&framework, &again);

    EXPECT_EQ(framework.ptFirst, &first);
    EXPECT_EQ(first.ptNext, &second);
    EXPECT_EQ(second.ptNext, &again);
    EXPECT_EQ(again.ptNext, nullptr);
    EXPECT_EQ(AuditFrameworkGet(&framework, 1), &first);
    EXPECT_EQ(AuditFrameworkGet(&framework, 2), &second);
    // A key that is not there takes the search to the end of the list. Had again kept its link to
    // first, the list would be a ring without an end.
    EXPECT_EQ(AuditFrameworkGet(&framework, 3), nullptr);
}

TEST_F(AuditFrameworkTest, ClearFreesOwnedEntriesAndLeavesTheOthersToTheirOwners) {
    auto *owned = static_cast<AuditFrameworkEntry *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(AuditFrameworkEntry)));
    ASSERT_NE(owned, nullptr);
    owned->qwKey = 1;
    // Hands both the entry and its data to the framework, which is why both come from the
    // library's allocator.
    owned->dwOwned = 1;
    // 8 is the seven letters and the NUL.
    owned->pvData = KTStoreFixed("address", 8);
    // Not owned, so clearing must not try to free this entry on the stack or its string literal.
    AuditFrameworkEntry kept{2, 0, const_cast<char *>("caller data"), nullptr};
    AuditFrameworkAdd(&framework, owned);
    AuditFrameworkAdd(&framework, &kept);

    AuditFrameworkClear(&framework);

    EXPECT_EQ(framework.ptFirst, nullptr);
    EXPECT_EQ(AuditFrameworkGet(&framework, 2), nullptr);
    EXPECT_STREQ(static_cast<const char *>(kept.pvData), "caller data");
    // The owned entry and its data are gone: the leak check of the
    // sanitizer build finds them otherwise.
}

TEST_F(AuditFrameworkTest, CreateInstallsTheLogFunctionAndForgetsEntriesWithoutFreeingThem) {
    AuditFrameworkEntry entry{7, 0, nullptr, nullptr};
    AuditFrameworkAdd(&framework, &entry);
    EXPECT_EQ(AuditFrameworkLogFnSet(&framework), 0);

    // Drops the list without freeing, so entries owned by the framework have to be cleared before
    // this call or they leak.
    AuditFrameworkCreate(&framework, RecordingLog);
    EXPECT_EQ(AuditFrameworkLogFnSet(&framework), 1);
    EXPECT_EQ(framework.ptFirst, nullptr);
    EXPECT_EQ(entry.qwKey, 7u);

    AuditFrameworkCreate(&framework, nullptr);
    EXPECT_EQ(AuditFrameworkLogFnSet(&framework), 0);
}

// Each logging function: the kind, the data and the answer the log function
// sees and gives; without a log function nothing is called.
TEST_F(AuditFrameworkTest, LoggingCallsReachTheLogFunctionWithTheirKindAndData) {
    // Static, so that the lambdas can name it without a capture and still convert to plain
    // function pointers.
    static const char extra[] = "extra";
    struct Case {
        const char *name;
        int (*call)(const AuditFramework *);
        LogCall expected;
        // Only the required question answers 1 here: with no log function, auditing counts as
        // required.
        int answerWithout;  // the result when no log function is set
    };
    const Case cases[] = {
        {"text", [](const AuditFramework *f) { return AuditFrameworkLog(f, "line"); },
         {1000, "line", nullptr, 0, false}, 0},
        {"xml", [](const AuditFramework *f) { return AuditFrameworkLogXml(f, "<a/>", extra, 4); },
         {1001, "<a/>", extra, 4, false}, 0},
        {"xml header", [](const AuditFramework *f) { return AuditFrameworkLogXmlHeader(f, "<?xml?>", 7); },
         {1002, "<?xml?>", nullptr, 7, false}, 0},
        {"required", [](const AuditFramework *f) { return AuditFrameworkRequired(f); },
         {1003, "", nullptr, 0, true}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        // The row before left RecordingLog installed, so it is taken out again first.
        AuditFrameworkCreate(&framework, nullptr);
        EXPECT_EQ(c.call(&framework), c.answerWithout);
        EXPECT_TRUE(gCalls.empty());

        AuditFrameworkCreate(&framework, RecordingLog);
        // Differs from both results without a log function, 0 and 1, so a 42 can only have come
        // from RecordingLog.
        gAnswer = 42;
        EXPECT_EQ(c.call(&framework), 42);
        ASSERT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(gCalls[0].kind, c.expected.kind);
        EXPECT_EQ(gCalls[0].text, c.expected.text);
        EXPECT_EQ(gCalls[0].extra, c.expected.extra);
        EXPECT_EQ(gCalls[0].length, c.expected.length);
        EXPECT_EQ(gCalls[0].nullData, c.expected.nullData);
    }
}

}  // namespace
