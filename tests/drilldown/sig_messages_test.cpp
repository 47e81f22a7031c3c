// The drill-down message codecs: the worked bodies read field by field and
// written again byte for byte, every cut of them refused, bodies that claim
// more than they hold refused without allocating for the claim, and a
// search reply whose results share the levels of one address list.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "datastore/lld/lld_next.h"
#include "datastore/store_instance.h"
#include "drilldown/sig_glue.h"
#include "drilldown/sig_messages.h"
#include "kt_lld.h"
#include "kt_sieve.h"
#include "kt_status_comms.h"
#include "support/writers/hex_bytes.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace sig_messages_test {

using kt::test::HexBytes;

// The pointer is borrowed from the string, so it is good only while that string lives unchanged.
// It carries no length: callers pass size() beside it, and that size is what bounds a decoder's
// read.
const uint8_t *SigmtBytes(const std::string &bytes) { return reinterpret_cast<const uint8_t *>(bytes.data()); }

// Integers lie low byte first, and the groups follow the fields: the name with its NUL, 2C00 = 44,
// a count of 2 with the levels 1 and 2, the PO box value 1, then a count of 1 with "PO BOX" and
// its NUL. That makes 23 bytes.
const std::string kSigmtOpen = HexBytes("47425200 2C00 0200 0100 0200 0100 0100 504F20424F5800");
// The fixed head is 12 bytes (maximum 10, flags, options, restart 1); the text "LON" follows with
// its NUL.
const std::string kSigmtSearch = HexBytes("0A00 00000000 00000000 0100 4C4F4E00");
// The fixed head is 18 bytes and ends with the pair count 0100. The one pair takes 8 bytes,
// F4010000 = 500 and 00010006 = 0x06000100, and the text with its NUL closes the body.
const std::string kSigmtStep = HexBytes("1900 80000000 00000300 0100 FEFFFFFF 0100 F4010000 00010006 4849474800");
// This is a bare 18-byte step reply head: count 0, then 20030000 = 0x320 = 800 as the total, then
// flags, options and a 16-bit consumed value, all 0.
const std::string kSigmtPoBoxRefusal = HexBytes("00000000 20030000 00000000 00000000 0000");

// The open body has two kinds because its layout depends on the version passed to the decoder; the
// others have one layout here.
enum class SigmtKind { kOpen, kOpenVersion0, kSearch, kStep, kSearchReply, kStepReply };

// Runs the decoder for the kind and gives back its status alone; the decoded body is dropped. This
// lets the refusal tests drive all the decoders from one table.
StatusCode SigmtDecode(SigmtKind kind, const std::string &bytes) {
    const uint8_t *data = SigmtBytes(bytes);
    switch (kind) {
    case SigmtKind::kOpen: {
        kt::sig::OpenBody body;
        return kt::sig::DecodeOpen(data, bytes.size(), 4, &body);
    }
    case SigmtKind::kOpenVersion0: {
        kt::sig::OpenBody body;
        return kt::sig::DecodeOpen(data, bytes.size(), 0, &body);
    }
    case SigmtKind::kSearch: {
        kt::sig::SearchBody body;
        return kt::sig::DecodeSearch(data, bytes.size(), &body);
    }
    case SigmtKind::kStep: {
        kt::sig::StepBody body;
        return kt::sig::DecodeStep(data, bytes.size(), &body);
    }
    case SigmtKind::kSearchReply: {
        kt::sig::SearchReplyBody body;
        return kt::sig::DecodeSearchReply(data, bytes.size(), &body);
    }
    case SigmtKind::kStepReply: {
        kt::sig::StepReplyBody body;
        return kt::sig::DecodeStepReply(data, bytes.size(), &body);
    }
    }
    // Reached only by a value outside the enumerators, since every case returns. KT_OK then fails
    // a test that expects a refusal, so a kind added without its case does not pass unnoticed.
    return KT_OK;
}

