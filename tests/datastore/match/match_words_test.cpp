// Tag word groups against the input: where a data word may start, typing
// ahead, the word-end rule, the group separators and their flags, empty
// inputs, input positions, PO box prefixes and the element headers of batch
// scan inputs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "datastore/match/match_context.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::store::LevelMatchOptions;
using kt::store::MatchToObjectLevel;

// Run builds its level at this position, and item.dwPos must come back equal to it even when
// nothing matched.
constexpr uint64_t kLevelPos = 500;

// What one run leaves behind: the return value, the item the call filled in, and the work buffer,
// in which matched characters have been overwritten with spaces.
struct Outcome {
    uint32_t matched = 0;
    MatchItem item{};
    std::string input;
};

class MatchWordsTest : public kt::test::KernelTest {
protected:
    // Builds one object with a single level 0 holding the given tags and matches input against it.
    // The text goes through a local buffer because matching blanks what it has used. The mode
    // parameter replaces any dwMode in options.
    Outcome Run(uint32_t code, const std::vector<std::pair<uint32_t, std::string>> &tags, const std::string &input,
                uint32_t mode, uint64_t rotation = 0, LevelMatchOptions options = {}) {
        kt::test::LLDBuilder builder;
        auto level = builder.Object(code).Level(0, kLevelPos);
        for (const auto &[number, text] : tags) level.Tag(number, text);
        char work[kt::store::kMatchTextSize] = {};
        // copy writes no terminator; the zeroed buffer and the byte held back supply it, and
        // longer input is cut.
        input.copy(work, sizeof work - 1);
        char rangeText[kt::store::kMatchTextSize] = {};
        Outcome out;
        // The item starts out with the end position, so a later dwPos of kLevelPos shows that the
        // call set it.
        out.item = MatchItem{KT_MATCH_END_POS, {}, 0, 0, 0, 0};
        options.dwMode = mode;
        out.matched = MatchToObjectLevel(level.get(), code, work, &out.item, rangeText, rotation,
                                         std::char_traits<char>::length(work), options);
        out.input = work;
        return out;
    }
};

struct WordCase {
    const char *name;
    uint32_t code;
    const char *tag;
    uint32_t mode;
    const char *input;
    uint64_t flags;
    uint64_t chars;
    const char *inputAfter;
};

TEST_F(MatchWordsTest, WordStartsTypingAheadAndWordEnds) {
    // A premise may be matched from its second or third word, a street only from its first. In
    // mode 1 the input may stop inside a data word, but a match may not stop inside an input word:
    // HIGH STREETS keeps only HIGH, 4 characters. The count is of input characters, so NEWYORK
    // gives 7 though the data has 8.
    const WordCase cases[] = {
        {"street whole text", KT_OBJ_STREET, "HIGH STREET", 1, "HIGH STREET", 0x2001, 11, "           "},
        {"street only from its first word", KT_OBJ_STREET, "HIGH STREET", 1, "STREET", 0, 0, "STREET"},
        {"premise from its second word", KT_OBJ_PREMISE, "ROSE COTTAGE", 1, "COTTAGE", 0x2081, 7, "       "},
        {"premise from its third word", KT_OBJ_PREMISE, "THE OLD ROSE COTTAGE", 2, "ROSE COTTAGE", 0x2041, 12,
         "            "},
        {"typing ahead in mode 1", KT_OBJ_STREET, "HIGH STREET", 1, "HIGH ST", 0x2001, 7, "       "},
        {"typing ahead is no match in mode 2", KT_OBJ_STREET, "HIGH STREET", 2, "HIGH ST", 0, 0, "HIGH ST"},
        {"typing ahead is no match in mode 4", KT_OBJ_STREET, "HIGH STREET", 4, "HIGH ST", 0, 0, "HIGH ST"},
        {"match ending inside a word", KT_OBJ_STREET, "HIGH STREET", 1, "HIGH STREETS", 0x2, 4, "     STREETS"},
        {"words found later in the input", KT_OBJ_STREET, "HIGH STREET", 2, "LONDON HIGH STREET", 0x2001, 11,
         "LONDON            "},
        {"a hyphen typed for a space", KT_OBJ_STREET, "HIGH STREET", 2, "HIGH-STREET", 0x2001, 11, "           "},
        {"input without the data's spaces", KT_OBJ_PLACE, "NEW YORK", 2, "NEWYORK", 0x2001, 7, "       "},
        {"a different word", KT_OBJ_STREET, "HIGH STREET", 1, "MILL LANE", 0, 0, "MILL LANE"},
    };
    for (const WordCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = Run(c.code, {{0, c.tag}}, c.input, c.mode);
        EXPECT_EQ(out.item.dwFlags, c.flags);
        EXPECT_EQ(out.matched, c.flags != 0 ? 1u : 0u);
        EXPECT_EQ(out.item.dwCharsMatched, c.chars);
        EXPECT_EQ(out.input, c.inputAfter);
        EXPECT_EQ(out.item.dwPos, kLevelPos);
        EXPECT_EQ(out.item.tElement.wObjectCode, c.code);
    }
}

