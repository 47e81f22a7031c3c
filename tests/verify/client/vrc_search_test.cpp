// Search through the verification engine plugin against the engine
// stand-in: the placeholder match of a batch search that sends nothing,
// the search request sent otherwise, the reply joined from its chunks, the
// overall time limit on a progress message, the interactive maximum, a
// failing reply callback's status, and matches left from a search without
// EndSearch released by the next Search and by CloseEngine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_engine_protocol.h"
#include "kt_status_comms.h"
#include "kt_status_verify.h"
#include "kt_verify_client.h"
#include "support/writers/lld_builder.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/vrc_instance.h"

namespace vrc_search_test {

using kt::test::kVrcMsgSearch;
using kt::test::VrcChunkedReply;
using kt::test::VrcReplyHeader;
using kt::test::VrcStubReply;
using kt::test::VrcStubScript;

// Opens an engine instance against the stub server, runs searches, and checks both the returned
// statuses and the state left in the instance. A test scripts the stub's reply to the search
// message before it searches, then reads the outcome through Count, the requests the stub
// recorded, or the instance's tSearch. The two fixtures differ in how they start the stub: the
// time limit tests pass false, because an abort must be able to arrive while a request is still
// being answered. The request helper reads four bytes from the given offset without a bounds
// check, so the body size has to be asserted first.
uint32_t SearchLe32(const std::string &body, size_t at) {
    uint32_t value = 0;
    // The cast through uint8_t keeps a byte of 0x80 or more from being sign-extended into the
    // higher bits. Bytes D2 04 00 00 give 210 + 4 * 256 = 1234.
    for (size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(body[at + i])) << (8 * i);
    return value;
}

class VrcSearchTest : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }
    // The const covers the ptMatches pointer but not the matches behind it, which is why the
    // release test can still assign ptData through this reference.
    const VrcSearchState &State(VRCInstance *instance) { return instance->tSearch; }
};

struct PlaceholderCase {
    const char *name;
    uint64_t engineId;
    const char *sessionKeys;
    const char *text;
    uint64_t matches;     // after the search
    uint32_t typeLetter;  // of match 0
    // Tells a search answered inside the client from one that was sent and found nothing, since
    // both return KT_OK.
    size_t searchesSent;
};

TEST_F(VrcSearchTest, BatchSearchThatSendsNothingLeavesOnePlaceholder) {
    // Text without a letter or digit gives letter 'B', while cleaning action N gives 'A' even for
    // a searchable address. The interactive engine sends nothing either, but leaves no match.
    const PlaceholderCase cases[] = {
        {"batch, no letter or digit", KT_UF_ENGINE_VERIFY_BATCH, "", " -- , ", 1, 'B', 0},
        {"batch, empty text", KT_UF_ENGINE_VERIFY_BATCH, "", "", 1, 'B', 0},
        {"batch, cleaning action N", KT_UF_ENGINE_VERIFY_BATCH, "CleaningAction=N\n", "1 High Street", 1, 'A', 0},
        {"interactive, no letter or digit", KT_UF_ENGINE_VERIFY, "", " -- ", 0, 0, 0},
        {"batch, searched", KT_UF_ENGINE_VERIFY_BATCH, "", "1 High Street", 0, 0, 1},
    };
    for (const PlaceholderCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The stub serves all rows, so its record is cleared to make the count below belong to
        // this row alone.
        stub_.ClearRequests();
        // The reply brings no match, as the last row shows, so a match counted in any row can only
        // be the placeholder.
        stub_.SetDefault(kVrcMsgSearch, VrcStubScript{VrcChunkedReply(VrcReplyHeader("GBR"), 64), KT_OK, KT_OK});
        VRCInstance *instance = nullptr;
        ASSERT_EQ(Open(&instance, "GBR", c.sessionKeys, c.engineId), KT_OK);
        EXPECT_EQ(Search(instance, c.text), KT_OK);
        EXPECT_EQ(Count(instance).qwCount, c.matches);
        // Without a match there may be no element 0 to read.
        if (c.matches != 0) {
            EXPECT_EQ(State(instance).ptMatches[0].dwTypeLetter, c.typeLetter);
        }
        EXPECT_EQ(stub_.Requests(kVrcMsgSearch).size(), c.searchesSent);
        EXPECT_EQ(EndSearch(instance), KT_OK);
        EXPECT_EQ(Count(instance).qwCount, 0u);
        EXPECT_EQ(Close(instance), KT_OK);
    }
}