// The address readers allocate through the kernel: the library runs.
class SigMessages : public kt::test::KernelTest {};

// Reading and writing are checked against the same constant, so a field misplaced in the same way
// by both codecs still shows up in the field checks between them.
TEST_F(SigMessages, TheWorkedOpenBodyReadsAndWritesBackByteForByte) {
    kt::sig::OpenBody body;
    ASSERT_EQ(kt::sig::DecodeOpen(SigmtBytes(kSigmtOpen), kSigmtOpen.size(), 4, &body), KT_OK);
    EXPECT_EQ(body.database, "GBR");
    EXPECT_EQ(body.value, 44);
    EXPECT_EQ(body.noShowLevels, (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(body.poBoxValue, 1);
    EXPECT_EQ(body.poBoxStrings, (std::vector<std::string>{"PO BOX"}));
    std::string again;
    ASSERT_EQ(kt::sig::EncodeOpen(body, 4, &again), KT_OK);
    EXPECT_EQ(again, kSigmtOpen);

    // Version 0 carries the name and the value only; what follows is not read.
    kt::sig::OpenBody old;
    ASSERT_EQ(kt::sig::DecodeOpen(SigmtBytes(kSigmtOpen), kSigmtOpen.size(), 0, &old), KT_OK);
    EXPECT_EQ(old.database, "GBR");
    EXPECT_EQ(old.value, 44);
    EXPECT_TRUE(old.noShowLevels.empty());
    EXPECT_TRUE(old.poBoxStrings.empty());
    // The body still holds levels and strings here, and version 0 must leave them out: the result
    // is the 4 bytes of "GBR" with its NUL and the 2 bytes of the value. The string still held the
    // version 4 body, so the encoder has to replace its output, not append to it.
    ASSERT_EQ(kt::sig::EncodeOpen(body, 0, &again), KT_OK);
    EXPECT_EQ(again, kSigmtOpen.substr(0, 6));
}

TEST_F(SigMessages, TheWorkedSearchBodyReadsAndWritesBackByteForByte) {
    kt::sig::SearchBody body;
    ASSERT_EQ(kt::sig::DecodeSearch(SigmtBytes(kSigmtSearch), kSigmtSearch.size(), &body), KT_OK);
    EXPECT_EQ(body.maxResults, 10);
    EXPECT_EQ(body.flags, 0u);
    EXPECT_EQ(body.options, 0u);
    EXPECT_EQ(body.restart, 1);
    EXPECT_EQ(body.text, "LON");
    std::string again;
    ASSERT_EQ(kt::sig::EncodeSearch(body, &again), KT_OK);
    EXPECT_EQ(again, kSigmtSearch);
}

TEST_F(SigMessages, TheWorkedStepBodyReadsAndWritesBackByteForByte) {
    kt::sig::StepBody body;
    ASSERT_EQ(kt::sig::DecodeStep(SigmtBytes(kSigmtStep), kSigmtStep.size(), &body), KT_OK);
    EXPECT_EQ(body.maxResults, 25);
    EXPECT_EQ(body.flags, KT_SVI_STEP_WORD_BY_WORD);
    // The bytes 00000300 read as 0x00030000, which is the two probe bits together.
    EXPECT_EQ(body.options, KT_SVI_OPT_PROBE_STREET | KT_SVI_OPT_PROBE_ORG);
    EXPECT_EQ(body.restart, 1);
    // An index near the top of the range shows that all 32 bits survive unsigned.
    EXPECT_EQ(body.index, 0xFFFFFFFEu);
    ASSERT_EQ(body.parents.size(), 1u);
    EXPECT_EQ(body.parents[0].first, 500u);
    // Object code 6, level 0, tag 1, match value 0.
    EXPECT_EQ(body.parents[0].second, 0x06000100u);
    EXPECT_EQ(body.text, "HIGH");
    std::string again;
    ASSERT_EQ(kt::sig::EncodeStep(body, &again), KT_OK);
    EXPECT_EQ(again, kSigmtStep);
}

// The body ends right after the head, without even an element count. That is accepted because
// count is 0; the same head with count 1 is among the refused bodies further down.
TEST_F(SigMessages, TheWorkedPoBoxRefusalIsAHeadWithTheTotal) {
    kt::sig::StepReplyBody body;
    ASSERT_EQ(kt::sig::DecodeStepReply(SigmtBytes(kSigmtPoBoxRefusal), kSigmtPoBoxRefusal.size(), &body), KT_OK);
    EXPECT_EQ(body.count, 0u);
    EXPECT_EQ(body.total, 800u);
    EXPECT_EQ(body.flags, 0u);
    EXPECT_EQ(body.options, 0u);
    EXPECT_EQ(body.consumed, 0);
    EXPECT_TRUE(body.elements.empty());
    EXPECT_TRUE(body.entries.empty());
}

TEST_F(SigMessages, EveryCutOfAWorkedBodyIsRefused) {
    struct Case {
        const char *name;
        SigmtKind kind;
        // A reference is enough, as the rows name constants of namespace scope that outlive the
        // table.
        const std::string &bytes;
    };
    const Case cases[] = {
        {"open", SigmtKind::kOpen, kSigmtOpen},
        {"search", SigmtKind::kSearch, kSigmtSearch},
        {"step", SigmtKind::kStep, kSigmtStep},
        {"PO box refusal", SigmtKind::kStepReply, kSigmtPoBoxRefusal},
    };
    for (const Case &c : cases) {
        // The full length is left out because the uncut bodies are valid. The four bodies of 23,
        // 16, 31 and 18 bytes give 88 cuts. The open body cut to 6 bytes would be a whole version
        // 0 body, but kOpen decodes as version 4 and must refuse it.
        for (size_t length = 0; length < c.bytes.size(); ++length) {
            SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(length));
            EXPECT_EQ(SigmtDecode(c.kind, c.bytes.substr(0, length)), KT_ERR_COMMS_BAD_VALUE);
        }
    }
}

TEST_F(SigMessages, BodiesThatClaimMoreThanTheyHoldAreRefused) {
    struct Case {
        const char *name;
        SigmtKind kind;
        std::string bytes;
    };
    // A count has to be weighed against the bytes left: 65535 levels need 131070 bytes where 4
    // follow, and 65535 parent pairs need 524280 where 1 follows. "GBR" is passed with size 3;
    // std::string keeps a NUL behind it, so a decoder that looked past the size would wrongly
    // accept the name. Other rows break the shape instead: a marker other than 0 or 1, bytes left
    // over, or a keyed entry whose marker says it has no address.
    const Case cases[] = {
        {"open: name without its NUL", SigmtKind::kOpenVersion0, "GBR"},
        {"open: 65535 no-show levels in 4 bytes", SigmtKind::kOpen, HexBytes("00 0000 FFFF 0100 0200")},
        {"open: 3 PO box strings, 2 given", SigmtKind::kOpen, HexBytes("00 0000 0000 0000 0300 4100 4200")},
        {"open: PO box string without its NUL", SigmtKind::kOpen, HexBytes("00 0000 0000 0000 0100 4142")},
        {"search: head without a text", SigmtKind::kSearch, HexBytes("0A00 00000000 00000000 0100")},
        {"search: text without its NUL", SigmtKind::kSearch, HexBytes("0A00 00000000 00000000 0100 4C4F4E")},
        {"step: 65535 parent pairs", SigmtKind::kStep, HexBytes("0100 00000000 00000000 0000 00000000 FFFF 00")},
        {"step: a pair cut short", SigmtKind::kStep, HexBytes("0100 00000000 00000000 0000 00000000 0100 F4010000 00")},
        {"step: text without its NUL", SigmtKind::kStep, HexBytes("0100 00000000 00000000 0000 00000000 0000 41")},
        {"search reply: 2^32-1 results", SigmtKind::kSearchReply, HexBytes("01000000 00000000 FFFFFFFF 00000000")},
        {"search reply: 2^32-1 references", SigmtKind::kSearchReply,
         HexBytes("01000000 00000000 01000000 FFFFFFFF 00000000 00 0000")},
        {"search reply: address marker 2", SigmtKind::kSearchReply,
         HexBytes("01000000 00000000 01000000 00000000 00000000 00 0200")},
        {"search reply: address marker without an address", SigmtKind::kSearchReply,
         HexBytes("01000000 00000000 01000000 00000000 00000000 00 0100")},
        {"search reply: a byte after the last result", SigmtKind::kSearchReply,
         HexBytes("00000000 00000000 00000000 00")},
        {"step reply: entries in a head-only reply", SigmtKind::kStepReply,
         HexBytes("01000000 01000000 00000000 00000000 0000")},
        {"step reply: 65535 matched elements", SigmtKind::kStepReply,
         HexBytes("00000000 00000000 00000000 00000000 0000 FFFF 010002000300")},
        {"step reply: 2^32-1 entries", SigmtKind::kStepReply,
         HexBytes("FFFFFFFF 00000000 00000000 00000000 0000 0000 00000000 00 00000000 0000")},
        {"step reply: 2^32-1 data positions", SigmtKind::kStepReply,
         HexBytes("01000000 01000000 00000000 00000000 0000 0000 00004000 00 FFFFFFFF 0000")},
        {"step reply: keyed entry without an address", SigmtKind::kStepReply,
         HexBytes("01000000 01000000 00000000 00000000 0000 0000 01000000 00 00000000 0000")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SigmtDecode(c.kind, c.bytes), KT_ERR_COMMS_BAD_VALUE);
    }
}

// This is the counterpart of the refused keyed entry: marker 0 is allowed when the flags 00004000
// = 0x00400000 mark the entry as keyless. Count is 1 and total is 3, so the two need not agree.
TEST_F(SigMessages, AKeylessGroupEntryNeedsNoAddress) {
    // One matched element (object 6, level 1, tag 0) and the keyless group
    // with two data positions.
    const std::string bytes = HexBytes(
        "01000000 03000000 00000000 00000000 0000 0100 060001000000 "
        "00004000 00 02000000 10000000 20000000 0000");
    kt::sig::StepReplyBody body;
    ASSERT_EQ(kt::sig::DecodeStepReply(SigmtBytes(bytes), bytes.size(), &body), KT_OK);
    ASSERT_EQ(body.elements.size(), 1u);
    // An element is three 16-bit words, 0600 0100 0000, giving object 6, level 1 and tag 0.
    EXPECT_EQ(body.elements[0].object, 6);
    EXPECT_EQ(body.elements[0].level, 1);
    ASSERT_EQ(body.entries.size(), 1u);
    EXPECT_EQ(body.entries[0].flags, KT_SVI_ENTRY_NO_KEY);
    EXPECT_EQ(body.entries[0].positions, (std::vector<uint32_t>{0x10, 0x20}));
    EXPECT_EQ(body.entries[0].address, nullptr);
}

// The glue packs the addresses of one reply as one NextLLDString list: the
// second address names only what differs from the first. The reader must
// carry the levels from result to result.
TEST_F(SigMessages, TheAddressesOfASearchReplyShareTheirLevels) {
    // Both addresses have the same place at 0x100 and differ only in the street, so the place is
    // what the packed list can share.
    kt::test::LLDBuilder first("GBR");
    first.Object(KT_OBJ_PLACE).Level(0, 0x100).Tag(0, "HIGH");
    first.Object(KT_OBJ_STREET).Level(0, 0x180).Tag(0, "ABBEY RD");
    kt::test::LLDPtr firstAddress = first.Build();
    kt::test::LLDBuilder second("GBR");
    second.Object(KT_OBJ_PLACE).Level(0, 0x100).Tag(0, "HIGH");
    second.Object(KT_OBJ_STREET).Level(0, 0x1a0).Tag(0, "BRIDGE ST");
    kt::test::LLDPtr secondAddress = second.Build();

    // One instance serves both packing calls, so it must be declared outside the loop: the second
    // address is packed against what the first left in it.
    kt::store::StoreInstance packing;
    kt::sig::SigReply reply;
    const LLD *addresses[] = {firstAddress.get(), secondAddress.get()};
    // The search reply head is total, flags, count, unlike the step reply, which begins with count
    // and then total.
    ASSERT_EQ(kt::sig::PutU32(reply, 2), KT_OK);
    ASSERT_EQ(kt::sig::PutU32(reply, 0x80), KT_OK);
    ASSERT_EQ(kt::sig::PutU32(reply, 2), KT_OK);
    for (const LLD *address : addresses) {
        // A result is written as its reference count, the reference (position, a 32-bit value,
        // text), another 32-bit value, the key, and a 16-bit marker, where 1 announces an address.
        // The decoder depends on this order.
        ASSERT_EQ(kt::sig::PutU32(reply, 1), KT_OK);
        ASSERT_EQ(kt::sig::PutU32(reply, 0x100), KT_OK);
        ASSERT_EQ(kt::sig::PutU32(reply, 0), KT_OK);
        ASSERT_EQ(kt::sig::PutText(reply, "HIGH"), KT_OK);
        ASSERT_EQ(kt::sig::PutU32(reply, 0), KT_OK);
        ASSERT_EQ(kt::sig::PutText(reply, "HIGH"), KT_OK);
        ASSERT_EQ(kt::sig::PutU16(reply, 1), KT_OK);
        // The packer gets the reply's own buffer, used size and capacity by address, so the
        // address lands right behind its marker and the next result's PutU32 continues after it.
        ASSERT_EQ(kt::store::PackNextLLD(&packing, address, &reply.bytes, &reply.used, &reply.capacity, 0), KT_OK);
    }

    kt::sig::SearchReplyBody body;
    ASSERT_EQ(kt::sig::DecodeSearchReply(reply.bytes, reply.used, &body), KT_OK);
    EXPECT_EQ(body.total, 2u);
    EXPECT_EQ(body.flags, 0x80u);
    ASSERT_EQ(body.results.size(), 2u);
    const char *streets[] = {"ABBEY RD", "BRIDGE ST"};
    const uint64_t positions[] = {0x180, 0x1a0};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(streets[i]);
        const kt::sig::SearchReplyResult &result = body.results[i];
        ASSERT_EQ(result.refs.size(), 1u);
        EXPECT_EQ(result.refs[0].position, 0x100u);
        EXPECT_EQ(result.refs[0].text, "HIGH");
        EXPECT_EQ(result.key, "HIGH");
        ASSERT_NE(result.address, nullptr);
        ASSERT_EQ(result.address->wObjCount, 2u);
        const LLDLevel *place = result.address->pptObj[0]->pptLevel[0];
        const LLDLevel *street = result.address->pptObj[1]->pptLevel[0];
        // For the second result this is the check on sharing: the place and its position 0x100
        // must come from the levels kept from the first address.
        EXPECT_EQ(place->dwPos, 0x100u);
        ASSERT_EQ(street->wTagCount, 1u);
        EXPECT_STREQ(street->ptTag[0].sTagData, streets[i]);
        EXPECT_EQ(street->dwPos, positions[i]);
    }
    // Cut by one byte, the last address cannot be read.
    kt::sig::SearchReplyBody cut;
    EXPECT_EQ(kt::sig::DecodeSearchReply(reply.bytes, reply.used - 1, &cut), KT_ERR_COMMS_BAD_VALUE);
}

}  // namespace sig_messages_test
