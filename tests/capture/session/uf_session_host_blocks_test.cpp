// Blocks a host hands VODIZED that the session must not read past or
// through: a block that holds its header but ends before the last field its
// operation reads or writes (-4330, nothing else done), and any operation on
// a session that is not open, none or closed already (-4331, the freed
// session untouched). Each block is a heap block of its exact size, so that
// the sanitizer build catches a field read or written past its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kt_general.h"
#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

// One operation and the bytes its block must hold at a version: the end of
// the last field of its layout in kt_capture.h that the operation reads or
// writes (fields of later versions only from that version).
struct BlockNeed {
    uint32_t code;
    uint32_t version;
    uint64_t bytes;
    bool callWhole;  // the zeroed block of exactly that size is called too
};

constexpr BlockNeed kBlockNeeds[] = {
    {KT_UF_FN_OPEN, 6, 112, false},
    {KT_UF_FN_COUNTRIES, 4, 48, true},
    {KT_UF_FN_COUNTRIES, 5, 72, true},
    {KT_UF_FN_COUNTRY, 1, 40, true},
    {KT_UF_FN_COUNTRY, 2, 52, true},
    {KT_UF_FN_SET_COUNTRY, 6, 172, true},
    {KT_UF_FN_SET_COUNTRY, 7, 196, true},
    {KT_UF_FN_ENGINES, 1, 36, true},
    {KT_UF_FN_ENGINE, 1, 60, true},
    {KT_UF_FN_NOP, 1, 40, true},
    {KT_UF_FN_FORMAT, 2, 72, true},
    {KT_UF_FN_FORMAT, 6, 80, true},
    {KT_UF_FN_SET_ENGINE, 1, 56, false},
    {KT_UF_FN_PROMPT, 1, 56, true},
    {KT_UF_FN_OPTIONS, 1, 48, true},
    {KT_UF_FN_SEARCH, 6, 80, false},
    {KT_UF_FN_COUNT, 6, 80, true},
    {KT_UF_FN_ITEM, 1, 124, true},
    {KT_UF_FN_ITEM, 6, 124, true},
    {KT_UF_FN_STEP_IN, 1, 40, false},
    {KT_UF_FN_REFINE, 1, 40, true},
    {KT_UF_FN_ADDRESS, 6, 52, true},
    {KT_UF_FN_SET_OPTION, 1, 48, false},
    {KT_UF_FN_COMMS, 1, 48, true},
    {KT_UF_FN_ITEM_TEXT, 1, 52, true},
    {KT_UF_FN_HANDLES, 1, 64, true},
    {KT_UF_FN_IO_FLAG, 1, 36, true},
    {KT_UF_FN_ELEMENTS, 1, 36, true},
    {KT_UF_FN_ELEMENT, 1, 76, true},
    {KT_UF_FN_LAYOUTS, 1, 36, true},
    {KT_UF_FN_LAYOUT, 1, 80, true},
    {KT_UF_FN_SET_LAYOUT, 1, 36, true},
    {KT_UF_FN_LAYOUT_NAME, 7, 52, true},
    {KT_UF_FN_LAYOUT_NAME, 8, 68, true},
    {KT_UF_FN_EXAMPLES, 1, 36, true},
    {KT_UF_FN_EXAMPLE, 1, 64, true},
    {KT_UF_FN_NAME_LAYOUT, 1, 48, true},
    {KT_UF_FN_SEARCH_PROMPT, 7, 80, true},
    {KT_UF_FN_SEARCH_PROMPT, 8, 96, true},
    {KT_UF_FN_SET_THRESHOLD, 1, 40, false},
    {KT_UF_FN_THRESHOLD, 1, 40, true},
    {KT_UF_FN_CUSTOMER, 1, 40, true},
    {KT_UF_FN_SETTINGS, 1, 48, true},
    {KT_UF_FN_SET_SETTINGS, 1, 48, true},
    {KT_UF_FN_DATA_SET, 1, 172, true},
    {KT_UF_FN_USA_LISTS, 1, 48, true},
    {KT_UF_FN_PREPROCESS, 1, 72, false},
    {KT_UF_FN_DATA_REF, 1, 48, true},
    {KT_UF_FN_IO_RESET, 1, 40, false},
};

// A zeroed heap block of exactly size bytes (at least the header).
struct HeapBlockFree {
    void operator()(UFRequest *block) const { std::free(block); }
};
using HeapBlock = std::unique_ptr<UFRequest, HeapBlockFree>;

