// The search request codec (2803) and the delivery position request (2804):
// each encoder against bytes worked out by hand, round trips under every
// reader context, every truncation refused, the limits of the counts on
// both sides, and a failed growth that appends nothing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kt_status_kernel.h"
#include "kt_status_verify.h"
#include "support/writers/hex_bytes.h"
#include "support/cdf_fixture.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "support/fuzz/vrc_search_buffer_fuzz_driver.h"
#include "verify/client/codecs/search_buffer_codec.h"

namespace search_buffer_codec_test {

using namespace kt::vrc;

// Holds no state of its own: each test builds its own buffers and records, so the tests can run in
// any order. The one test that needs a heap limit has a separate fixture at the end.
class SearchBufferCodec : public kt::test::KernelTest {};

// The length is passed explicitly because the encoded bytes are full of NULs; building the string
// from the pointer alone would stop at the first one, for instance at the second byte of the
// header.
std::string SearchCodecBytes(const SendBuffer &buffer) {
    return std::string(reinterpret_cast<const char *>(buffer.Data()), buffer.Position());
}

// The pointer is good only while the string lives and stays unchanged, so callers keep the body in
// a named variable or a table row and do not pass a temporary.
const uint8_t *SearchCodecData(const std::string &bytes) { return reinterpret_cast<const uint8_t *>(bytes.data()); }

// The component of the worked vector: "HIGH ST", token 1, line 0, no
// postcode marks, batch pattern 0x48 with (3,0,0) and (6,1,0), no user
// elements, word-rule texts "HIGH ST" and "HIGH".
const OLT kHighStreetBatch[] = {{3, 0, 0}, {6, 1, 0}};

// The batch array stands at namespace scope and the texts are literals, so whatever the returned
// view refers to outlives this call. Tests take this component as the valid starting point and
// change one field.
SearchComponentView HighStreetComponent() {
    SearchComponentView component;
    component.text = "HIGH ST";
    component.tokenNumber = 1;
    component.batchPattern = 0x48;
    component.batch = kHighStreetBatch;
    component.wordRule1 = "HIGH ST";
    component.wordRule2 = "HIGH";
    return component;
}

// Four 32-bit fields and one 16-bit field, low byte first, 18 bytes in all: address count 2, name
// count 0, time limit 88130000 = 0x1388 = 5000, match limit 0A = 10, flatten 0. The spaces only
// group the digits.
constexpr std::string_view kHeaderHex = "02000000 00000000 88130000 0A000000 0000";
// Lists carry a 16-bit count in front and texts end with a NUL. Here 0000 is an empty filter list,
// then come the text, four 16-bit fields, the pattern 48000000 and the count 0200 with two
// elements of three 16-bit numbers each. Bits 3 and 6 of 0x48 are the first numbers of those two
// elements. The user pattern and user count are zero, and the two word-rule texts close the 55
// bytes.
constexpr std::string_view kHighStreetHex =
    "0000 4849474820535400 0100 0000 0000 0000 48000000 0200 030000000000 060001000000 00000000 0000 "
    "4849474820535400 4849474800";
// Six 32-bit masks and the 16-bit PO box mask make a trailer of 26 bytes when the FRX flag is not
// carried; the last 0000 is the count of extra strings. The bodies built by hand further down use
// 26 zero bytes for an all-zero trailer.
constexpr std::string_view kTrailerAndNoExtrasHex =
    "00000018 00000000 00000000 00000000 00000000 00000000 0200 0000";

// The expected bytes do not come from the codec, so a mistake made alike in encoder and decoder,
// which a round trip would let through, fails here.
TEST_F(SearchBufferCodec, EncodersWriteTheBytesWorkedOutByHand) {
    const struct {
        const char *part;
        std::function<StatusCode(SendBuffer &)> encode;
        std::string_view hex;
    } cases[] = {
        {"header", [](SendBuffer &b) { return EncodeSearchHeader(b, {2, 0, 5000, 10, 0}); }, kHeaderHex},
        {"component", [](SendBuffer &b) { return EncodeSearchComponent(b, HighStreetComponent(), {}); },
         kHighStreetHex},
        {"trailer and extras",
         [](SendBuffer &b) {
             SearchTrailer trailer;
             trailer.masks[0] = 0x18000000;
             trailer.poBoxMask = 2;
             const StatusCode status = EncodeSearchTrailer(b, trailer, {});
             // The extras are written only after the trailer succeeded, so a failure of the first
             // call is reported and not hidden by the second.
             return status != KT_OK ? status : EncodeSearchExtras(b, {});
         },
         kTrailerAndNoExtrasHex},
        {"2804", [](SendBuffer &b) { return EncodeMatchToDTS(b, "12345", "6789"); }, "313233343500 3637383900"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.part);
        // A new buffer for each part, since the comparison covers everything written from position
        // 0.
        SendBuffer buffer;
        ASSERT_EQ(c.encode(buffer), KT_OK);
        EXPECT_EQ(SearchCodecBytes(buffer), kt::test::HexBytes(c.hex));
    }
}

// The worked parts as one body: one address component.
std::string HighStreetBody() {
    // The header is spelled out again with address count 1, because the header constant announces
    // two addresses and the reader would look for a second component.
    return kt::test::HexBytes("01000000 00000000 88130000 0A000000 0000") + kt::test::HexBytes(kHighStreetHex) +
           kt::test::HexBytes(kTrailerAndNoExtrasHex);
}

// Checks the decoder and the dump against literal text. Under the empty context the dump has no
// lines for the unfiltered text, the FRX flag or the USA lines; the three context lines at the top
// tell which reader produced it.
TEST_F(SearchBufferCodec, WorkedBodyDecodesToItsFieldsAndDump) {
    const std::string body = HighStreetBody();
    SearchRecord record;
    ASSERT_TRUE(DecodeSearchBody(SearchCodecData(body), body.size(), {}, record));
    EXPECT_EQ(DumpSearchRecord(record, {}),
              "context score_unfiltered 0\n"
              "context frx 0\n"
              "context usa_certified 0\n"
              "header address_count 1\n"
              "header name_count 0\n"
              "header time_limit 5000\n"
              "header max_matches 10\n"
              "header flatten 0\n"
              "component0 filter_count 0\n"
              "component0 text \"HIGH ST\"\n"
              "component0 token_number 1\n"
              "component0 input_line 0\n"
              "component0 postcode_state 0\n"
              "component0 postcode_flag 0\n"
              "component0 batch_pattern 0x48\n"
              "component0 batch_elements 2 {3,0,0} {6,1,0}\n"
              "component0 user_pattern 0x0\n"
              "component0 user_elements 0\n"
              "component0 word_rule1 \"HIGH ST\"\n"
              "component0 word_rule2 \"HIGH\"\n"
              "trailer close_supp 0x18000000\n"
              "trailer ext_close_supp 0x0\n"
              "trailer ext2_close_supp 0x0\n"
              "trailer prem_part_close_supp 0x0\n"
              "trailer street_part_close_supp 0x0\n"
              "trailer place_part_close_supp 0x0\n"
              "trailer po_box_format_mask 0x2\n"
              "extras count 0\n");
    // Encoding the decoded record must give back the same bytes, which shows that decoding lost
    // nothing the body carried.
    SendBuffer again;
    ASSERT_EQ(EncodeSearchRecord(again, record, {}), KT_OK);
    EXPECT_EQ(SearchCodecBytes(again), body);
}

// A record that uses every field, so that each reader context has
// something to carry: an address component with two filter entries and an
// unfiltered text, then a name component; FRX flag, two extra strings and
// the seven USA lines.
SearchRecord FullSearchRecord() {
    SearchRecord record;
    // One address and one name, in step with the two components stored below. The reader learns
    // the number of components from these two counts, so change them together with the list.
    record.header = {1, 1, 250, 20, 1};
    SearchComponent address;
    // The escape \xC9 ends before T, which is no hex digit, so the second filter text is two bytes
    // long, one of them outside ASCII. The third number of each entry equals the length of its
    // text.
    address.filters = {{0, 3, 4, "LANE"}, {5, 9, 2, "\xC9T"}};
    address.text = "ROSE LANE";
    address.tokenNumber = 2;
    address.inputLine = 1;
    address.postcodeState = 2;
    address.postcodeFlag = 1;
    // 0x29 has bits 0, 3 and 5 set, the first numbers of the three batch elements on the next
    // line.
    address.batchPattern = 0x29;
    address.batch = {{0, 1, 2}, {3, 0, 0}, {5, 1, 4}};
    address.wordRule1 = "ROSE";
    address.wordRule2 = "-#";
    address.unfiltered = "ROSE LANE";
    address.unfilteredValue = 7;
    SearchComponent name;
    name.text = "J SMITH";
    name.userPattern = kSearchNameObjectPattern;
    name.user = {{11, 0, 1}};
    name.wordRule1 = "J SMITH";
    name.wordRule2 = "J SMITH";
    name.unfiltered = "J SMITH";
    record.components = {address, name};
    record.trailer.masks = {1, 2, 3, 4, 5, 0xFFFFFFFF};
    record.trailer.poBoxMask = 0x8001;
    record.trailer.frxFlag = 1;
    // The empty second string still has to be counted and written as a lone NUL; dropping it would
    // change the count the reader sees.
    record.extras = {"12-14", ""};
    record.usaLines = {"std.txt", "ACME", "", "1 MAIN ST", "APT 2", "TOWN ST 12345", "12345"};
    record.matchToDTSWanted = 1;
    return record;
}

// The record as a reader with the context gives it back: the fields the
// context leaves out of the body read as empty.
SearchRecord AsReadUnder(SearchRecord record, const SearchContext &context) {
    // Takes the record by value and blanks the copy, so the caller's full record can be used again
    // for the next context.
    if (!context.scoreUnfiltered) {
        for (SearchComponent &component : record.components) {
            component.unfiltered.clear();
            component.unfilteredValue = 0;
        }
    }
    if (!context.frx) record.trailer.frxFlag = 0;
    if (!context.usaCertified) {
        record.usaLines = {};
        record.matchToDTSWanted = 0;
    }
    return record;
}

// Runs all eight combinations of the three context flags. The sizes show that each flag adds
// exactly its own fields, the dumps that the values land in the right places, and the cut and
// lengthened bodies that the reader accepts only the exact length.
TEST_F(SearchBufferCodec, EveryContextRoundTripsAndAddsOnlyItsFields) {
    const SearchRecord full = FullSearchRecord();
    SendBuffer plain;
    ASSERT_EQ(EncodeSearchRecord(plain, full, {}), KT_OK);
    // What each context adds: the unfiltered texts with their values, the
    // FRX flag, the USA lines with their NULs and the flag.
    const size_t unfilteredBytes = (9 + 1 + 2) + (7 + 1 + 2);
    const size_t frxBytes = 2;
    // 43 characters, seven NULs and the 16-bit matchToDTSWanted flag: 52 bytes. The empty third
    // line adds no characters but still costs its NUL.
    const size_t usaBytes = (7 + 4 + 0 + 9 + 5 + 13 + 5) + 7 + 2;
    for (unsigned bits = 0; bits < 8; ++bits) {
        const SearchContext context = kt::test::SearchContextFromBits(bits);
        SCOPED_TRACE(bits);
        SendBuffer buffer;
        ASSERT_EQ(EncodeSearchRecord(buffer, full, context), KT_OK);
        const std::string body = SearchCodecBytes(buffer);
        // With all three flags set the body is 22 + 2 + 52 = 76 bytes longer than the plain one. A
        // changed text in the full record needs these sums changed too.
        EXPECT_EQ(body.size(), plain.Position() + (context.scoreUnfiltered ? unfilteredBytes : 0) +
                                   (context.frx ? frxBytes : 0) + (context.usaCertified ? usaBytes : 0));

        SearchRecord read;
        ASSERT_TRUE(DecodeSearchBody(SearchCodecData(body), body.size(), context, read));
        // Records are compared through their dumps, so a mismatch prints the field that differs.
        EXPECT_EQ(DumpSearchRecord(read, context), DumpSearchRecord(AsReadUnder(full, context), context));
        SendBuffer again;
        ASSERT_EQ(EncodeSearchRecord(again, read, context), KT_OK);
        EXPECT_EQ(SearchCodecBytes(again), body);

        // Every proper prefix, from no bytes at all to one byte short, must be refused; a reader
        // that took a missing tail as empty fields would accept some of these.
        for (size_t cut = 0; cut < body.size(); ++cut) {
            EXPECT_FALSE(DecodeSearchBody(SearchCodecData(body), cut, context, read)) << "cut at " << cut;
        }
        // The added byte is a NUL, which could pass for an empty text or half a zero count, so
        // only a check that the whole body was consumed refuses it.
        const std::string longer = body + '\0';
        EXPECT_FALSE(DecodeSearchBody(SearchCodecData(longer), longer.size(), context, read)) << "a byte left over";
    }
}

// Goes through 8 x 8 context pairs with two earlier bodies, 128 combinations. The full record
// leaves a second component and longer lists behind; the small one leaves a body of the same
// shape, read under another context.
TEST_F(SearchBufferCodec, ARecordDecodedIntoAgainHoldsOnlyTheNewBody) {
    // The engine decodes every search into the record of the search before:
    // nothing of a longer earlier body (components, filters, elements,
    // unfiltered texts, extras, USA lines) may survive into the new one,
    // whichever contexts the two bodies were read under, and a body cut
    // short leaves the record empty. Dumped under the context with every
    // field, so that a stale field shows.
    const SearchContext every = kt::test::SearchContextFromBits(7);
    SearchRecord small;
    small.header.addressCount = 1;
    small.header.maxMatches = 10;
    SearchComponent street;
    street.text = "HIGH ST";
    street.tokenNumber = 1;
    street.batchPattern = 0x48;
    street.batch.assign(std::begin(kHighStreetBatch), std::end(kHighStreetBatch));
    street.wordRule1 = "HIGH ST";
    street.wordRule2 = "HIGH";
    small.components.push_back(street);
    const SearchRecord bodies[] = {FullSearchRecord(), small};
    for (unsigned before = 0; before < 8; ++before) {
        for (unsigned now = 0; now < 8; ++now) {
            for (const SearchRecord &earlier : bodies) {
                SCOPED_TRACE(testing::Message() << before << " then " << now);
                const SearchContext first = kt::test::SearchContextFromBits(before);
                const SearchContext second = kt::test::SearchContextFromBits(now);
                SendBuffer one;
                SendBuffer two;
                ASSERT_EQ(EncodeSearchRecord(one, earlier, first), KT_OK);
                ASSERT_EQ(EncodeSearchRecord(two, small, second), KT_OK);
                const std::string oneBody = SearchCodecBytes(one);
                const std::string twoBody = SearchCodecBytes(two);
                SearchRecord reused;
                ASSERT_TRUE(DecodeSearchBody(SearchCodecData(oneBody), oneBody.size(), first, reused));
                ASSERT_TRUE(DecodeSearchBody(SearchCodecData(twoBody), twoBody.size(), second, reused));
                // The reference is the same body decoded into a record that was never used, so any
                // difference in the dumps can only come from the earlier decode.
                SearchRecord fresh;
                ASSERT_TRUE(DecodeSearchBody(SearchCodecData(twoBody), twoBody.size(), second, fresh));
                EXPECT_EQ(DumpSearchRecord(reused, every), DumpSearchRecord(fresh, every));

                // The longer body is decoded again first, so that the record has contents to lose
                // when the following decode fails on its last missing byte.
                ASSERT_TRUE(DecodeSearchBody(SearchCodecData(oneBody), oneBody.size(), first, reused));
                EXPECT_FALSE(DecodeSearchBody(SearchCodecData(twoBody), twoBody.size() - 1, second, reused));
                EXPECT_EQ(DumpSearchRecord(reused, every), DumpSearchRecord(SearchRecord{}, every));
            }
        }
    }
}

// A body of one component whose batch list holds count elements, with the
// bytes for all of them present.
std::string BodyWithBatchCount(uint16_t count) {
    // After the header come an empty filter list and an empty text, eight zero bytes for the token
    // number, input line and two postcode fields, then batch pattern 1. The count follows low byte
    // first: 625 = 0x0271 gives 71 02.
    std::string body = kt::test::HexBytes("01000000 00000000 00000000 00000000 0000") + kt::test::HexBytes("0000 00") +
                       std::string(8, '\0') + kt::test::HexBytes("01000000");
    body += static_cast<char>(count & 0xff);
    body += static_cast<char>(count >> 8);
    body += std::string(size_t{count} * 6, '\0');
    // Closes the component with an empty user list and two empty word-rule texts, then adds the
    // zero trailer and an extras count of 0. With all bytes present, only the size of the count
    // can make the reader refuse.
    return body + kt::test::HexBytes("00000000 0000 00 00") + std::string(26, '\0') + kt::test::HexBytes("0000");
}

// Two kinds of refusal are covered: counts that promise more than the bytes hold, and a batch
// count of 625, whose 3750 element bytes are all there but which exceeds the limit of 624. A body
// that announces no component is refused as well.
TEST_F(SearchBufferCodec, ReaderRefusesCountsTheBytesCannotHoldOrTheEngineCannotKeep) {
    const std::string trailer = std::string(26, '\0') + kt::test::HexBytes("0000");
    const struct {
        const char *what;
        std::string body;
        bool accepted;
    } cases[] = {
        {"624 batch elements", BodyWithBatchCount(624), true},
        {"625 batch elements", BodyWithBatchCount(625), false},
        {"no component", kt::test::HexBytes("00000000 00000000 00000000 00000000 0000") + trailer, false},
        {"both counts at their largest",
         kt::test::HexBytes("FFFFFFFF FFFFFFFF 00000000 00000000 0000") + kt::test::HexBytes(kHighStreetHex) + trailer,
         false},
        {"address count wraps with the name count",
         kt::test::HexBytes("FFFFFFFF 01000000 00000000 00000000 0000") + kt::test::HexBytes(kHighStreetHex) + trailer,
         false},
        {"filter count beyond the bytes",
         kt::test::HexBytes("01000000 00000000 00000000 00000000 0000 FFFF") + std::string(40, '\0'), false},
        {"extra string count beyond the bytes",
         kt::test::HexBytes("01000000 00000000 00000000 00000000 0000") + kt::test::HexBytes(kHighStreetHex) +
             std::string(26, '\0') + kt::test::HexBytes("FFFF 00 00"),
         false},
    };
    // The sum of the two header counts needs care in 32 bits: 0xFFFFFFFF + 1 wraps to 0 and
    // 0xFFFFFFFF + 0xFFFFFFFF to 0xFFFFFFFE. Both rows must be refused, whichever way the sum is
    // formed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SearchRecord record;
        EXPECT_EQ(DecodeSearchBody(SearchCodecData(c.body), c.body.size(), {}, record), c.accepted);
    }
}

