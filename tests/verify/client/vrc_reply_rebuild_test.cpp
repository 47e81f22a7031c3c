// Reading the engine's search reply into matches: header, unused input,
// premise suffixes, type letters, certified USA texts, suppression answers,
// the ZIP-to-DTS answer, and bodies that cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "countrydata/words/cdf_us.h"
#include "kt_status_comms.h"
#include "support/writers/lld_builder.h"
#include "verify/engine/reply/engine_search_reply.h"
#include "support/engine/vrc_client_fixture.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/results/vrc_reply_rebuild.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;
using kt::engine::ReplyMatch;
using kt::engine::ReplyRecord;
using kt::engine::ReplyUnused;

// The one-match reply of a flat with a premise suffix, byte for byte.
const std::vector<uint8_t> kRebuildGolden67 = {
    0x47, 0x42, 0x52, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
    0x00, 0x02, 0x00, 0x01, 0x10, 0x00, 0x00, 0x46, 0x4C, 0x41, 0x54, 0x20, 0x33, 0x00, 0x01, 0x00, 0x71,
    0x11, 0x01, 0x00, 0x42, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00};

// The source record of kRebuildGolden67. It sets only the fields it needs, so a changed default in
// ReplyMatch alters the encoded bytes and breaks the byte comparison even when the writer itself
// is untouched.
ReplyRecord RebuildGoldenRecord() {
    ReplyRecord reply{"GBR"};
    ReplyMatch match;
    // Order of the fields: input component, flags, value, text.
    match.unused.push_back({2, 0x1001, 0, "FLAT 3"});
    // Order of the fields: premise, letter, level, tag, component. 70001 does not fit in 16 bits;
    // a reader that took only the low half would return 4465.
    match.suffixes.push_back({70001, 'B', 1, 0, 1});
    reply.matches.push_back(match);
    return reply;
}

// A street, and a postcode when asked.
LLDPtr RebuildStreetData(bool postcode) {
    LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH STREET");
    // The postcode is what moves the type letter one step up, for example from Q to R on a
    // complete match.
    if (postcode) b.Object(KT_OBJ_POSTCODE).Level(0, 501).Tag(0, "AB1 2CD");
    return b.Build();
}

// Most tests here pass encoded bodies straight to the rebuild functions and look at the instance's
// search state afterwards. Only the golden test sends its body through the stub and a real Search,
// so it also covers the way from the transport to the reader.
class VrcReplyRebuildTest : public kt::test::VrcClientTest {
protected:
    void SetUp() override {
        VrcClientTest::SetUp();
        StartStub();
    }
    VRCInstance *OpenGbr() {
        VRCInstance *instance = nullptr;
        EXPECT_EQ(Open(&instance, "GBR"), KT_OK);
        return instance;
    }
    // Reads body into the instance as the reply callback does: the match
    // list emptied first.
    static StatusCode Rebuild(VRCInstance *instance, const std::vector<uint8_t> &body) {
        // Emptying first keeps the cases of a loop independent: what a check finds comes from this
        // body and not from the one before. An empty body arrives as size 0, possibly with a null
        // pointer, which the shortest cut in the truncation test relies on.
        DestroyMatches(instance);
        return kt::vrc::RebuildReturnableAddress(instance, body.data(), body.size());
    }
    // The reference points into the instance's own list, so it goes stale with the next Rebuild or
    // DestroyMatches. The index is not checked; compare it with qwMatchCount first.
    static const VRCMatch &MatchAt(VRCInstance *instance, uint64_t i) { return instance->tSearch.ptMatches[i]; }
};