HeapBlock MakeHeapBlock(uint64_t size, uint32_t code, uint32_t version, void *session) {
    auto *block = static_cast<UFRequest *>(std::calloc(1, size));
    block->qwSize = size;
    block->dwVersion = version;
    block->dwFunction = code;
    block->pvInstance = session;
    return HeapBlock(block);
}

std::string BlockCase(const BlockNeed &c) {
    return "code " + std::to_string(c.code) + " version " + std::to_string(c.version);
}

class SessionHostBlocks : public CaptureHostTest {
protected:
    void SetUp() override {
        CaptureHostTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_SIEVE));
        ASSERT_EQ(Search("", KT_UF_SEARCH_NO_TAB), KT_OK);
        ASSERT_EQ(Refine("LON"), KT_OK);
        ASSERT_EQ(Count(), 1u);
    }

    void *Session() const { return Block<UFRequest>(KT_UF_FN_NOP, sizeof(UFRequest)).pvInstance; }
};

// One byte short of what the operation needs: -4330 in the status and
// nothing done; the list is the same afterwards. The block of the exact
// size is served without a byte read past it.
TEST_F(SessionHostBlocks, BlockShorterThanItsOperationIsRefused) {
    for (const BlockNeed &c : kBlockNeeds) {
        SCOPED_TRACE(BlockCase(c));
        HeapBlock shortBlock = MakeHeapBlock(c.bytes - 1, c.code, c.version, Session());
        EXPECT_EQ(VODIZED(shortBlock.get()), KT_ERR_UF_SHORT_BLOCK);
        EXPECT_EQ(shortBlock->iStatus, KT_ERR_UF_SHORT_BLOCK);
        EXPECT_EQ(shortBlock->pvInstance, Session());
        EXPECT_EQ(Count(), 1u);
        EXPECT_EQ(Item(0).text, "LONDON");
        if (!c.callWhole) continue;
        HeapBlock whole = MakeHeapBlock(c.bytes, c.code, c.version, Session());
        VODIZED(whole.get());
        EXPECT_NE(whole->iStatus, KT_ERR_UF_SHORT_BLOCK);
    }
}

// Every operation on a closed session answers -4331 without reading it,
// as a second Close does; so does every operation without a session. The
// session still open is untouched.
TEST_F(SessionHostBlocks, OperationOnASessionNotOpenIsRefused) {
    UFOpenRequest open = Block<UFOpenRequest>(KT_UF_FN_OPEN, KT_UF_OPEN_SIZE, 6);
    open.tHeader.pvInstance = nullptr;
    open.psServerAddress = "KTLOCAL:";
    ASSERT_EQ(Call(open), KT_OK);
    void *closed = open.tHeader.pvInstance;
    ASSERT_NE(closed, nullptr);
    UFRequest close = Block<UFRequest>(KT_UF_FN_CLOSE, sizeof(UFRequest));
    close.pvInstance = closed;
    ASSERT_EQ(Call(close), KT_OK);

    for (void *session : {closed, static_cast<void *>(nullptr)}) {
        for (const BlockNeed &c : kBlockNeeds) {
            if (c.code == KT_UF_FN_OPEN) continue;
            SCOPED_TRACE(BlockCase(c) + (session == nullptr ? " no session" : " closed"));
            HeapBlock block = MakeHeapBlock(c.bytes, c.code, c.version, session);
            EXPECT_EQ(VODIZED(block.get()), KT_ERR_UF_NOT_OPEN);
            EXPECT_EQ(block->iStatus, KT_ERR_UF_NOT_OPEN);
            EXPECT_EQ(block->pvInstance, session);
        }
        for (const uint32_t code : {KT_UF_FN_END_SEARCH, KT_UF_FN_STEP_OUT, KT_UF_FN_CLOSE}) {
            SCOPED_TRACE("code " + std::to_string(code));
            HeapBlock block = MakeHeapBlock(KT_REQUEST_HEADER_SIZE, code, 1, session);
            EXPECT_EQ(VODIZED(block.get()), KT_ERR_UF_NOT_OPEN);
        }
    }
    EXPECT_STREQ(KTErrMsg(KT_ERR_UF_NOT_OPEN), "The session is not open");
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(Item(0).text, "LONDON");
}

}  // namespace
}  // namespace kt::test
