// The single-line search bodies: the golden 2201 and 2251 (golden/*.bin)
// written and read back to the byte, the term text of a 2201 as the glue
// reads it (blanks, filters taken by their count byte, the NUL, long
// words), the 2200 settings, the older 2251 layouts, and bodies that do not
// hold what their counts say.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "datastore/lld/lld_wire.h"
#include "dictionary/sl_messages.h"
#include "kt_single_line.h"
#include "kt_status_comms.h"

namespace sl_messages_test {

using namespace kt::sl;

// Opened in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string and no error, which is why the golden tests assert the size before using the bytes.
std::string SlmtGolden(const char *file) {
    const auto path = std::filesystem::path(KT_TEST_SOURCE_DIR) / "tests" / "dictionary" / "golden" / file;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pointer refers to the string's own storage, so the string must outlive it and stay
// unchanged.
const uint8_t *SlmtBytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// A version-2 2201 of the given terms text (written as given).
std::string SlmtSearchBody(uint16_t count, const std::string &text) {
    // The count is written without looking at the text, which lets the cases below count more or
    // fewer terms than they send.
    SearchHeader header;
    header.termCount = count;
    std::string body;
    EXPECT_EQ(EncodeSearchHeader(header, &body), KT_OK);
    return body + text;
}

TEST(SlMessagesTest, GoldenSearchWritesAndReadsBack) {
    const std::string golden = SlmtGolden("sl_search_two_terms.bin");
    // 23 bytes of header and 15 of text.
    ASSERT_EQ(golden.size(), 38u);

    SearchHeader header;
    header.minEdits = 0;
    header.maxEdits = 3;
    header.maxResults = 10;
    header.progressMs = 1000;
    header.timeLimitMs = 0;
    header.flags = KT_SL_SEND_BEST_ONLY;
    // 2 to the power of 24, a value with only its highest byte set, so a mistake in the byte order
    // would show against the golden.
    header.maxDataBelow = 16777216;
    header.termCount = 2;
    std::string written;
    ASSERT_EQ(EncodeSearchHeader(header, &written), KT_OK);
    ASSERT_EQ(written.size(), kSearchHeaderSize);
    // The text is 14 characters; the length of 15 takes in the literal's NUL, which belongs to the
    // golden body.
    written.append("HIGH ST,LONDON", 15);
    EXPECT_EQ(written, golden);

    SearchHeader read;
    std::vector<SearchTerm> terms;
    ASSERT_EQ(DecodeSearch(SlmtBytes(golden), golden.size(), KT_SL_MSG_VERSION, &read, &terms), KT_OK);
    EXPECT_EQ(read.maxEdits, 3);
    EXPECT_EQ(read.maxResults, 10u);
    EXPECT_EQ(read.progressMs, 1000u);
    EXPECT_EQ(read.flags, KT_SL_SEND_BEST_ONLY);
    EXPECT_EQ(read.maxDataBelow, 16777216u);
    EXPECT_EQ(read.termCount, 2);
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[0].word, "HIGH ST");
    EXPECT_EQ(terms[1].word, "LONDON");
    EXPECT_TRUE(terms[0].filter.empty());

    // Writing the decoded header again compares it with the golden as a whole, including the
    // fields not checked one by one above. The NUL has to be added separately, because appending a
    // literal stops before it.
    std::string again;
    ASSERT_EQ(EncodeSearchHeader(read, &again), KT_OK);
    EXPECT_EQ(again + "HIGH ST,LONDON" + std::string(1, '\0'), golden);
}

TEST(SlMessagesTest, GoldenMatchWritesAndReadsBack) {
    const std::string golden = SlmtGolden("sl_match_one_result.bin");
    ASSERT_EQ(golden.size(), 20u);

    std::string block;
    // One entry with term number 1 and an empty text makes five bytes: a two-byte count, a
    // two-byte term and the NUL.
    ASSERT_EQ(EncodeUnmatchedBlock({{1, ""}}, &block), KT_OK);
    // The record only points at the block's bytes, so block has to live until EncodeMatchHead has
    // run.
    const MatchRecordBytes record{50, KT_SL_RESULT_BOTTOM, SlmtBytes(block), static_cast<uint32_t>(block.size())};
    std::string written;
    ASSERT_EQ(EncodeMatchHead({1, 1, 0}, {&record, 1}, &written), KT_OK);
    // The encoder writes the head alone: 8 bytes of count and rank, 4 of score and flags and 5 of
    // block make 17. The last 3 bytes of the golden are the LLDString, which it does not write.
    EXPECT_EQ(written, golden.substr(0, 17));

    MatchHeader header;
    std::vector<MatchRecord> records;
    size_t lldOffset = 0;
    ASSERT_EQ(DecodeMatchHead(SlmtBytes(golden), golden.size(), 2, &header, &records, &lldOffset), KT_OK);
    EXPECT_EQ(header.count, 1u);
    EXPECT_EQ(header.rankCount, 1);
    EXPECT_EQ(header.rankSecond, 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].score, 50);
    EXPECT_EQ(records[0].flags, KT_SL_RESULT_BOTTOM);
    ASSERT_EQ(records[0].unmatched.size(), 1u);
    EXPECT_EQ(records[0].unmatched[0].term, 1);
    EXPECT_EQ(records[0].unmatched[0].text, "");
    ASSERT_EQ(lldOffset, 17u);