TEST_F(VrcReplyRebuildTest, GoldenBytesAreWhatTheWriterWritesAndReadBackThroughSearch) {
    // Pinning the writer to fixed bytes comes first. A round trip alone would still pass if writer
    // and reader shared the same mistake, such as two swapped fields.
    ASSERT_EQ(kt::engine::EncodeSearchReply(RebuildGoldenRecord()), kRebuildGolden67);
    VRCInstance *instance = OpenGbr();
    ASSERT_NE(instance, nullptr);
    // Built from iterators because the body holds zero bytes; a string made from a plain char
    // pointer would end after "GBR".
    const std::string golden(kRebuildGolden67.begin(), kRebuildGolden67.end());
    stub_.ReplayReply(golden, 3);
    ASSERT_EQ(Search(instance, "FLAT 3, 1B HIGH STREET"), KT_OK);
    ASSERT_EQ(instance->tSearch.qwMatchCount, 1u);
    const VRCMatch &m = MatchAt(instance, 0);
    EXPECT_STREQ(instance->tSearch.sReplyHeader, "GBR");
    EXPECT_EQ(m.dwReplyFlag, 1u);
    ASSERT_GE(m.dwUnusedCount, 1u);
    EXPECT_STREQ(m.ptUnusedComponents[0].sText, "FLAT 3");
    EXPECT_EQ(m.ptUnusedComponents[0].dwComponent, 2u);
    ASSERT_EQ(m.dwPremiseSuffixCount, 1u);
    const PremSuffix &s = m.atPremiseSuffixes[0];
    EXPECT_EQ(s.dwPremise, 70001u);
    EXPECT_EQ(s.byLetter, 'B');
    EXPECT_EQ(s.wLevel, 1u);
    EXPECT_EQ(s.wTag, 0u);
    EXPECT_EQ(s.wComponent, 1u);
    // The record sets neither confidence nor score, so 9 and 100 are what an untouched ReplyMatch
    // sends.
    EXPECT_EQ(m.dwConfidence, 9u);
    EXPECT_EQ(m.dwWeightedScore, 100u);
    // The match carries no address data, which gives letter K and action 0 whatever the unused
    // input says.
    EXPECT_EQ(m.dwTypeLetter, static_cast<uint32_t>('K'));
    EXPECT_EQ(m.dwAddressAction, 0u);
    // 1 is the answer for a match without address objects. Matches that have objects give 0, as
    // the type letter cases show.
    EXPECT_EQ(kt::vrc::CheckMatchValidity(&m), 1);
}

// A reply read over records the list still holds (a server that sends a
// second last piece, or the placeholder of a search out of time) replaces
// them: the second reading gives the same one match as the first.
TEST_F(VrcReplyRebuildTest, ASecondReplyReplacesWhatTheListHeld) {
    VRCInstance *instance = OpenGbr();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(Rebuild(instance, kRebuildGolden67), KT_OK);
    // Called directly and not through Rebuild, which would empty the list first and hide records
    // that were appended or left over.
    ASSERT_EQ(kt::vrc::RebuildReturnableAddress(instance, kRebuildGolden67.data(), kRebuildGolden67.size()), KT_OK);
    ASSERT_EQ(instance->tSearch.qwMatchCount, 1u);
    const VRCMatch &m = MatchAt(instance, 0);
    ASSERT_EQ(m.dwUnusedCount, 1u);
    EXPECT_STREQ(m.ptUnusedComponents[0].sText, "FLAT 3");
    EXPECT_EQ(m.dwPremiseSuffixCount, 1u);
}

