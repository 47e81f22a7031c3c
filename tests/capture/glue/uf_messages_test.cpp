// The framework's message bodies: the golden bodies other pieces build on,
// round trips of every body, the limits, and every count and length that a
// damaged body can get wrong (each must give -2475, never a crash).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/uf_messages.h"
#include "datastore/lld/lld_next.h"
#include "datastore/store_instance.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_store.h"
#include "support/writers/hex_bytes.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/writers/uf_message_writer.h"

namespace uf_messages_test {

using namespace kt::capture;
using kt::test::HexBytes;

// Takes message bodies through the kt::capture encoders and decoders and compares the results with
// hand-worked hex, with files on disk and with the fields that went in. The helpers turn hex into
// byte vectors and build complete replies, which the tests then decode whole, cut short or
// altered. Where files are involved, a run that wants them rewritten writes them first and then
// reads them back through the same checks. Buffers from _AllocFixed are copied into a vector and
// freed inside the helper that made them, so the tests handle plain vectors.
std::vector<uint8_t> UfmtBytes(const std::string &text) { return {text.begin(), text.end()}; }
std::vector<uint8_t> UfmtHex(const char *hex) { return UfmtBytes(HexBytes(hex)); }

class UfMessages : public kt::test::KernelTest {};

// ---- golden bodies ------------------------------------------------------------

// Checks one golden body: the encoder gives the hand-worked bytes, the
// checked-in .bin holds them, the reader takes the .bin to exactly its
// length and writes it back identically, and the field dump matches.
template <typename Body, typename Encode, typename Decode, typename Dump>
void UfmtCheckGolden(const std::string &stem, const std::string &seedDir, const char *hex, const Body &expected,
                     Encode encode, Decode decode, Dump dump) {
    SCOPED_TRACE(stem);
    const std::vector<uint8_t> hand = UfmtHex(hex);
    std::vector<uint8_t> encoded;
    // An assertion and not an expectation: without encoded bytes the comparisons below would mean
    // nothing, so a failed encode ends this body's check. The caller's next golden body still
    // runs.
    ASSERT_EQ(encode(expected, &encoded), KT_OK);
    EXPECT_EQ(encoded, hand) << "the encoder differs from the hand-worked bytes";
    const std::string dumpText = dump(expected);
    // The files are written from the hand-worked hex, not from the encoder's output, so an encoder
    // that has gone wrong cannot put its own bytes into the golden file. The dump text, however,
    // comes from the dump function itself, so after a rewrite it needs reading by eye.
    if (kt::test::UfGoldenRewriteWanted()) {
        EXPECT_TRUE(kt::test::UfWriteFile(kt::test::UfGoldenPath(stem + ".bin"), kt::test::UfBytesText(hand)));
        EXPECT_TRUE(kt::test::UfWriteFile(kt::test::UfGoldenPath(stem + ".dump"), dumpText));
        EXPECT_TRUE(kt::test::UfWriteFile(kt::test::UfSeedPath(seedDir, "golden_" + stem + ".bin"),
                                          kt::test::UfBytesText(hand)));
    }
    const std::string file = kt::test::UfReadFile(kt::test::UfGoldenPath(stem + ".bin"));
    // Stops here on a difference, because everything below decodes the file's bytes and compares
    // the outcome with the expected body.
    ASSERT_EQ(file, kt::test::UfBytesText(hand)) << "the golden file differs from the hand-worked bytes";
    EXPECT_EQ(kt::test::UfReadFile(kt::test::UfSeedPath(seedDir, "golden_" + stem + ".bin")), file)
        << "the fuzz seed differs from the golden file";

    Body decoded;
    ASSERT_EQ(decode(reinterpret_cast<const uint8_t *>(file.data()), file.size(), &decoded), KT_OK);
    // The decoded body is compared through its dump text, so this template needs no equality
    // operator on Body. A field that the dump leaves out is covered by the second encode below, as
    // far as the encoder writes it.
    EXPECT_EQ(dump(decoded), dumpText);
    EXPECT_EQ(kt::test::UfReadFile(kt::test::UfGoldenPath(stem + ".dump")), dumpText);
    std::vector<uint8_t> again;
    ASSERT_EQ(encode(decoded, &again), KT_OK);
    EXPECT_EQ(again, hand) << "written back differently";
}

TEST_F(UfMessages, GoldenBodiesMatchTheirFilesAndReadBackExactly) {
    // These two wrappers fix the message id to kUfMsgGetData, because the get-data functions take
    // the id as an extra first argument while the golden check calls every encoder with a body and
    // an output vector.
    auto getData = [](const UfGetDataBody &b, std::vector<uint8_t> *o) { return EncodeUfGetData(kUfMsgGetData, b, o); };
    auto readGetData = [](const uint8_t *p, size_t n, UfGetDataBody *b) {
        return DecodeUfGetData(kUfMsgGetData, p, n, b);
    };
    UfmtCheckGolden("uf_open_data_short", "open_data", kt::test::kUfGoldenOpenShortHex, kt::test::UfGoldenOpenShort(),
                    EncodeUfOpenData, DecodeUfOpenData, kt::test::UfDumpOpenData);
    UfmtCheckGolden("uf_open_data_long", "open_data", kt::test::kUfGoldenOpenLongHex, kt::test::UfGoldenOpenLong(),
                    EncodeUfOpenData, DecodeUfOpenData, kt::test::UfDumpOpenData);
    UfmtCheckGolden("uf_get_data_children", "get_data", kt::test::kUfGoldenGetChildrenHex,
                    kt::test::UfGoldenGetChildren(), getData, readGetData, kt::test::UfDumpGetData);
    UfmtCheckGolden("uf_get_data_objects", "get_data", kt::test::kUfGoldenGetObjectsHex,
                    kt::test::UfGoldenGetObjects(), getData, readGetData, kt::test::UfDumpGetData);
    UfmtCheckGolden("uf_refine_search", "refine_search", kt::test::kUfGoldenRefineHex, kt::test::UfGoldenRefine(),
                    EncodeUfRefineSearch, DecodeUfRefineSearch, kt::test::UfDumpRefineSearch);

    // The reply head: written by the glue's writer, read by the reply reader.
    auto writeHead = [](const UfReplyHead &h, std::vector<uint8_t> *o) {
        // The buffer starts at the computed head size, filled with 0xEE, and is cut to the length
        // the writer reports. A byte the writer skips therefore stays 0xEE, and a wrong length
        // changes the size; both show up in the comparison with the hex.
        o->assign(UfReplyHeadSize(h.dataId), 0xEE);
        size_t written = 0;
        const StatusCode status = WriteUfReplyHead(*o, h, &written);
        o->resize(written);
        return status;
    };
    auto readHead = [](const uint8_t *p, size_t n, UfReplyHead *h) {
        UfDataReplyBody reply;
        const StatusCode status = DecodeUfDataReply(p, n, &reply);
        *h = reply.head;
        return status;
    };
    UfmtCheckGolden("uf_data_reply_head", "data_reply", kt::test::kUfGoldenReplyHeadHex, kt::test::UfGoldenReplyHead(),
                    writeHead, readHead, kt::test::UfDumpReplyHead);
    // The lengths are pinned because other tests lean on them. The children body is 20 fixed
    // bytes, four elements of 6 and one reference of 4, which makes 48; the refine tests overwrite
    // fixed offsets up to 49, the last byte of 50.
    EXPECT_EQ(HexBytes(kt::test::kUfGoldenGetChildrenHex).size(), 48u);
    EXPECT_EQ(HexBytes(kt::test::kUfGoldenGetObjectsHex).size(), 32u);
    EXPECT_EQ(HexBytes(kt::test::kUfGoldenRefineHex).size(), 50u);
}

// ---- 2000 ---------------------------------------------------------------------

TEST_F(UfMessages, OpenDataReadsEachFormAndRefusesOtherLengths) {
    struct Case {
        const char *name;
        std::string bytes;
        StatusCode status;
        const char *dataId;
        uint32_t maxMatches;
        uint16_t skip;
    };
    // The valid lengths are a text of up to three characters with its NUL, that text in a 4-byte
    // field plus a 4-byte count (8 bytes), or those plus a 2-byte flag (10 bytes). A missing count
    // reads as 0xFFFFFFFF and a missing flag as 0. In "no NUL in 4 bytes" the NUL is the fifth
    // byte, which is too late. Numbers are little-endian, so FFFF0000 is 65535.
    const Case cases[] = {
        {"short form", HexBytes("47425200"), KT_OK, "GBR", 0xFFFFFFFF, 0},
        {"two-letter id", HexBytes("474200"), KT_OK, "GB", 0xFFFFFFFF, 0},
        {"empty id", HexBytes("00"), KT_OK, "", 0xFFFFFFFF, 0},
        {"most matches only", HexBytes("47420000 0A000000"), KT_OK, "GB", 10, 0},
        {"both fields", HexBytes("47425200 FFFF0000 0200"), KT_OK, "GBR", 0xFFFF, 2},
        {"empty body", "", KT_ERR_COMMS_BAD_VALUE, "", 0, 0},
        {"no NUL in 4 bytes", HexBytes("47425258 00"), KT_ERR_COMMS_BAD_VALUE, "", 0, 0},
        {"no NUL at all", HexBytes("474252"), KT_ERR_COMMS_BAD_VALUE, "", 0, 0},
        {"half a count", HexBytes("47425200 0A00"), KT_ERR_COMMS_BAD_VALUE, "", 0, 0},
        {"count and one byte", HexBytes("47425200 0A000000 01"), KT_ERR_COMMS_BAD_VALUE, "", 0, 0},
        {"a byte past the flag", HexBytes("47425200 0A000000 0100 00"), KT_ERR_COMMS_BAD_VALUE, "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UfOpenDataBody body;
        ASSERT_EQ(DecodeUfOpenData(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size(), &body), c.status);
        // For a refused body the table's last three columns are fillers, and what the decoder left
        // in the body is not checked.
        if (c.status != KT_OK) continue;
        EXPECT_EQ(body.dataId, c.dataId);
        EXPECT_EQ(body.maxMatches, c.maxMatches);
        EXPECT_EQ(body.skipOverlayPremise, c.skip);
    }
    UfOpenDataBody tooLong;
    // Four characters leave no room for the NUL in the 4-byte field, so the encoder has to refuse
    // the id instead of cutting it.
    tooLong.dataId = "GBRX";
    std::vector<uint8_t> out;
    EXPECT_EQ(EncodeUfOpenData(tooLong, &out), KT_ERR_COMMS_BAD_VALUE);
}

// ---- 2002 / 2007 --------------------------------------------------------------

TEST_F(UfMessages, GetDataTravelsWithGrandparentsOnlyFor2007AndClearsBit31) {
    UfGetDataBody body = kt::test::UfGoldenGetChildren();
    // Each list has one position with bit 31 set and one without. After the round trip 0x80000010
    // has to come back as 0x10, while 0x20 is unchanged.
    body.references = {0x80000010, 0x20};
    body.grandparents = {0x80000300, 0x400};
    std::vector<uint8_t> out;
    EXPECT_EQ(EncodeUfGetData(kUfMsgGetData, body, &out), KT_ERR_COMMS_BAD_VALUE) << "2002 carries no grandparents";
    ASSERT_EQ(EncodeUfGetData(kUfMsgGetDataGrand, body, &out), KT_OK);
    // The terms are 20 fixed bytes, four elements of 6 bytes, two references of 4, the 4-byte
    // grandparent count and two grandparents of 4: 20 + 24 + 8 + 4 + 8 = 64.
    EXPECT_EQ(out.size(), 20u + 6 * 4 + 4 * 2 + 4 + 4 * 2);
    UfGetDataBody back;
    ASSERT_EQ(DecodeUfGetData(kUfMsgGetDataGrand, out.data(), out.size(), &back), KT_OK);
    EXPECT_EQ(back.elements, body.elements);
    EXPECT_EQ(back.references, (std::vector<uint32_t>{0x10, 0x20}));
    EXPECT_EQ(back.grandparents, (std::vector<uint32_t>{0x300, 0x400}));
    // The same bytes read as 2002 have a count left over; a 2002 read as 2007 lacks one.
    EXPECT_EQ(DecodeUfGetData(kUfMsgGetData, out.data(), out.size(), &back), KT_ERR_COMMS_BAD_VALUE);
    const std::vector<uint8_t> plain = UfmtHex(kt::test::kUfGoldenGetChildrenHex);
    EXPECT_EQ(DecodeUfGetData(kUfMsgGetDataGrand, plain.data(), plain.size(), &back), KT_ERR_COMMS_BAD_VALUE);
    // The bytes are a good 2002 body, so the refusal here comes from the id alone: 2003 is neither
    // of the two messages this reader takes.
    EXPECT_EQ(DecodeUfGetData(2003, plain.data(), plain.size(), &back), KT_ERR_COMMS_BAD_VALUE);
}

TEST_F(UfMessages, GetDataRefusesEveryCountAndLengthThatDoesNotFit) {
    struct Case {
        const char *name;
        uint32_t id;
        const char *hex;
    };
    // Apart from "kind 3", whose lengths are right, each case has one count that disagrees with
    // the bytes present. "Elements past the end" claims two elements, 12 bytes, with 10 left. The
    // count 0x40000000 matters because times 4 it is 2^32, which wraps to 0 in 32-bit arithmetic;
    // a reader must therefore compare without letting the product overflow.
    const Case cases[] = {
        {"kind 3", kUfMsgGetData, "03000000 19000000 0000 0000 0000 0000 00000000"},
        {"elements past the end", kUfMsgGetData, "01000000 19000000 0000 0000 0000 0200 0300FFFFFFFF 00000000"},
        {"element count 0xFFFF", kUfMsgGetData, "01000000 19000000 0000 0000 0000 FFFF 00000000"},
        {"references past the end", kUfMsgGetData, "01000000 19000000 0000 0000 0000 0000 02000000 34120000"},
        {"reference count 0x40000000", kUfMsgGetData, "01000000 19000000 0000 0000 0000 0000 00000040 34120000"},
        {"a byte after the references", kUfMsgGetData, "01000000 19000000 0000 0000 0000 0000 01000000 34120000 00"},
        {"grandparents past the end", kUfMsgGetDataGrand,
         "02000000 0F270000 0000 0000 0000 0000 01000000 05000000 02000000 06000000"},
        {"grandparent count 0xFFFFFFFF", kUfMsgGetDataGrand,
         "02000000 0F270000 0000 0000 0000 0000 01000000 05000000 FFFFFFFF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = UfmtHex(c.hex);
        UfGetDataBody body;
        EXPECT_EQ(DecodeUfGetData(c.id, bytes.data(), bytes.size(), &body), KT_ERR_COMMS_BAD_VALUE);
    }
    // Every cut of a good body is short somewhere.
    const std::vector<uint8_t> whole = UfmtHex(kt::test::kUfGoldenGetChildrenHex);
    for (size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        UfGetDataBody body;
        EXPECT_EQ(DecodeUfGetData(kUfMsgGetData, whole.data(), n, &body), KT_ERR_COMMS_BAD_VALUE);
    }
}

// ---- 2005 ---------------------------------------------------------------------

TEST_F(UfMessages, RefineSearchRoundTripsAndKeepsTheLimitsOfItsTexts) {
    UfRefineSearchBody body = kt::test::UfGoldenRefine();
    body.text.assign(300, 'A');  // longer than a scan's term: travels whole, the scan cuts it
    body.references = {0x80000100, 0x200};
    body.hierarchyElements = {{0, 1, kUfAny}, {6, 0, kUfAny}};
    // Three cases of the text limit in one list: exactly 31 characters, 40 characters that lose
    // their last nine, and an empty text, which must keep its place so that the list still has
    // three entries.
    body.poBoxTexts = {std::string(kUfPOBoxTextMax, 'P'), std::string(40, 'Q'), ""};
    std::vector<uint8_t> out;
    ASSERT_EQ(EncodeUfRefineSearch(body, &out), KT_OK);
    UfRefineSearchBody back;
    ASSERT_EQ(DecodeUfRefineSearch(out.data(), out.size(), &back), KT_OK);
    EXPECT_EQ(back.text, body.text);
    EXPECT_GT(back.text.size(), kUfTermMax);
    EXPECT_EQ(back.references, (std::vector<uint32_t>{0x100, 0x200}));
    EXPECT_EQ(back.stepElements, body.stepElements);
    EXPECT_EQ(back.hierarchyElements, body.hierarchyElements);
    EXPECT_EQ(back.sortOrder, body.sortOrder);
    EXPECT_EQ(back.itemOrder, body.itemOrder);
    // The threshold and expandRanges were not changed above, so 25 and 1 are the golden body's own
    // values.
    EXPECT_EQ(back.threshold, 25u);
    EXPECT_EQ(back.expandRanges, 1u);
    ASSERT_EQ(back.poBoxTexts.size(), 3u);
    EXPECT_EQ(back.poBoxTexts[0], body.poBoxTexts[0]) << "31 characters are kept whole";
    EXPECT_EQ(back.poBoxTexts[1], std::string(kUfPOBoxTextMax, 'Q')) << "a longer text keeps its first 31";
    EXPECT_EQ(back.poBoxTexts[2], "");

    UfRefineSearchBody nul = kt::test::UfGoldenRefine();
    // The explicit length 6 keeps the NUL inside the string; without it the constructor would stop
    // after "PO". A text ends at its first NUL in the body, so sending this one would make "BOX"
    // look like the start of another text.
    nul.poBoxTexts = {std::string("PO\0BOX", 6)};
    EXPECT_EQ(EncodeUfRefineSearch(nul, &out), KT_ERR_COMMS_BAD_VALUE);
}

TEST_F(UfMessages, RefineSearchRefusesEveryCountAndLengthThatDoesNotFit) {
    // The golden body with one field changed: each count in turn claims more
    // than the bytes after it hold.
    const std::string golden = HexBytes(kt::test::kUfGoldenRefineHex);
    struct Case {
        const char *name;
        size_t offset;
        std::string value;
    };
    // The offsets belong to the 50-byte golden body and have to be worked out again if that body
    // changes. The hierarchy count at 19 is followed at once by the sort order count at 21, so the
    // golden body has no hierarchy elements. Byte 49 is the NUL that closes the PO box text;
    // putting 0x58 there leaves the text running into the end of the body.
    const Case cases[] = {
        {"reference count", 3, HexBytes("09000000")},
        {"step-level element count", 11, HexBytes("0900")},
        {"hierarchy element count", 19, HexBytes("0900")},
        {"sort order count", 21, HexBytes("0900")},
        {"item order count", 27, HexBytes("0900")},
        {"PO box count", 41, HexBytes("0200")},
        {"PO box count 0xFFFF", 41, HexBytes("FFFF")},
        {"PO box text without its NUL", 49, HexBytes("58")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = golden;
        // Each value is as wide as the field it replaces, so the body keeps its length and the
        // fields after it stay at their offsets.
        bytes.replace(c.offset, c.value.size(), c.value);
        UfRefineSearchBody body;
        EXPECT_EQ(DecodeUfRefineSearch(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &body),
                  KT_ERR_COMMS_BAD_VALUE);
    }
    UfRefineSearchBody body;
    // Built with a count because adding the literal "\0" would append an empty string and leave
    // the body unchanged.
    const std::string trailing = golden + std::string(1, '\0');
    EXPECT_EQ(DecodeUfRefineSearch(reinterpret_cast<const uint8_t *>(trailing.data()), trailing.size(), &body),
              KT_ERR_COMMS_BAD_VALUE);
    for (size_t n = 0; n < golden.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(DecodeUfRefineSearch(reinterpret_cast<const uint8_t *>(golden.data()), n, &body),
                  KT_ERR_COMMS_BAD_VALUE);
    }
}

// ---- 2051 / 2054 --------------------------------------------------------------

TEST_F(UfMessages, ReplyWritersWriteNothingWhenTheBufferIsShort) {
    const UfReplyHead head = kt::test::UfGoldenReplyHead();
    // One byte less than the head needs: 15, since three 4-byte numbers and "GBR" with its NUL
    // take 16. The 0xEE fill and the 99 in written show afterwards that a refused write touched
    // neither the buffer nor the reported length.
    std::vector<uint8_t> buffer(UfReplyHeadSize(head.dataId) - 1, 0xEE);
    size_t written = 99;
    EXPECT_EQ(WriteUfReplyHead(buffer, head, &written), KT_ERR_COMMS_TOO_LARGE);
    EXPECT_EQ(written, 99u);
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0xEE));
    buffer.assign(16, 0);
    ASSERT_EQ(WriteUfReplyHead(buffer, head, &written), KT_OK);
    // Overwrites the first three numbers in place, in the order total, entries, data flag, and
    // leaves the id behind them alone. kUfThresholdAll is 9999, hence 0F270000.
    ASSERT_EQ(PatchUfReplyCounts(buffer, kUfThresholdAll, 2, 1), KT_OK);
    EXPECT_EQ(buffer, UfmtHex("0F270000 02000000 01000000 47425200"));
    // The three counts fill 12 bytes, so a span of 11 cannot hold them. The error here is the
    // bad-value one, unlike the too-large one of the writers.
    EXPECT_EQ(PatchUfReplyCounts(std::span<uint8_t>(buffer.data(), 11), 1, 1, 1), KT_ERR_COMMS_BAD_VALUE);
    uint8_t entry[6] = {};
    // An entry head is 4 bytes of flags and 2 of score. Five bytes are refused; with six, flags
    // 0x0A and score 90 come out as 0A000000 5A00.
    EXPECT_EQ(WriteUfReplyEntryHead(std::span<uint8_t>(entry, 5), 0xA, 90), KT_ERR_COMMS_TOO_LARGE);
    ASSERT_EQ(WriteUfReplyEntryHead(entry, 0x0A, 90), KT_OK);
    EXPECT_EQ(std::vector<uint8_t>(entry, entry + 6), UfmtHex("0A000000 5A00"));
}

// A one-object reply: the prefix writer, then the LLDString the store packs.
std::vector<uint8_t> UfmtSingleReply(const LLD *lld, std::span<const uint64_t> positions, uint8_t ioReset) {
    // Sized for every position the caller passes, which can be more than are sent, since zeros are
    // left out and the list stops at 19. The resize below trims it, so that the record follows the
    // list's closing 0 directly.
    std::vector<uint8_t> out(UfSinglePrefixSize("GBR", positions.size()));
    size_t written = 0;
    EXPECT_EQ(WriteUfSinglePrefix(out, "GBR", ioReset, positions, &written), KT_OK);
    out.resize(written);
    uint8_t *buffer = static_cast<uint8_t *>(_AllocFixed(0, 64));
    uint64_t used = 0;
    // The packer gets the address of the pointer, so both the copy and the free below must use
    // buffer as it stands after this call, not a copy of it taken earlier.
    EXPECT_EQ(PackLLDToString(&buffer, 64, &used, lld, 0), KT_OK);
    out.insert(out.end(), buffer, buffer + used);
    KTFreeFixed(buffer);
    return out;
}

TEST_F(UfMessages, OneObjectReplyCarriesTheLowest19PositionsThenTheRecord) {
    kt::test::LLDBuilder builder("GBR");
    builder.Object(KT_OBJ_STREET).Level(0, 0x180).Tag(0, "ABBEY RD");
    kt::test::LLDPtr lld = builder.Build();
    // 21 positions out of order: the two highest stay at home.
    std::vector<uint64_t> positions;
    // Adds 0x150 down to 0x10. The writer has to sort before it cuts the list: the lowest 19 are
    // 0x10 to 0x130, and 0x140 and 0x150 drop out.
    for (uint64_t p = 21; p >= 1; --p) positions.push_back(p * 0x10);
    positions.push_back(0);  // a 0 would end the list: left out
    const std::vector<uint8_t> reply = UfmtSingleReply(lld.get(), positions, 1);
    // The 21 bytes are three 4-byte numbers, "GBR" with its NUL, the ioReset byte and the first
    // position, 12 + 4 + 1 + 4. That position is 0x10, the lowest, although it was among the last
    // to be added.
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 21), UfmtHex("FFFFFF00 01000000 01000000 47425200 01 10000000"));