TEST_F(SearchBufferCodec, EncodersRefuseCountsBeyondTheirFieldsAndAppendNothing) {
    // Each list is one longer than allowed. For the 16-bit counts this matters doubly: 65536 cut
    // down to 16 bits is 0, so an unchecked encoder would announce an empty list and then write
    // entries after it. The lists live outside the table because its lambdas capture them by
    // reference.
    const std::vector<OLT> elements625(625, OLT{3, 0, 0});
    const std::vector<SearchFilterEntryView> filters65536(65536, SearchFilterEntryView{0, 0, 1, "A"});
    const std::vector<std::string_view> extras65536(65536, "A");
    const struct {
        const char *what;
        std::function<StatusCode(SendBuffer &)> encode;
    } cases[] = {
        {"batch list beyond 624",
         [&](SendBuffer &b) {
             SearchComponentView component = HighStreetComponent();
             component.batch = elements625;
             return EncodeSearchComponent(b, component, {});
         }},
        {"user list beyond 624",
         [&](SendBuffer &b) {
             SearchComponentView component = HighStreetComponent();
             component.user = elements625;
             return EncodeSearchComponent(b, component, {});
         }},
        {"filter entries beyond u16",
         [&](SendBuffer &b) {
             SearchComponentView component = HighStreetComponent();
             component.filters = filters65536;
             return EncodeSearchComponent(b, component, {true, false, false});
         }},
        {"extra strings beyond u16", [&](SendBuffer &b) { return EncodeSearchExtras(b, extras65536); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SendBuffer buffer;
        // A header goes in first so that the refused part meets a buffer that already has
        // contents. The position must then still be the header size: neither a partial list nor a
        // reset to 0 passes.
        ASSERT_EQ(EncodeSearchHeader(buffer, {}), KT_OK);
        EXPECT_EQ(c.encode(buffer), KT_ERR_VRC_COUNTRY_NOT_SUPPORTED);
        EXPECT_EQ(buffer.Position(), kSearchHeaderSize);
        // A refusal must also leave a message for the operator, not just a status code.
        EXPECT_NE(kt::test::NewestErrorTexts().find("VRC: "), std::string::npos);
    }
}

// The header starts at offset 2, behind the K and its NUL, and carries counts of 0 that are filled
// in afterwards. The patch covers the 8 bytes of the two counts and leaves the time limit and the
// fields after it alone.
TEST_F(SearchBufferCodec, PatchRewritesOnlyTheCountsOfTheHeaderAtItsOffset) {
    SendBuffer buffer;
    ASSERT_EQ(AddSendBuffer(buffer, "K", 0), KT_OK);  // bytes before the header stay
    ASSERT_EQ(EncodeSearchHeader(buffer, {0, 0, 5000, 10, 0}), KT_OK);
    PatchSearchCounts(buffer, 2, 2, 1);
    EXPECT_EQ(SearchCodecBytes(buffer), kt::test::HexBytes("4B00 02000000 01000000 88130000 0A000000 0000"));
    // Counts that would not lie wholly within the written bytes are not written.
    PatchSearchCounts(buffer, buffer.Position() - 7, 0xFFFFFFFF, 0xFFFFFFFF);
    // With 20 bytes written, the call above starts at 13 and would end at 21, one byte too far.
    // This one starts at 21, past the end, where an unsigned "position minus offset" would wrap to
    // a huge remainder and let the write through.
    PatchSearchCounts(buffer, buffer.Position() + 1, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(SearchCodecBytes(buffer), kt::test::HexBytes("4B00 02000000 01000000 88130000 0A000000 0000"));
}

// The request is two NUL-terminated texts and nothing else. Two lone NULs are therefore a valid
// pair of empty texts, while a missing final NUL or a spare byte after the second one is refused.
TEST_F(SearchBufferCodec, DeliveryPositionRequestReadsTwoTextsExactly) {
    const struct {
        const char *what;
        std::string body;
        bool accepted;
        const char *zip;
        const char *addOn;
    } cases[] = {
        {"ZIP and add-on", kt::test::HexBytes("313233343500 3637383900"), true, "12345", "6789"},
        {"both empty", std::string(2, '\0'), true, "", ""},
        {"add-on without its NUL", kt::test::HexBytes("313233343500 36373839"), false, "", ""},
        {"one text only", kt::test::HexBytes("313233343500"), false, "", ""},
        {"a byte left over", kt::test::HexBytes("3100 3200 00"), false, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MatchToDTSRecord record;
        ASSERT_EQ(DecodeMatchToDTSBody(SearchCodecData(c.body), c.body.size(), record), c.accepted);
        // The texts in a refused row are only placeholders, so the fields are compared for
        // accepted bodies alone.
        if (!c.accepted) continue;
        EXPECT_EQ(record.zip, c.zip);
        EXPECT_EQ(record.addOn, c.addOn);
        EXPECT_EQ(DumpMatchToDTSRecord(record),
                  std::string("match_to_dts zip \"") + c.zip + "\"\nmatch_to_dts add_on \"" + c.addOn + "\"\n");
    }
}

TEST_F(SearchBufferCodec, DumpShowsEveryByteOfATextVisibly) {
    SearchRecord record = FullSearchRecord();
    // The length 7 is given so that exactly these bytes go in: A, quote, B, backslash, C, 0x01 and
    // 0xFF.
    record.components[1].text = std::string("A\"B\\C\x01\xFF", 7);
    const std::string dump = DumpSearchRecord(record, {});
    // Quote and backslash come out as hex escapes too, so a text cannot end its quoted field early
    // or imitate an escape. In \x5CC the escape is \x5C and the last C is the letter from the
    // text.
    EXPECT_NE(dump.find("component1 text \"A\\x22B\\x5CC\\x01\\xFF\"\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("component0 filter1 5 9 2 \"\\xC9T\"\n"), std::string::npos) << dump;
}

// Every seed of the fuzz target is a body some reader accepts (so the
// fuzzer starts from readable bodies), and the seeds, their prefixes and
// their damaged forms keep the driver's checks.
TEST_F(SearchBufferCodec, FuzzSeedsAreReadableBodiesAndKeepTheDriversChecks) {
    const std::vector<kt::test::CorpusSeed> seeds = kt::test::ReadSeedCorpus("vrc_search_buffer");
    EXPECT_GE(seeds.size(), 3u);
    for (const kt::test::CorpusSeed &seed : seeds) {
        const uint8_t *data = seed.bytes.data();
        bool readable = false;
        for (unsigned bits = 0; bits < 8; ++bits) {
            SearchRecord record;
            // One accepting context is enough, and once one is found the remaining decodes are
            // skipped. A seed does not record which context it was meant for, so all eight are
            // tried, and after them the delivery position request.
            readable = readable || DecodeSearchBody(data, seed.bytes.size(), kt::test::SearchContextFromBits(bits), record);
        }
        MatchToDTSRecord request;
        readable = readable || DecodeMatchToDTSBody(data, seed.bytes.size(), request);
        EXPECT_TRUE(readable) << seed.path;
        kt::test::ReplaySeed(seed, kt::test::DriveVrcSearchBuffer, 1, 1);
    }
}

// The plain allocator under a heap limit refuses the growth.
class SearchBufferCodecSqueeze : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

TEST_F(SearchBufferCodecSqueeze, FailedGrowthAppendsNothingOfThePart) {
    // The limit in force is kept so that it can be put back after the squeeze.
    const uint64_t saved = gdwMaxMemBytes;
    SendBuffer buffer;
    const std::string fill(1000, 'x');
    // 1000 characters and their NUL make 1001 bytes, and the header brings that to 1019. Five of
    // 1024 bytes remain: room for the component's 2-byte filter count but not for its text, so an
    // encoder that wrote field by field could leave a fragment behind.
    ASSERT_EQ(AddSendBuffer(buffer, fill.c_str(), 0), KT_OK);
    ASSERT_EQ(EncodeSearchHeader(buffer, {}), KT_OK);
    const std::string before = SearchCodecBytes(buffer);
    SearchComponentView component = HighStreetComponent();
    const std::string longText(100, 'Y');
    component.wordRule1 = longText;  // the component no longer fits into 1024 bytes

    // Setting the limit to what is already in use makes the next growth fail. The status check
    // below is an EXPECT, not an ASSERT, because an ASSERT would leave the test before the limit
    // is restored.
    kt::test::SetHeapLimit(gdwUsedMemBytes);
    EXPECT_EQ(EncodeSearchComponent(buffer, component, {}), KT_ERR_NO_MEMORY);
    kt::test::SetHeapLimit(saved);
    EXPECT_NE(kt::test::NewestErrorTexts().find("VRC: Couldn't extend send buffer"), std::string::npos);
    // The whole contents are compared, not just the position, so the earlier bytes must also have
    // survived the failed growth.
    EXPECT_EQ(SearchCodecBytes(buffer), before);
}

}  // namespace search_buffer_codec_test