TEST_F(VrcReplyRebuildTest, ReplyFieldsAreReadAsTheEngineWroteThem) {
    VRCInstance *instance = OpenGbr();
    ASSERT_NE(instance, nullptr);
    const LLDPtr street = RebuildStreetData(true);
    const LLDPtr bare = RebuildStreetData(false);
    // A builder without objects yields a real LLD whose wObjCount is 0, not a null pointer, so the
    // loop can read the count of each case's data.
    LLDBuilder emptyBuilder("GBR");
    const LLDPtr none = emptyBuilder.Build();
    struct Case {
        const char *name;
        uint32_t flags;
        const LLD *data;
        char letter;
    };
    // The letter comes from the match flags and the presence of a postcode: R or Q for flags 0, P
    // or O for 1, N or M for 2, the higher letter with the postcode. Flags 5 adds bit 4 to the
    // partial bit and gives O although the postcode is there, the same as a partial match without
    // one. Data without objects gives K.
    const Case letters[] = {
        {"complete, postcode", 0, street.get(), 'R'}, {"complete", 0, bare.get(), 'Q'},
        {"partial, postcode", 1, street.get(), 'P'},  {"partial", 1, bare.get(), 'O'},
        {"flags 2, postcode", 2, street.get(), 'N'},  {"flags 2", 2, bare.get(), 'M'},
        {"flags 5, postcode", 5, street.get(), 'O'},  {"no objects", 0, none.get(), 'K'},
    };
    for (const Case &c : letters) {
        SCOPED_TRACE(c.name);
        // The second value is the verify level.
        ReplyRecord reply{"GBR", 1};
        ReplyMatch match;
        match.matchFlags = c.flags;
        // The record only borrows the pointer, so the data built above has to live until the reply
        // is encoded.
        match.data = c.data;
        reply.matches.push_back(match);
        ASSERT_EQ(Rebuild(instance, kt::engine::EncodeSearchReply(reply)), KT_OK);
        ASSERT_EQ(instance->tSearch.qwMatchCount, 1u);
        const VRCMatch &m = MatchAt(instance, 0);
        EXPECT_EQ(m.dwTypeLetter, static_cast<uint32_t>(c.letter));
        const bool objects = c.data->wObjCount != 0;
        // With no USA fields in the reply the action follows from the data: 3 when there are
        // objects, otherwise 0.
        EXPECT_EQ(m.dwAddressAction, objects ? 3u : 0u);
        EXPECT_EQ(kt::vrc::CheckMatchValidity(&m), objects ? 0 : 1);
    }
}

TEST_F(VrcReplyRebuildTest, HeaderCountsAndUnusedRecords) {
    VRCInstance *instance = OpenGbr();
    ASSERT_NE(instance, nullptr);
    {
        SCOPED_TRACE("count 0 keeps the verify level");
        // After the reply text come the verify level, the maximum-reached flag and the third reply
        // flag. Level 4 has to survive although there is no match to go with it.
        ReplyRecord reply{"GBR", 4, 1, 1};
        ASSERT_EQ(Rebuild(instance, kt::engine::EncodeSearchReply(reply)), KT_OK);
        EXPECT_EQ(instance->tSearch.qwMatchCount, 0u);
        EXPECT_EQ(instance->tSearch.dwVerifyLevel, 4u);
        EXPECT_EQ(instance->tSearch.bMaximumReached, 1u);
        EXPECT_EQ(instance->tSearch.dwReplyFlag3, 1u);
    }
    {
        SCOPED_TRACE("a reply text of 300 keeps 255, the rest read after it");
        ReplyRecord reply{std::string(300, 'D'), 3};
        ASSERT_EQ(Rebuild(instance, kt::engine::EncodeSearchReply(reply)), KT_OK);
        EXPECT_EQ(std::string(instance->tSearch.sReplyHeader), std::string(255, 'D'));
        // Level 3 comes out right only if the reader steps over the 45 characters it does not
        // keep; stopping at 255 would take the level from the middle of the text.
        EXPECT_EQ(instance->tSearch.dwVerifyLevel, 3u);
    }
    {
        SCOPED_TRACE("0x4000 leaves no record; 53 suffixes keep 52; long texts are cut");
        ReplyRecord reply{"GBR"};
        ReplyMatch match;
        // Two of the three parts have bit 0x4000 and are dropped while reading, so component 2
        // moves to index 0. Records are therefore found by dwComponent and not by their place in
        // the reply. Its 120 characters are cut to 95.
        match.unused = {{1, 0x4001, 0, "TAKEN"}, {2, 0x1001, 7, std::string(120, 'X')}, {3, 0x4002, 0, "GONE"}};
        // The premises are numbered from 1 to 53, so finding 52 in slot 51 shows that the first 52
        // are kept in order and the last one is dropped.
        for (uint32_t i = 0; i < 53; ++i) match.suffixes.push_back({i + 1, 'A', 0, 0, 1});
        match.confidence = 6;
        match.info = {0x11, 0x22, 0x33};
        reply.matches.push_back(match);
        // A second match checks the reading position: its score of 77 is found only if the dropped
        // parts, the cut text and the surplus suffix were all consumed in full.
        ReplyMatch second;
        second.score = 77;
        reply.matches.push_back(second);
        ASSERT_EQ(Rebuild(instance, kt::engine::EncodeSearchReply(reply)), KT_OK);
        ASSERT_EQ(instance->tSearch.qwMatchCount, 2u);
        const VRCMatch &m = MatchAt(instance, 0);
        ASSERT_EQ(m.dwUnusedCount, 1u);
        EXPECT_EQ(std::string(m.ptUnusedComponents[0].sText), std::string(95, 'X'));
        EXPECT_EQ(m.ptUnusedComponents[0].dwFlags, 0x1001u);
        EXPECT_EQ(m.ptUnusedComponents[0].dwValue, 7u);
        EXPECT_EQ(m.dwPremiseSuffixCount, 52u);
        EXPECT_EQ(m.atPremiseSuffixes[51].dwPremise, 52u);
        EXPECT_EQ(m.dwConfidence, 6u);
        EXPECT_EQ(m.aqwInfo[2], 0x33u);
        EXPECT_EQ(MatchAt(instance, 1).dwWeightedScore, 77u);
    }
}