    UfDataReplyBody body;
    ASSERT_EQ(DecodeUfDataReply(reply.data(), reply.size(), &body), KT_OK);
    EXPECT_TRUE(body.singleObject);
    EXPECT_EQ(body.ioReset, 1u);
    ASSERT_EQ(body.positions.size(), kUfSinglePositionsMax);
    for (size_t i = 0; i < body.positions.size(); ++i) EXPECT_EQ(body.positions[i], (i + 1) * 0x10);
    ASSERT_NE(body.single, nullptr);
    ASSERT_EQ(body.single->wObjCount, 1u);
    EXPECT_EQ(body.single->pptObj[0]->pptLevel[0]->dwPos, 0x180u);

    // A position that cannot travel whole is refused, unless it is not sent.
    std::vector<uint8_t> out(256);
    size_t written = 0;
    // 0x80000000 fits in 32 bits but has bit 31 set, which a position loses on its way through
    // these messages, so the writer must refuse it and not send a changed value.
    const uint64_t high[] = {0x10, 0x80000000};
    EXPECT_EQ(WriteUfSinglePrefix(out, "GBR", 0, high, &written), KT_ERR_LL2_BEYOND_DATA);
    // Nineteen equal positions fill the list, and the large one, being the highest, is not sent
    // and so not refused. This holds because equal positions are not merged; merged, they would
    // leave room for 0x100000000.
    std::vector<uint64_t> many(19, 0x10);
    many.push_back(0x100000000ull);
    EXPECT_EQ(WriteUfSinglePrefix(out, "GBR", 0, many, &written), KT_OK);
    // Twenty bytes are too few for either list, so this pair fixes the order of the checks: an
    // unsendable position is reported ahead of a short buffer, and the size error appears when the
    // positions are fine.
    EXPECT_EQ(WriteUfSinglePrefix(std::span<uint8_t>(out.data(), 20), "GBR", 0, high, &written),
              KT_ERR_LL2_BEYOND_DATA);
    EXPECT_EQ(WriteUfSinglePrefix(std::span<uint8_t>(out.data(), 20), "GBR", 0, many, &written),
              KT_ERR_COMMS_TOO_LARGE);
}