    // An empty LLDString ends the body exactly.
    EXPECT_EQ(golden.size() - lldOffset, kt::store::PackedLLDSize(nullptr, 0));
}

TEST(SlMessagesTest, MatchRecordWithoutBlockWritesZeroCount) {
    // A record with a null block still takes six bytes, score, flags and a zero block count, so
    // the two records and the 8-byte head come to 20.
    const MatchRecordBytes records[] = {{90, KT_SL_RESULT_ALIAS, nullptr, 0}, {80, 0, nullptr, 0}};
    std::string written;
    ASSERT_EQ(EncodeMatchHead({2, 3, 3}, records, &written), KT_OK);
    EXPECT_EQ(written, std::string("\x02\0\0\0\x03\0\x03\0\x5a\0\x02\0\0\0\x50\0\0\0\0\0", 20));
    // A count that disagrees with the records is refused.
    EXPECT_EQ(EncodeMatchHead({3, 3, 3}, records, &written), KT_ERR_COMMS_BAD_VALUE);
}

struct SlmtTermCase {
    const char *name;
    uint16_t count;
    std::string text;
    std::vector<std::string> words;
    std::vector<std::vector<uint8_t>> filters;  // per word; empty: none
};

TEST(SlMessagesTest, TermTextAsTheGlueReadsIt) {
    const std::string longWord(300, 'A');
    // A filter is a count byte and three bytes for each count, and it is kept with its count byte.
    // The reader must step over it by that count: in the comma row, byte 0x2c belongs to the
    // triple and does not end the term. A count of 0 still gives a filter of one byte, {0}, unlike
    // a term without '@'. A text that ends before its count is accepted with the terms it has.
    const SlmtTermCase cases[] = {
        {"blanks dropped around words", 3, " HIGH ST ,\tLONDON , X", {"HIGH ST", "LONDON", "X"}, {}},
        {"filter holding a comma byte", 2, std::string("HIGH@\x01\x03\x2c\x01,LONDON", 16), {"HIGH", "LONDON"},
         {{1, 3, 0x2c, 1}, {}}},
        {"filter holding a NUL byte", 2, std::string("HIGH@\x01\x00\x00\x00,LONDON", 16), {"HIGH", "LONDON"},
         {{1, 0, 0, 0}, {}}},
        {"filter of no triples", 1, std::string("X @\x00", 4), {"X"}, {{0}}},
        {"filter ending the body", 1, std::string("ST@\x01\x03\x01\x02", 7), {"ST"}, {{1, 3, 1, 2}}},
        {"NUL ends the text", 3, std::string("A,B\0,C", 6), {"A", "B"}, {}},
        {"text ends before the count", 4, "A,B", {"A", "B"}, {}},
        {"count ends before the text", 1, "A,B", {"A"}, {}},
        {"empty term between separators", 3, "A,,B", {"A", "", "B"}, {}},
        {"word over 255 characters is cut", 2, longWord + ",B", {longWord.substr(0, kSlMaxWord), "B"}, {}},
        {"no text", 2, "", {}, {}},
    };
    for (const SlmtTermCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = SlmtSearchBody(c.count, c.text);
        SearchHeader header;
        std::vector<SearchTerm> terms;
        ASSERT_EQ(DecodeSearch(SlmtBytes(body), body.size(), KT_SL_MSG_VERSION, &header, &terms), KT_OK);
        // Asserted, since the loop below uses the same index for both vectors.
        ASSERT_EQ(terms.size(), c.words.size());
        for (size_t i = 0; i < terms.size(); ++i) {
            EXPECT_EQ(terms[i].word, c.words[i]);
            // Rows list filters only as far as they need them; a word past the end of the list
            // expects none.
            const std::vector<uint8_t> filter = i < c.filters.size() ? c.filters[i] : std::vector<uint8_t>{};
            EXPECT_EQ(terms[i].filter, filter);
        }
    }
}