// Component numbers index the tokens only below their count.
TEST_F(VrcReplyRebuildTest, EmptyUnusedTextTakesItsTokensText) {
    VRCInstance *instance = OpenGbr();
    ASSERT_NE(instance, nullptr);
    std::vector<Token> tokens(2);
    // Filling with zero bytes leaves token 0 and the unset fields empty, and it requires Token to
    // stay a plain struct.
    std::memset(tokens.data(), 0, tokens.size() * sizeof(Token));
    std::strcpy(tokens[1].sText, "ROSE COTTAGE");
    VrcSearchState &search = instance->tSearch;
    // The search state only borrows the vector's memory here. The pointer and count are cleared
    // again before the first ASSERT that follows, because a failing ASSERT returns at once and
    // would leave the instance pointing at a destroyed vector.
    search.ptTokens = tokens.data();
    search.dwTokenCount = 2;
    ReplyRecord reply{"GBR"};
    ReplyMatch match;
    // Component numbers count from 0: with two tokens, 1 takes "ROSE COTTAGE", while 2 is the
    // first number out of range and 0xffff lies far beyond it. Both of these keep an empty text,
    // and their records are still stored.
    match.unused = {{1, 0x1001, 0, ""}, {2, 0x1001, 0, ""}, {0xffff, 0x1001, 0, ""}};
    reply.matches.push_back(match);
    const StatusCode status = Rebuild(instance, kt::engine::EncodeSearchReply(reply));
    search.ptTokens = nullptr;
    search.dwTokenCount = 0;
    ASSERT_EQ(status, KT_OK);
    const VRCMatch &m = MatchAt(instance, 0);
    ASSERT_EQ(m.dwUnusedCount, 3u);
    EXPECT_STREQ(m.ptUnusedComponents[0].sText, "ROSE COTTAGE");
    EXPECT_STREQ(m.ptUnusedComponents[1].sText, "");
    EXPECT_STREQ(m.ptUnusedComponents[2].sText, "");
}