TEST_F(UfMessages, OneObjectReplyRefusesDamage) {
    kt::test::LLDBuilder builder("GBR");
    builder.Object(KT_OBJ_PLACE).Level(0, 0x100).Tag(0, "HIGH");
    kt::test::LLDPtr lld = builder.Build();
    const uint64_t positions[] = {0x100};
    const std::vector<uint8_t> good = UfmtSingleReply(lld.get(), positions, 0);
    UfDataReplyBody body;
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    EXPECT_EQ(DecodeUfDataReply(trailing.data(), trailing.size(), &body), KT_ERR_COMMS_BAD_VALUE);
    // 20 positions before the 0.
    std::vector<uint8_t> twenty = UfmtHex("FFFFFF00 01000000 01000000 47425200 00");
    for (int i = 0; i < 20; ++i) twenty.insert(twenty.end(), {0x10, 0, 0, 0});
    twenty.insert(twenty.end(), {0, 0, 0, 0});
    // Takes just the record from the good reply: it begins after the 17-byte start, one position
    // and the closing 0, at byte 17 + 4 + 4 = 25. The rest of the body is therefore sound, and the
    // twentieth position, one over the limit, is what is wrong.
    twenty.insert(twenty.end(), good.begin() + 21 + 4, good.end());
    EXPECT_EQ(DecodeUfDataReply(twenty.data(), twenty.size(), &body), KT_ERR_COMMS_BAD_VALUE);
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(DecodeUfDataReply(good.data(), n, &body), KT_ERR_COMMS_BAD_VALUE);
        // The same body object is reused for each cut, so this also shows that a refused decode
        // leaves no record behind in it, not even when the cut falls inside the record.
        EXPECT_EQ(body.single, nullptr);
    }
}