TEST_F(VrcSearchTest, SearchRequestHeaderCarriesTimeLimitMaximumAndFlattenFlag) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR", "BatchTimeout=1234\n"), KT_OK);
    // The time limit 99 given here must not reach the request, because BatchTimeout has set 1234
    // for this batch engine. The maximum 17 is sent as given, and flag 0x2 appears as the bytes 01
    // 00 at offset 16.
    EXPECT_EQ(Search(instance, "1 High Street", 99, 17, nullptr, 0x2), KT_OK);
    const auto sent = stub_.Requests(kVrcMsgSearch);
    ASSERT_EQ(sent.size(), 1u);
    // Four 32-bit fields at offsets 0 to 12 and two bytes at 16 make 18 bytes; a longer body is
    // required because the components follow.
    ASSERT_GT(sent[0].body.size(), 18u) << "the header, then the components";
    EXPECT_EQ(SearchLe32(sent[0].body, 0), 1u) << "one address component";
    EXPECT_EQ(SearchLe32(sent[0].body, 4), 0u);
    EXPECT_EQ(SearchLe32(sent[0].body, 8), 1234u) << "a batch engine keeps its configured time limit";
    EXPECT_EQ(SearchLe32(sent[0].body, 12), 17u);
    // The explicit length 2 keeps the NUL, at which a plain C string would end.
    EXPECT_EQ(sent[0].body.substr(16, 2), std::string("\x01\x00", 2));
}

TEST_F(VrcSearchTest, ReplyIsJoinedFromChunksAndItsBuffersAreKeptBetweenSearches) {
    // A set name longer than two chunks: only the joined reply holds its end.
    const std::string longName(70000, 'n');
    // The reply is 70000 + 1 + 10 = 70011 bytes, so it takes pieces of 32768, 32768 and 4475
    // bytes.
    std::vector<VrcStubReply> replies = VrcChunkedReply(VrcReplyHeader(longName, 0, 4), 32768);
    // An empty body on the way changes nothing.
    replies.insert(replies.begin() + 2, VrcStubReply{kt::test::kVrcReplyChunk, "", 0, false});
    stub_.SetDefault(kVrcMsgSearch, VrcStubScript{replies, KT_OK, KT_OK});
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR"), KT_OK);
    ASSERT_EQ(Search(instance, "1 High Street"), KT_OK);
    // The level lies behind the name, so 4 can only be read if the pieces were joined completely
    // and in order.
    EXPECT_EQ(State(instance).dwVerifyLevel, 4u);
    EXPECT_EQ(std::string(State(instance).sReplyHeader), longName.substr(0, 255));
    EXPECT_EQ(instance->qwChunkLength, longName.size() + 1 + 10);
    const uint64_t chunkCapacity = instance->qwChunkCapacity;
    const uint64_t receiveSize = instance->qwReceiveSize;
    EXPECT_GE(chunkCapacity, instance->qwChunkLength);
    EXPECT_EQ(EndSearch(instance), KT_OK);
    // EndSearch resets the used length but not the capacities, which lets the next reply be
    // written into the same buffers.
    EXPECT_EQ(instance->qwChunkLength, 0u);

    ASSERT_EQ(Search(instance, "2 High Street"), KT_OK);
    EXPECT_EQ(instance->qwChunkCapacity, chunkCapacity) << "no regrowth for a reply of the same size";
    EXPECT_EQ(instance->qwReceiveSize, receiveSize);
}

TEST_F(VrcSearchTest, ReplyCallbackFailureIsTheSearchStatusUnlessTheServerFailed) {
    struct CallbackCase {
        const char *name;
        std::string reply;
        StatusCode server;
        StatusCode expected;
    };
    // The short reply has "GBR" and its NUL, then 2 of the 10 bytes that must follow. The second
    // and third rows use the same bad reply, so only the server's status decides between their
    // results.
    const CallbackCase cases[] = {
        {"reply header cut short", std::string("GBR\0\x01\x00", 6), KT_OK, KT_ERR_COMMS_BAD_VALUE},
        {"reply holding matches", VrcReplyHeader("GBR", 1), KT_OK, KT_ERR_COMMS_BAD_VALUE},
        {"server failure wins", VrcReplyHeader("GBR", 1), KT_ERR_VOV_TERMINATED, KT_ERR_VOV_TERMINATED},
        {"good reply", VrcReplyHeader("GBR"), KT_OK, KT_OK},
    };
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR"), KT_OK);
    // One instance runs all rows, so each search also shows that the failure before it left the
    // instance usable.
    for (const CallbackCase &c : cases) {
        SCOPED_TRACE(c.name);
        stub_.Script(kVrcMsgSearch, VrcStubScript{VrcChunkedReply(c.reply, 4), c.server, KT_OK});
        EXPECT_EQ(Search(instance, "1 High Street"), c.expected);
        EXPECT_EQ(EndSearch(instance), KT_OK);
    }
}