TEST_F(VrcReplyRebuildTest, BodiesThatCannotBeReadStopWithTheRecordsReadSoFar) {
    VRCInstance *instance = OpenGbr();
    ASSERT_NE(instance, nullptr);
    ReplyRecord two{"GBR"};
    ReplyMatch first;
    first.unused = {{1, 0x1001, 0, "FLAT 3"}};
    first.score = 55;
    two.matches = {first, first};
    const std::vector<uint8_t> whole = kt::engine::EncodeSearchReply(two);
    // Every cut of a well-formed body is refused without a crash.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> body(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(Rebuild(instance, body), KT_ERR_COMMS_BAD_VALUE);
    }
    // Cut inside the second match: the first stays as read.
    const std::vector<uint8_t> body(whole.begin(), whole.end() - 2);
    ASSERT_EQ(Rebuild(instance, body), KT_ERR_COMMS_BAD_VALUE);
    // The count is the one the header announced, not the number of matches read to the end: the
    // second match is in the list although its body is incomplete. Whoever uses the list after an
    // error must not take the count as proof of complete records.
    ASSERT_EQ(instance->tSearch.qwMatchCount, 2u);
    EXPECT_EQ(MatchAt(instance, 0).dwWeightedScore, 55u);
    EXPECT_STREQ(MatchAt(instance, 0).ptUnusedComponents[0].sText, "FLAT 3");

    struct Case {
        const char *name;
        ReplyRecord reply;
        size_t unusedClaim;  // non-zero: the unused count written instead
    };
    ReplyRecord huge{"GBR"};
    // Overrides the count that would follow from the matches in the record; the body itself
    // carries none.
    huge.matchCount = 0xffffffffu;
    ReplyRecord claims{"GBR"};
    claims.matches.push_back(ReplyMatch{});
    const std::vector<Case> cases = {{"match count 0xffffffff", huge, 0},
                                     {"unused count beyond the body", claims, 0xffff}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = kt::engine::EncodeSearchReply(c.reply);
        if (c.unusedClaim != 0) {
            const size_t at = 4 + 4 + 6 + 2;  // "GBR", count, header flags, reply flag
            // The count is stored low byte first at offset 16, directly after the reply flag of
            // the first match. A change to the header layout has to be carried over to this sum.
            bytes[at] = static_cast<uint8_t>(c.unusedClaim);
            bytes[at + 1] = static_cast<uint8_t>(c.unusedClaim >> 8);
        }
        EXPECT_EQ(Rebuild(instance, bytes), KT_ERR_COMMS_BAD_VALUE);
        // The two claims fail at different depths. An impossible match count leaves no list at
        // all, whereas an impossible unused count is met inside match 0, which then exists but has
        // no array of unused parts.
        if (c.unusedClaim == 0) {
            EXPECT_EQ(instance->tSearch.qwMatchCount, 0u);
        } else {
            EXPECT_EQ(MatchAt(instance, 0).ptUnusedComponents, nullptr);
        }
    }
}

TEST_F(VrcReplyRebuildTest, SuppressionAnswersFollowTheSearchedSetsRules) {
    VRCInstance *instance = OpenGbr();
    ASSERT_NE(instance, nullptr);
    VerifySettings &s = instance->tSettings;
    // Two searched sets of 3 and 40 rules, standing in for the settings'.
    SuppressionSetEntry sets[2]{};
    // The answers pair with the searched sets in order, so the lists of rule results below have 3
    // and 40 entries. 40 is chosen to exceed the 32 result slots of a SuppressionMatch.
    sets[0].qwRuleCount = 3;
    sets[1].qwRuleCount = 40;
    uint64_t searched[2] = {0, 1};
    const auto savedSets = s.ptSuppressionSets;
    const auto savedCount = s.qwSuppressionSetCount;
    const auto savedSearched = s.pqwSearchedSets;
    const auto savedSearchedCount = s.qwSearchedSetCount;
    s.ptSuppressionSets = sets;
    s.qwSuppressionSetCount = 2;
    s.pqwSearchedSets = searched;
    s.qwSearchedSetCount = 2;

    const LLDPtr data = RebuildStreetData(false);
    ReplyRecord reply{"GBR"};
    reply.matches.push_back(ReplyMatch{});
    std::vector<uint16_t> forty(40, 0);
    // Index 31 is the last slot that is kept.
    forty[31] = 9;
    forty[39] = 8;  // past the 32 slots: read, not kept
    // Each answer carries the set's data, the result data, the rule results and a value. The first
    // leaves out the result data and the second the set data, so both absent forms are read. The
    // value 21 after forty results shows that the eight surplus ones were consumed.
    reply.suppression = {{data.get(), nullptr, {0, 5, 0}, 17}, {nullptr, data.get(), forty, 21}};
    const StatusCode status = Rebuild(instance, kt::engine::EncodeSearchReply(reply));
    std::vector<uint8_t> cut = kt::engine::EncodeSearchReply(reply);
    // One byte less makes the last answer incomplete while everything before it stays readable.
    cut.pop_back();
    const StatusCode cutStatus = Rebuild(instance, cut);
    const uint64_t cutCount = instance->tSearch.qwSuppressionMatchCount;
    // Reads the full body again, since the cut one replaced the answers that the field checks
    // below need.
    Rebuild(instance, kt::engine::EncodeSearchReply(reply));

    ASSERT_EQ(status, KT_OK);
    EXPECT_EQ(cutStatus, KT_ERR_COMMS_BAD_VALUE);
    EXPECT_EQ(cutCount, 2u);  // allocated and left for DestroyMatches
    const VrcSearchState &search = instance->tSearch;
    ASSERT_EQ(search.qwSuppressionMatchCount, 2u);
    const SuppressionMatch &a = search.ptSuppressionMatches[0];
    const SuppressionMatch &b = search.ptSuppressionMatches[1];
    ASSERT_NE(a.ptSetData, nullptr);
    EXPECT_EQ(a.ptSetData->wObjCount, 1u);
    EXPECT_EQ(a.ruleResults[1], 5u);
    EXPECT_EQ(a.wValue, 17u);
    EXPECT_EQ(b.ptResultData->wObjCount, 1u);
    EXPECT_EQ(b.ruleResults[31], 9u);
    EXPECT_EQ(b.wValue, 21u);
    // Frees the answers while the settings still describe the two sets they were read with; the
    // real settings go back afterwards.
    DestroyMatches(instance);
    s.ptSuppressionSets = savedSets;
    s.qwSuppressionSetCount = savedCount;
    s.pqwSearchedSets = savedSearched;
    s.qwSearchedSetCount = savedSearchedCount;
}