// A list reply of two entries whose records share their place level.
std::vector<uint8_t> UfmtListReply(uint32_t total, uint32_t entries, uint32_t dataFlag) {
    kt::test::LLDBuilder first("GBR");
    first.Object(KT_OBJ_PLACE).Level(0, 0x100).Tag(0, "HIGH");
    first.Object(KT_OBJ_STREET).Level(0, 0x180).Tag(0, "ABBEY RD");
    kt::test::LLDPtr firstRecord = first.Build();
    kt::test::LLDBuilder second("GBR");
    second.Object(KT_OBJ_PLACE).Level(0, 0x100).Tag(0, "HIGH");
    second.Object(KT_OBJ_STREET).Level(0, 0x1a0).Tag(0, "BRIDGE ST");
    kt::test::LLDPtr secondRecord = second.Build();

    UfReplyHead head;
    head.dataId = "GBR";
    uint64_t capacity = 64;
    uint8_t *buffer = static_cast<uint8_t *>(_AllocFixed(0, capacity));
    size_t written = 0;
    EXPECT_EQ(WriteUfReplyHead(std::span<uint8_t>(buffer, capacity), head, &written), KT_OK);
    uint64_t used = written;
    // One instance serves both records, and it has to, because the packing of the second may build
    // on the first. Being local, it starts fresh for each reply, so no state passes from one reply
    // to the next.
    kt::store::StoreInstance packing;
    const LLD *records[] = {firstRecord.get(), secondRecord.get()};
    const uint32_t flags[] = {0x001, 0x0A};
    for (int i = 0; i < 2; ++i) {
        // The entry head writer refuses a short span and cannot grow it, so room is made here
        // first. One doubling is enough: capacity starts at 64 and a head takes 6 bytes.
        // PackNextLLD gets the addresses of buffer, used and capacity, so all three must be read
        // again after each call.
        if (capacity - used < kUfReplyEntryHeadSize) {
            capacity *= 2;
            buffer = static_cast<uint8_t *>(_ReAllocFixed(buffer, 0, capacity));
        }
        EXPECT_EQ(WriteUfReplyEntryHead(std::span<uint8_t>(buffer + used, capacity - used), flags[i], 100 - i), KT_OK);
        used += kUfReplyEntryHeadSize;
        EXPECT_EQ(kt::store::PackNextLLD(&packing, records[i], &buffer, &used, &capacity, 0), KT_OK);
    }
    // The counts are filled in after the entries are written, and they are the caller's values,
    // not a tally. Two entries are written whatever the arguments say, which lets the damage tests
    // ask for counts that disagree with the body.
    EXPECT_EQ(PatchUfReplyCounts(std::span<uint8_t>(buffer, used), total, entries, dataFlag), KT_OK);
    std::vector<uint8_t> out(buffer, buffer + used);
    KTFreeFixed(buffer);
    return out;
}