TEST(SlMessagesTest, SearchVersionZeroHasNoOptionalBlock) {
    // Six bytes of header, then three of text with no NUL. The literal is split because a hex
    // escape takes in every hex digit that follows it, and the A of the text is one.
    const std::string body("\x01\x00\x02\x00\x02\x00" "A,B", 9);
    SearchHeader header;
    std::vector<SearchTerm> terms;
    ASSERT_EQ(DecodeSearch(SlmtBytes(body), body.size(), 0, &header, &terms), KT_OK);
    EXPECT_EQ(header.minEdits, 1);
    EXPECT_EQ(header.maxEdits, 2);
    EXPECT_EQ(header.termCount, 2);
    // Fields that version 0 does not carry get defaults: all bits set for the result limit, so it
    // does not restrict, and 0 for the others.
    EXPECT_EQ(header.maxResults, 0xffffffffu);
    EXPECT_EQ(header.progressMs, 0u);
    EXPECT_EQ(header.timeLimitMs, 0u);
    EXPECT_EQ(header.flags, 0);
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[1].word, "B");
}

TEST(SlMessagesTest, InitWritesAndReadsBack) {
    InitBody body;
    body.flags = 4;
    body.outOfOrder = -1;
    body.templates = {"A9 9AA", ""};
    body.itemOrder = {{2, 1}, {0, 3}};
    std::string written;
    ASSERT_EQ(EncodeInit(body, &written), KT_OK);
    // The parts are four bytes of flags, -1 as the single byte ff, a count of 2 templates, "A9
    // 9AA" and the empty template each with its NUL, a count of 2 pairs, and the pairs as two-byte
    // numbers. That is 4 + 1 + 2 + 7 + 1 + 2 + 8 = 25.
    const std::string expected("\x04\0\0\0\xff\x02\0" "A9 9AA\0\0" "\x02\0\x02\0\x01\0\0\0\x03\0", 25);
    EXPECT_EQ(written, expected);

    InitBody read;
    ASSERT_EQ(DecodeInit(SlmtBytes(written), written.size(), &read), KT_OK);
    EXPECT_EQ(read.flags, 4u);
    EXPECT_EQ(read.outOfOrder, -1);
    EXPECT_EQ(read.templates, body.templates);
    EXPECT_EQ(read.itemOrder, body.itemOrder);
}

TEST(SlMessagesTest, OlderMatchLayouts) {
    // Version 0: one match, u16 score, u16 flags, the rank key, then its LLDString.
    const std::string v0("\x28\0\x01\0\x02\0\x01\0", 8);
    MatchHeader header;
    std::vector<MatchRecord> records;
    size_t lldOffset = 0;
    ASSERT_EQ(DecodeMatchHead(SlmtBytes(v0), v0.size(), 0, &header, &records, &lldOffset), KT_OK);
    // Version 0 has no count field, so the decoder supplies the 1 itself.
    EXPECT_EQ(header.count, 1u);
    EXPECT_EQ(header.rankCount, 2);
    EXPECT_EQ(header.rankSecond, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].score, 40);
    EXPECT_EQ(records[0].flags, 1);
    EXPECT_EQ(lldOffset, 8u);

    // Version 1: records without unmatched blocks.
    const std::string v1("\x02\0\0\0\x01\0\x01\0\x0a\0\x04\0\x14\0\x00\0", 16);
    ASSERT_EQ(DecodeMatchHead(SlmtBytes(v1), v1.size(), 1, &header, &records, &lldOffset), KT_OK);
    // The vector still held the version 0 record; a size of 2 and not 3 shows that decoding
    // replaces the contents.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].flags, 4);
    EXPECT_EQ(records[1].score, 20);
    EXPECT_TRUE(records[1].unmatched.empty());
    EXPECT_EQ(lldOffset, 16u);
}

enum class SlmtReader { Init, Search, Match };

struct SlmtMalformedCase {
    const char *name;
    SlmtReader reader;
    uint32_t version;
    std::string body;
};