TEST_F(VrcReplyRebuildTest, ZipToDtsAnswerKeepsNineteenPositions) {
    VRCInstance *instance = OpenGbr();
    ASSERT_NE(instance, nullptr);
    ReplyRecord reply{"GBR"};
    // The positions are written both to match 0 and to the instance, so the list needs a match
    // before the answer is read.
    reply.matches.push_back(ReplyMatch{});
    const struct {
        uint32_t count;
        uint32_t stored;
    } cases[] = {{25, 19}, {3, 3}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        ASSERT_EQ(Rebuild(instance, kt::engine::EncodeSearchReply(reply)), KT_OK);
        VRCMatch &m = instance->tSearch.ptMatches[0];
        // Filled with a non-zero pattern so that the closing zero checked below must have been
        // written by the reader and cannot be left from the fresh match.
        std::fill(std::begin(m.aqwDataPositions), std::end(m.aqwDataPositions), 0xAAu);
        std::fill(std::begin(instance->aqwDataPositions), std::end(instance->aqwDataPositions), 0xAAu);
        std::vector<uint32_t> positions;
        for (uint32_t i = 0; i < c.count; ++i) positions.push_back(1000 + i);
        const std::vector<uint8_t> body = kt::test::ZipToDtsBody(positions);
        ASSERT_EQ(kt::vrc::RebuildDTSDataPositions(instance, body.data(), body.size()), KT_OK);
        for (uint32_t i = 0; i < c.stored; ++i) {
            EXPECT_EQ(m.aqwDataPositions[i], 1000u + i);
            EXPECT_EQ(instance->aqwDataPositions[i], 1000u + i);
        }
        // A zero follows the last stored position: at index 19 for 25 positions, at 3 for three,
        // and at 0 for an empty answer, which thereby clears what was there.
        EXPECT_EQ(m.aqwDataPositions[c.stored], 0u);
        EXPECT_EQ(instance->aqwDataPositions[c.stored], 0u);
    }
}