TEST_F(UfMessages, ListReplyEntriesShareTheirLevelsAlongTheRun) {
    const std::vector<uint8_t> reply = UfmtListReply(2, 2, 1);
    UfDataReplyBody body;
    ASSERT_EQ(DecodeUfDataReply(reply.data(), reply.size(), &body), KT_OK);
    EXPECT_FALSE(body.singleObject);
    EXPECT_EQ(body.head.total, 2u);
    ASSERT_EQ(body.entries.size(), 2u);
    EXPECT_EQ(body.entries[0].flags, 0x001u);
    EXPECT_EQ(body.entries[1].flags, 0x00Au);
    // The helper gives entry i the score 100 - i, so the second one has 99.
    EXPECT_EQ(body.entries[1].score, 99u);
    const uint64_t streets[] = {0x180, 0x1a0};
    for (size_t i = 0; i < 2; ++i) {
        const LLD *lld = body.entries[i].lld;
        ASSERT_NE(lld, nullptr);
        // Both entries must come back as complete two-object records. An assertion, since the
        // lines below index the second object.
        ASSERT_EQ(lld->wObjCount, 2u) << "the shared place level arrives with the second entry too";
        EXPECT_EQ(lld->pptObj[0]->pptLevel[0]->dwPos, 0x100u);
        EXPECT_EQ(lld->pptObj[1]->pptLevel[0]->dwPos, streets[i]);
    }
}