TEST(SlMessagesTest, MalformedBodiesAreRefused) {
    // A complete header that counts one term, so the filter rows can fail only in their text.
    const std::string header = SlmtSearchBody(1, "");
    // Each row breaks one count or ending. The filter count of 2 needs six bytes and has three;
    // the 2200 pair count of 2 needs eight and has four; the block count of 9 is followed by two
    // bytes. After a complete filter only a separator or the end of the text may come, so the Z is
    // refused.
    const SlmtMalformedCase cases[] = {
        {"2201 header cut", SlmtReader::Search, 2, header.substr(0, kSearchHeaderSize - 1)},
        {"2201 version 0 header cut", SlmtReader::Search, 0, std::string("\0\0\x01", 3)},
        {"filter count beyond the body", SlmtReader::Search, 2, header + std::string("A@\x02\x01\x01\x01", 6)},
        {"'@' without a count", SlmtReader::Search, 2, header + "A@"},
        {"bytes after a filter", SlmtReader::Search, 2, header + std::string("A@\x01\x01\x01\x01Z,B", 9)},
        {"2200 cut in its flags", SlmtReader::Init, 2, std::string("\0\0", 2)},
        {"2200 template without NUL", SlmtReader::Init, 2, std::string("\0\0\0\0\0\x01\0A9", 9)},
        {"2200 template count beyond", SlmtReader::Init, 2, std::string("\0\0\0\0\0\xff\xff\0\0", 9)},
        {"2200 pairs beyond the body", SlmtReader::Init, 2, std::string("\0\0\0\0\0\0\0\x02\0\x01\0\x01\0", 13)},
        {"2251 count beyond the body", SlmtReader::Match, 2, std::string("\xff\xff\xff\x0f\x01\0\0\0", 8)},
        {"2251 block count beyond", SlmtReader::Match, 2, std::string("\x01\0\0\0\x01\0\0\0\x32\0\0\0\x09\0\x01\0", 16)},
        {"2251 text without NUL", SlmtReader::Match, 2, std::string("\x01\0\0\0\x01\0\0\0\x32\0\0\0\x01\0\x01\0AB", 18)},
        {"2251 version 1 record cut", SlmtReader::Match, 1, std::string("\x01\0\0\0\x01\0\0\0\x32\0", 10)},
        {"2251 version 0 cut", SlmtReader::Match, 0, std::string("\x32\0\x01\0\x01\0", 6)},
    };
    for (const SlmtMalformedCase &c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t *bytes = SlmtBytes(c.body);
        // Starts as KT_OK, so a row whose reader ran no decoder would fail the check at the end.
        StatusCode status = KT_OK;
        switch (c.reader) {
        case SlmtReader::Init: {
            InitBody body;
            // A marker value: a decoder that wrote fields as it read them would overwrite it
            // before reaching the fault.
            body.flags = 77;
            status = DecodeInit(bytes, c.body.size(), &body);
            EXPECT_EQ(body.flags, 77u);  // nothing read is kept
            break;
        }
        case SlmtReader::Search: {
            SearchHeader read;
            // Starts with one element so that a refused body which cleared the vector, or added
            // the terms read so far, would change the size.
            std::vector<SearchTerm> terms(1);
            status = DecodeSearch(bytes, c.body.size(), c.version, &read, &terms);
            EXPECT_EQ(terms.size(), 1u);
            break;
        }
        case SlmtReader::Match: {
            MatchHeader read;
            std::vector<MatchRecord> records;
            size_t offset = 0;
            status = DecodeMatchHead(bytes, c.body.size(), c.version, &read, &records, &offset);
            break;
        }
        }
        EXPECT_EQ(status, KT_ERR_COMMS_BAD_VALUE);
    }
}

// Every cut of a golden body is read within its bytes: a status, never a
// read past the end (the sanitizers watch).
TEST(SlMessagesTest, EveryPrefixOfTheGoldensStaysInBounds) {
    const std::string search = SlmtGolden("sl_search_two_terms.bin");
    const std::string match = SlmtGolden("sl_match_one_result.bin");
    for (size_t n = 0; n <= search.size(); ++n) {
        // The cut is copied into a vector of its own size, so a read past its end leaves the
        // allocation. A pointer into the golden would find the remaining bytes there and hide the
        // overrun.
        const std::vector<uint8_t> cut(search.begin(), search.begin() + static_cast<std::ptrdiff_t>(n));
        SearchHeader header;
        std::vector<SearchTerm> terms;
        const StatusCode status = DecodeSearch(cut.data(), cut.size(), 2, &header, &terms);
        // Once the 23 header bytes are present every cut is accepted, down to one with no text at
        // all, because a text may end before the count is reached.
        EXPECT_EQ(status, n < kSearchHeaderSize ? KT_ERR_COMMS_BAD_VALUE : KT_OK) << n;
    }
    for (size_t n = 0; n < match.size(); ++n) {
        const std::vector<uint8_t> cut(match.begin(), match.begin() + static_cast<std::ptrdiff_t>(n));
        MatchHeader header;
        std::vector<MatchRecord> records;
        size_t offset = 0;
        const StatusCode status = DecodeMatchHead(cut.data(), cut.size(), 2, &header, &records, &offset);
        // From 17 bytes on the head is complete. The LLDString after it is not checked by this
        // decoder, so cuts of 17 to 19 bytes succeed.
        EXPECT_EQ(status, n < 17 ? KT_ERR_COMMS_BAD_VALUE : KT_OK) << n;
    }
}

}  // namespace sl_messages_test