TEST_F(VrcSearchTest, InteractiveSearchReachingTheMaximumDropsEveryMatch) {
    stub_.SetDefault(kVrcMsgSearch, VrcStubScript{VrcChunkedReply(VrcReplyHeader("GBR", 0, 3, 1), 64), KT_OK, KT_OK});
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR", "", KT_UF_ENGINE_VERIFY), KT_OK);
    EXPECT_EQ(Search(instance, "1 High Street", 5000, 2), KT_ERR_VRC_MAX_MATCHES);
    // The error status still leaves an instance that Count can read, with both numbers at 0.
    EXPECT_EQ(Count(instance).qwCount, 0u);
    EXPECT_EQ(Count(instance).qwTotal, 0u);
}

TEST_F(VrcSearchTest, MatchesLeftWithoutEndSearchAreReleasedBySearchAndCloseEngine) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR"), KT_OK);
    // The second round's Search finds the first round's match with its data still attached and has
    // to destroy it before storing its own. The match of the last round is left for Close.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Search(instance, " - "), KT_OK);
        ASSERT_EQ(Count(instance).qwCount, 1u);
        // The placeholder gets data of its own, which only its destruction frees.
        kt::test::LLDBuilder builder("GBR");
        builder.Object(3).Level(0, 100).Tag(0, "HIGH STREET");
        // release() hands the block to the match, so the test itself must not free it.
        State(instance).ptMatches[0].ptData = builder.Build().release();
    }
    EXPECT_EQ(Count(instance).qwCount, 1u);
    EXPECT_EQ(Close(instance), KT_OK);  // no EndSearch: the leak check sees what is not freed
}

class VrcSearchTimeLimitTest : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub(false);  // the stand-in awaits the client's "ABORT" in its worker
    }
};

// The engine started, then a progress message well after a 1 ms limit; the
// request ends when the client's "ABORT" arrives.
VrcStubScript SearchPastTheLimit() {
    VrcStubScript script;
    script.replies.push_back(VrcStubReply{kt::test::kVrcReplyStarted, "", 0, false});
    // The 50 is far above the limit of 1 that the tests set, so the limit has passed when the
    // progress message is handled.
    script.replies.push_back(VrcStubReply{kt::test::kVrcReplyProgress, "p", 50, true});
    // The aborted request itself ends with KT_OK, so a time limit error can only come from the
    // client.
    script.abortedStatus = KT_OK;
    return script;
}

TEST_F(VrcSearchTimeLimitTest, ProgressAfterTheLimitLeavesOneTimedOutMatchAndAbortsOnce) {
    stub_.SetDefault(kVrcMsgSearch, SearchPastTheLimit());
    // A negative limit has always passed.
    uint64_t aborts = 0;
    for (const char *keys : {"BatchTimeout=1\n", "BatchTimeout=-1\n"}) {
        SCOPED_TRACE(keys);
        VRCInstance *instance = nullptr;
        ASSERT_EQ(Open(&instance, "GBR", keys), KT_OK);
        EXPECT_EQ(Search(instance, "1 High Street"), KT_OK);
        ASSERT_EQ(Count(instance).qwCount, 1u);
        const VRCMatch &match = instance->tSearch.ptMatches[0];
        EXPECT_EQ(match.aqwInfo[0], 0x200000u);
        EXPECT_EQ(match.dwTypeLetter, static_cast<uint32_t>('K'));
        // The stub counts across both rows, so 1 and then 2 are expected; a second abort within
        // one search would break the equality.
        EXPECT_EQ(stub_.AbortsSeen(), ++aborts);
    }
}

TEST_F(VrcSearchTimeLimitTest, InteractiveSearchPastTheLimitEndsWithoutMatches) {
    stub_.SetDefault(kVrcMsgSearch, SearchPastTheLimit());
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "GBR", "", KT_UF_ENGINE_VERIFY), KT_OK);
    // An interactive engine takes the limit 1 from the call and reports the timeout as an error,
    // where a batch engine returns KT_OK with a 'K' match.
    EXPECT_EQ(Search(instance, "1 High Street", 1), KT_ERR_VRC_TIME_LIMIT);
    EXPECT_EQ(Count(instance).qwCount, 0u);
    EXPECT_EQ(stub_.AbortsSeen(), 1u);
}

}  // namespace vrc_search_test