TEST_F(UfMessages, ListReplyRefusesCountsTheBodyDoesNotHold) {
    const std::vector<uint8_t> good = UfmtListReply(2, 2, 1);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    // The first five cases hold the same two good entries and differ in the numbers of the head.
    // With one entry claimed, the second entry's bytes are left over; with three or 0xFFFFFFFF
    // claimed, the reader runs out of bytes. The two hex cases are bare heads, one with a count
    // that total 0 does not allow, the other with its text cut off at 15 bytes.
    const Case cases[] = {
        {"one entry more than sent", UfmtListReply(3, 3, 1)},
        {"entry count 0xFFFFFFFF", UfmtListReply(9999, 0xFFFFFFFF, 1)},
        {"fewer entries than sent", UfmtListReply(2, 1, 1)},
        {"entries without the data flag", UfmtListReply(2, 2, 0)},
        {"total 0 with entries", UfmtListReply(0, 2, 1)},
        {"total 0 with an entry count", UfmtHex("00000000 01000000 00000000 47425200")},
        {"text without its NUL", UfmtHex("00000000 00000000 00000000 474252")},
        {"a byte after the last entry", trailing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UfDataReplyBody body;
        EXPECT_EQ(DecodeUfDataReply(c.bytes.data(), c.bytes.size(), &body), KT_ERR_COMMS_BAD_VALUE);
    }
    // A reply too long to send: total 9999, no entries, flag as started.
    const std::vector<uint8_t> tooMany = UfmtHex("0F270000 00000000 00000000 47425200");
    UfDataReplyBody body;
    ASSERT_EQ(DecodeUfDataReply(tooMany.data(), tooMany.size(), &body), KT_OK);
    // A total above 0 with no entries is a valid reply, while the reverse, entries under a total
    // of 0, is refused in the cases above.
    EXPECT_EQ(body.head.total, kUfThresholdAll);
    EXPECT_TRUE(body.entries.empty());
    for (size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(DecodeUfDataReply(good.data(), n, &body), KT_ERR_COMMS_BAD_VALUE);
    }
}

// The reply reader's fuzz seeds beyond the golden head: a list of two
// entries and a one-object reply, written by the writers above.
TEST_F(UfMessages, ReplySeedsOfTheFuzzTargetsReadWhole) {
    kt::test::LLDBuilder builder("GBR");
    builder.Object(KT_OBJ_STREET).Level(0, 0x180).Tag(0, "ABBEY RD");
    kt::test::LLDPtr lld = builder.Build();
    const uint64_t positions[] = {0x180, 0x100};
    const std::vector<uint8_t> seeds[] = {UfmtListReply(2, 2, 1), UfmtSingleReply(lld.get(), positions, 1)};
    const char *names[] = {"seed_list.bin", "seed_single.bin"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        const std::filesystem::path path = kt::test::UfSeedPath("data_reply", names[i]);
        if (kt::test::UfGoldenRewriteWanted()) {
            EXPECT_TRUE(kt::test::UfWriteFile(path, kt::test::UfBytesText(seeds[i])));
        }
        // The file is read in both modes, and it is checked by decoding it, not by comparing it
        // with the bytes built above. A change in how the writers pack a reply therefore does not
        // fail here as long as the stored seed can still be read.
        const std::string file = kt::test::UfReadFile(path);
        UfDataReplyBody body;
        EXPECT_EQ(DecodeUfDataReply(reinterpret_cast<const uint8_t *>(file.data()), file.size(), &body), KT_OK);
    }
    const std::filesystem::path progress = kt::test::UfSeedPath("progress", "golden_empty.bin");
    if (kt::test::UfGoldenRewriteWanted()) {
        EXPECT_TRUE(kt::test::UfWriteFile(progress, std::string(1, '\0')));
    }
    // One NUL byte is the complete progress body for an empty text, and this seed is compared byte
    // for byte.
    EXPECT_EQ(kt::test::UfReadFile(progress), std::string(1, '\0'));
}

// ---- 2053 ---------------------------------------------------------------------

TEST_F(UfMessages, ProgressIsOneTextAndItsNul) {
    std::vector<uint8_t> out;
    ASSERT_EQ(EncodeUfProgress("", &out), KT_OK);
    EXPECT_EQ(out, std::vector<uint8_t>{0});
    // Starts non-empty so that the decode has to clear it; an empty string would pass even if the
    // reader never wrote to it.
    std::string text = "x";
    ASSERT_EQ(DecodeUfProgress(out.data(), out.size(), &text), KT_OK);
    EXPECT_EQ(text, "");
    // The bytes are "1" and "2", each with its NUL. The body may hold one text, so whatever
    // follows the first NUL is an error. The two calls after it cover a missing NUL: a length of
    // 0, and the single byte "1".
    const std::vector<uint8_t> twoTexts = UfmtHex("3100 3200");
    EXPECT_EQ(DecodeUfProgress(twoTexts.data(), twoTexts.size(), &text), KT_ERR_COMMS_BAD_VALUE);
    EXPECT_EQ(DecodeUfProgress(out.data(), 0, &text), KT_ERR_COMMS_BAD_VALUE);
    EXPECT_EQ(DecodeUfProgress(twoTexts.data(), 1, &text), KT_ERR_COMMS_BAD_VALUE);
}

}  // namespace uf_messages_test