TEST_F(MatchWordsTest, WordGroupsCarryTheirSeparatorFlagsAndIndex) {
    // The literals are split because a hex escape takes in every hex digit that follows, so the C
    // of CHURCH would otherwise join the separator.
    const std::string tag = "ST MARY\x05" "CHURCH\x0B" "LANE";
    struct GroupCase {
        const char *input;
        uint64_t flags;
        uint32_t matchNum;
    } cases[] = {
        {"ST MARY", 0x2001, 0},
        {"CHURCH", 0x2001 | KT_MATCH_AFTER_SEP5, 1},
        {"LANE", 0x2001 | KT_MATCH_AFTER_SEP5 | KT_MATCH_STARTS_SEP11, 2},
    };
    // LANE is the third group, index 2. It carries the flag for the separator 5 earlier in the tag
    // as well as the one for its own separator 11.
    for (const GroupCase &c : cases) {
        SCOPED_TRACE(c.input);
        const Outcome out = Run(KT_OBJ_STREET, {{0, tag}}, c.input, 1);
        EXPECT_EQ(out.item.dwFlags, c.flags);
        EXPECT_EQ(out.item.wMatchNum, c.matchNum);
    }
    // A separator at the very start opens no empty group before it, so LANE has the flag but keeps
    // index 0.
    const Outcome leading = Run(KT_OBJ_STREET, {{0, "\x0B" "LANE"}}, "LANE", 1);
    EXPECT_EQ(leading.item.dwFlags, 0x2001 | KT_MATCH_STARTS_SEP11);
    EXPECT_EQ(leading.item.wMatchNum, 0u);
}

TEST_F(MatchWordsTest, EmptyInputMatchesWithoutCharacters) {
    // Empty input is a full match of zero characters. KT_MATCH_EMPTY_INPUT joins it when there is
    // no data text either, whether tags are missing or the PO box tag is empty. Real input against
    // no tags is no match.
    const Outcome withText = Run(KT_OBJ_STREET, {{0, "HIGH STREET"}}, "", 1);
    EXPECT_EQ(withText.item.dwFlags, KT_MATCH_FULL);
    EXPECT_EQ(withText.item.dwCharsMatched, 0u);
    EXPECT_EQ(withText.matched, 1u);

    const Outcome noTags = Run(KT_OBJ_PLACE, {}, "", 2);
    EXPECT_EQ(noTags.item.dwFlags, KT_MATCH_EMPTY_INPUT | KT_MATCH_FULL);
    EXPECT_EQ(noTags.item.tElement.wTag, 0u);

    const Outcome emptyPoBox = Run(KT_OBJ_POBOX, {{1, ""}}, "", 1);
    EXPECT_EQ(emptyPoBox.item.dwFlags, KT_MATCH_EMPTY_INPUT | KT_MATCH_FULL);

    const Outcome noTagsWithInput = Run(KT_OBJ_PLACE, {}, "LONDON", 1);
    EXPECT_EQ(noTagsWithInput.item.dwFlags, 0u);
    EXPECT_EQ(noTagsWithInput.matched, 0u);
}

TEST_F(MatchWordsTest, InputPositionCountsFromTheRotationStart) {
    const Outcome plain = Run(KT_OBJ_STREET, {{0, "HIGH STREET"}}, "LONDON HIGH STREET", 2);
    EXPECT_EQ(plain.item.dwInputPos, 7u);

    // The same words in a rotation that starts 12 bytes into the line.
    const Outcome rotated = Run(KT_OBJ_STREET, {{0, "HIGH STREET"}}, "LONDON HIGH STREET", 2, 12);
    // The match starts 7 bytes into an 18 byte line, so 7 + 12 = 19 wraps round to position 1.
    EXPECT_EQ(rotated.item.dwInputPos, (7u + 12u) % 18u);
}