TEST_F(VrcReplyRebuildTest, CertifiedUsaTextsAndFields) {
    VRCInstance *instance = nullptr;
    ASSERT_EQ(Open(&instance, "USA"), KT_OK);
    ASSERT_NE(instance, nullptr);
    // The state and county lists, as the data set's loader reads them.
    kt::test::IniText lists("[USA]\nUSStateList=NY,New York\nUSCountyList=NY,5,Bronx\n");
    // Both lists hang on the country data of this instance, so they have to be created before the
    // first reply is read: the reader looks up the state and county names there.
    ASSERT_EQ(kt::cdf::CreateUSResources(instance->ptCountryData, lists.get(), ""), KT_OK);
    ASSERT_NE(instance->tSettings.bCertification, 0u);
    struct Case {
        const char *name;
        const char *state;
        const char *county;
        const char *stateAfter;
        const char *countyAfter;
    };
    // The county text is a number, the character 0x11 and the state. NY with 5 becomes Bronx. An
    // unknown state is emptied, but a county that is not found keeps its raw text. A state
    // starting with A to F would need a split literal here, as the hex escape would swallow its
    // first letters.
    const Case cases[] = {
        {"known state and county", "NY", "5\x11NY", "New York", "Bronx"},
        {"unknown state", "ZZ", "5\x11ZZ", "", "5\x11ZZ"},
        {"county 1000", "NY", "1000\x11NY", "New York", "1000\x11NY"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LLDBuilder b("USA");
        // The state is tag 1 with no tag 0 beside it, and it is read back below as ptTag[0]: the
        // array holds the tags present, so its index is not the tag number.
        b.Object(KT_OBJ_PLACE).Level(0, 10).Tag(1, c.state);
        b.Object(KT_OBJ_PLACE).Level(1, 11).Tag(0, c.county);
        const LLDPtr data = b.Build();
        ReplyRecord reply{"USA"};
        ReplyMatch match;
        match.data = data.get();
        kt::engine::ReplyUsaFields usa;
        // A letter of 0 comes out as K. Derived from the data, a complete match without a postcode
        // would give Q, so this shows that the USA fields take precedence, as does action 2 where
        // the data would give 3.
        usa.typeLetter = 0;
        usa.addressAction = 2;
        usa.matchCode = std::string(40, 'M');
        usa.barcodeDigits = "123";
        // Positions 1 to 21 are sent and 19 are kept, so index 18 holds 19 and index 19 holds the
        // closing zero, as in the ZIP-to-DTS answer.
        for (uint32_t i = 0; i < 21; ++i) usa.positions.push_back(i + 1);
        // The empty second code checks that an empty text still takes up its own place and does
        // not shift C and D forward.
        usa.codes = {"A", "", "C", "D"};
        // The largest 16-bit value; read as signed and widened to qwValue it would no longer be
        // 65535.
        usa.value = 65535;
        usa.text5 = "ABCD";
        usa.text41 = "TEXT";
        usa.text4 = "XYZ";
        // Sent as 7 and expected back as 1: the reader keeps only whether the flag is set.
        usa.flag = 7;
        match.usa = usa;
        reply.matches.push_back(match);
        ASSERT_EQ(Rebuild(instance, kt::engine::EncodeSearchReply(reply)), KT_OK);
        const VRCMatch &m = MatchAt(instance, 0);
        const LLD &got = *m.ptData;
        EXPECT_STREQ(got.pptObj[0]->pptLevel[0]->ptTag[0].sTagData, c.stateAfter);
        EXPECT_STREQ(got.pptObj[0]->pptLevel[1]->ptTag[0].sTagData, c.countyAfter);
        EXPECT_EQ(m.dwTypeLetter, static_cast<uint32_t>('K'));
        EXPECT_EQ(m.dwAddressAction, 2u);
        // Forty characters are sent and 29 are kept; the barcode digits that follow still read
        // correctly.
        EXPECT_EQ(std::string(m.tUsa.sMatchCode), std::string(29, 'M'));
        EXPECT_STREQ(m.tUsa.sBarcodeDigits, "123");
        EXPECT_EQ(m.aqwDataPositions[18], 19u);
        EXPECT_EQ(m.aqwDataPositions[19], 0u);
        EXPECT_STREQ(m.tUsa.asCodes[0], "A");
        EXPECT_STREQ(m.tUsa.asCodes[1], "");
        EXPECT_EQ(m.tUsa.qwValue, 65535u);
        EXPECT_STREQ(m.tUsa.sText4, "XYZ");
        EXPECT_EQ(m.tUsa.dwFlag, 1u);
    }
}

}  // namespace