TEST_F(MatchWordsTest, PoBoxTagsTakeTheirPrefix) {
    // Tag 1 takes the second entry, so the whole input matches with 6 + 1 + 3 = 10 characters.
    const char *prefixes[] = {"", "PO BOX"};
    LevelMatchOptions options;
    options.ppsPrefixes = prefixes;
    options.dwPrefixCount = 2;
    const Outcome whole = Run(KT_OBJ_POBOX, {{1, "123"}}, "PO BOX 123", 2, 0, options);
    EXPECT_EQ(whole.item.dwFlags, KT_MATCH_FULL | KT_MATCH_SPACES_AFTER);
    EXPECT_EQ(whole.item.dwCharsMatched, 10u);

    // The number alone begins at the third word of the data text.
    const Outcome number = Run(KT_OBJ_POBOX, {{1, "123"}}, "123", 2, 0, options);
    EXPECT_EQ(number.item.dwFlags, KT_MATCH_FULL | KT_MATCH_THIRD_WORD);

    // The default options bring no prefix, so only the 3 digits match.
    const Outcome withoutPrefix = Run(KT_OBJ_POBOX, {{1, "123"}}, "PO BOX 123", 2);
    EXPECT_EQ(withoutPrefix.item.dwFlags & KT_MATCH_FULL, KT_MATCH_FULL);
    EXPECT_EQ(withoutPrefix.item.dwCharsMatched, 3u);
}

// Two terms of a batch scan input: "HIGH" for street level 0 tag 0, then
// "LONDON" for places of any level and tag.
const std::string kBatchInput = std::string("\x01\x04\x01\x01" "HIGH ") + "\x01\x07\x1F\x1F" "LONDON";

TEST_F(MatchWordsTest, BatchTermsApplyOnlyToTheirElements) {
    // Input positions count the header bytes. HIGH starts at 4, behind its header; its 5
    // characters with the space and the next 4 byte header put LONDON at 4 + 5 + 4 = 13.
    const Outcome place = Run(KT_OBJ_PLACE, {{0, "LONDON"}}, kBatchInput, 2);
    EXPECT_EQ(place.item.dwFlags, KT_MATCH_FULL | KT_MATCH_SPACES_AFTER);
    EXPECT_EQ(place.item.dwInputPos, 13u);

    const Outcome streetLondon = Run(KT_OBJ_STREET, {{0, "LONDON"}}, kBatchInput, 2);
    EXPECT_EQ(streetLondon.item.dwFlags, 0u);

    const Outcome streetHigh = Run(KT_OBJ_STREET, {{0, "HIGH"}}, kBatchInput, 2);
    EXPECT_EQ(streetHigh.item.dwFlags, KT_MATCH_FULL);
    EXPECT_EQ(streetHigh.item.dwInputPos, 4u);
}

TEST(MatchWords, AcceptScanTermReadsElementHeaders) {
    const char *text = kBatchInput.c_str();
    const char *cursor = text;
    EXPECT_EQ(kt::store::AcceptScanTerm(&cursor, KT_OBJ_STREET, 0, 0), 1);
    EXPECT_EQ(cursor, text + 4);

    cursor = text;
    // Level 1 does not fit the first header, so the cursor passes HIGH and its space and stops at
    // the next header, 4 + 5 = 9. The following call starts there and accepts the place.
    EXPECT_EQ(kt::store::AcceptScanTerm(&cursor, KT_OBJ_STREET, 1, 0), 0);
    EXPECT_EQ(cursor, text + 9);
    EXPECT_EQ(kt::store::AcceptScanTerm(&cursor, KT_OBJ_PLACE, 3, 7), 1);
    EXPECT_EQ(cursor, text + 13);

    // Text without a header applies to every element and stays put.
    cursor = text + 4;
    EXPECT_EQ(kt::store::AcceptScanTerm(&cursor, KT_OBJ_PLACE, 0, 0), 1);
    EXPECT_EQ(cursor, text + 4);

    // Of two headers in a row the second decides.
    const char twoHeaders[] = "\x01\x04\x01\x01\x01\x07\x01\x01X";
    cursor = twoHeaders;
    // The second header refuses the street that the first one let in, and the cursor passes X as
    // well. For a place it is the other way round, and the cursor stops on X.
    EXPECT_EQ(kt::store::AcceptScanTerm(&cursor, KT_OBJ_STREET, 0, 0), 0);
    EXPECT_EQ(*cursor, '\0');
    cursor = twoHeaders;
    EXPECT_EQ(kt::store::AcceptScanTerm(&cursor, KT_OBJ_PLACE, 0, 0), 1);
    EXPECT_EQ(*cursor, 'X');

    // A header cut short by the end of the text reads no further.
    const char cut[] = "\x02\x04\x01";
    cursor = cut;
    EXPECT_EQ(kt::store::AcceptScanTerm(&cursor, KT_OBJ_STREET, 0, 0), 0);
    EXPECT_EQ(*cursor, '\0');
}

}  // namespace
