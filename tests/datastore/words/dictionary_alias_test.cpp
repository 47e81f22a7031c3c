// Alias lookups over tries of one and several levels, the collation that
// orders their keys, and damaged alias areas (which end a lookup with a
// status, never with a read outside the area).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "datastore/words/store_dictionary.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "support/writers/dictionary_writer.h"
#include "support/kernel_fixture.h"
#include "support/memory_fixture.h"

namespace {

using kt::store::AliasIndex;
using kt::test::DictionaryWriter;

// Checks alias lookups from the raw area to the delivered forms. An area is cut from a
// DictionaryWriter's block or put together byte by byte, SetupAlias makes a search state from it,
// and LookupAlias hands each match to Collect, which gathers Found pairs to compare. AliasSearch
// ties setup and teardown to a scope, so a test prepares the area first and looks words up after.
// The hand-built areas share one layout: eight leading bytes, the records of the trie, and an
// eight-byte trailer with the depth and the largest node. The memory test limits the heap during
// setup instead of looking words up.
struct Found {
    uint32_t flags;
    std::string form;
    bool operator==(const Found &other) const { return flags == other.flags && form == other.form; }
};

// What one lookup delivered, in order of delivery, and when Collect is to break it off. The
// defaults let a lookup run to its end; a test that wants a stop sets both fields, since a stop
// value of 0 would let the lookup go on.
struct Collector {
    std::vector<Found> found;
    size_t stopAfter = SIZE_MAX;
    int stopValue = 0;
};

// The callback given to LookupAlias. It stores the match before it decides, so the match that
// reaches stopAfter is still in found. Returning 0 asks for the next match; a value such as -77
// ends the lookup and becomes its result.
int Collect(void *context, uint32_t flags, const char *form) {
    auto *collector = static_cast<Collector *>(context);
    collector->found.push_back({flags, form});
    return collector->found.size() >= collector->stopAfter ? collector->stopValue : 0;
}

// The alias area of a writer's block, as a loader would find it.
std::vector<uint8_t> AliasArea(const DictionaryWriter &writer) {
    const std::vector<uint8_t> block = writer.Build();
    // Bytes 62 to 65 of the block hold the start of the alias area, lowest byte first. The area
    // runs from there to the end of the block.
    const uint32_t start = block[62] | block[63] << 8 | block[64] << 16 | block[65] << 24;
    return std::vector<uint8_t>(block.begin() + start, block.end());
}

// Holds an alias area and the search state set up over it for the same lifetime. LookupAlias is
// given only the state, not the area, so the bytes have to stay in place until DestroyAlias has
// run. A failed setup does not throw: the test reads it from status().
class AliasSearch {
public:
    explicit AliasSearch(std::vector<uint8_t> area) : area_(std::move(area)) {
        status_ = kt::store::SetupAlias(&state_, area_.data(), area_.size());
    }
    ~AliasSearch() { kt::store::DestroyAlias(&state_); }
    StatusCode status() const { return status_; }
    AliasIndex &state() { return state_; }
    std::vector<uint8_t> &area() { return area_; }
    int Lookup(uint32_t code, uint32_t level, uint32_t tag, const std::string &word, Collector *collector) {
        return kt::store::LookupAlias(&state_, code, level, tag, Collect, word.c_str(), collector);
    }
    // Runs a lookup that Collect does not stop, so 0 is the only result expected. Another result
    // is reported with the word, and the forms gathered until then are still returned.
    std::vector<Found> Forms(uint32_t code, uint32_t level, uint32_t tag, const std::string &word) {
        Collector collector;
        EXPECT_EQ(Lookup(code, level, tag, word, &collector), 0) << word;
        return collector.found;
    }

private:
    std::vector<uint8_t> area_;
    AliasIndex state_;
    StatusCode status_;
};

class DictionaryAliasTest : public kt::test::KernelTest {};

// A key is made of object code, level, tag number and word, and a lookup has to match all four.
// The other entries differ from (3, 1, 0, SAINT) in at least one part and must stay out of its
// result. Its own three aliases come back in the order they were added.
TEST_F(DictionaryAliasTest, EveryAliasOfTheWordIsDelivered) {
    DictionaryWriter writer;
    writer.AddAlias(3, 1, 0, "SAINT", 0x00000002, "ST");
    writer.AddAlias(3, 1, 0, "SAINT", 0x0000001c, "S");
    // The top bit is set, so the flags have to come through as a full unsigned 32-bit value.
    writer.AddAlias(3, 1, 0, "SAINT", 0xdeadbeef, "STE");
    writer.AddAlias(3, 1, 0, "SAINTS", 1, "STS");    // a longer word
    writer.AddAlias(3, 1, 1, "SAINT", 1, "TAG1");    // another tag number
    writer.AddAlias(3, 2, 0, "SAINT", 1, "LEVEL2");  // another level
    writer.AddAlias(6, 1, 0, "SAINT", 1, "PLACE");   // another ObjectCode
    writer.AddAlias(3, 1, 0, "SAIN", 1, "SHORTER");
    writer.AddAlias(103, 11, 120, "SAINT", 5, "WIDE");  // three-digit fields
    AliasSearch search(AliasArea(writer));
    ASSERT_EQ(search.status(), KT_OK);
    EXPECT_EQ(search.Forms(3, 1, 0, "SAINT"),
              (std::vector<Found>{{0x2, "ST"}, {0x1c, "S"}, {0xdeadbeef, "STE"}}));
    EXPECT_EQ(search.Forms(3, 1, 1, "SAINT"), (std::vector<Found>{{1, "TAG1"}}));
    EXPECT_EQ(search.Forms(3, 2, 0, "SAINT"), (std::vector<Found>{{1, "LEVEL2"}}));
    EXPECT_EQ(search.Forms(6, 1, 0, "SAINT"), (std::vector<Found>{{1, "PLACE"}}));
    EXPECT_EQ(search.Forms(3, 1, 0, "SAINTS"), (std::vector<Found>{{1, "STS"}}));
    EXPECT_EQ(search.Forms(3, 1, 0, "SAIN"), (std::vector<Found>{{1, "SHORTER"}}));
    EXPECT_EQ(search.Forms(103, 11, 120, "SAINT"), (std::vector<Found>{{5, "WIDE"}}));
}

TEST_F(DictionaryAliasTest, WordWithoutAliasesCallsNothing) {
    DictionaryWriter writer;
    writer.AddAlias(3, 1, 0, "MOUNT", 1, "MT");
    AliasSearch search(AliasArea(writer));
    // A prefix of the stored word, a longer word, words that sort before and after it, the empty
    // word, and the word followed by byte 5, which separates word and flags in a record.
    for (const char *word : {"MOUN", "MOUNTAIN", "AAA", "ZZZ", "", "MOUNT\x05"}) {
        EXPECT_TRUE(search.Forms(3, 1, 0, word).empty()) << word;
    }
    EXPECT_TRUE(search.Forms(3, 1, 2, "MOUNT").empty());
    Collector collector;
    // 300 characters are more than the one length byte of a record can count; such a word still
    // has to end in a plain 0.
    EXPECT_EQ(search.Lookup(3, 1, 0, std::string(300, 'M'), &collector), 0);
    EXPECT_TRUE(collector.found.empty());
}

TEST_F(DictionaryAliasTest, CallbackResultStopsTheLookup) {
    DictionaryWriter writer;
    for (int i = 0; i < 5; ++i) writer.AddAlias(3, 1, 0, "FORT", i, "F" + std::to_string(i));
    AliasSearch search(AliasArea(writer));
    Collector collector;
    // The second delivery returns -77, so the lookup ends there and three of the five aliases are
    // not delivered.
    collector.stopAfter = 2;
    collector.stopValue = -77;
    EXPECT_EQ(search.Lookup(3, 1, 0, "FORT", &collector), -77);
    EXPECT_EQ(collector.found.size(), 2u);
}

// Case, accents and skipped bytes order the keys alike, but only the word's
// own bytes are delivered.
TEST_F(DictionaryAliasTest, CollationOrdersButDeliveryIsExact) {
    // The first six spellings collate alike: lower case counts as upper case, C4 as A, and 0x11
    // and the hyphen are skipped. STRASSEN and STRASS are a longer and a shorter neighbour.
    const std::vector<std::string> words = {"STRASSE", "strasse", "Strasse", "STR\xC4SSE", "STRA\x11SSE",
                                            "STRAS-SE", "STRASSEN", "STRASS"};
    // The eight words give 16 records. A node of 64 holds them all, while nodes of 2 or 3 spread
    // keys of equal weight over several nodes, where a search by weight alone cannot tell them
    // apart.
    for (uint32_t nodeSize : {2u, 3u, 64u}) {
        DictionaryWriter writer;
        writer.SetAliasNodeSize(nodeSize);
        for (size_t i = 0; i < words.size(); ++i) {
            // Flags i and i + 100 tell the two aliases of a word apart, so the checks below also
            // fix their order.
            writer.AddAlias(3, 1, 0, words[i], static_cast<uint32_t>(i), "A" + std::to_string(i));
            writer.AddAlias(3, 1, 0, words[i], static_cast<uint32_t>(i + 100), "B" + std::to_string(i));
        }
        AliasSearch search(AliasArea(writer));
        ASSERT_EQ(search.status(), KT_OK);
        for (size_t i = 0; i < words.size(); ++i) {
            const std::vector<Found> found = search.Forms(3, 1, 0, words[i]);
            ASSERT_EQ(found.size(), 2u) << words[i] << " node size " << nodeSize;
            EXPECT_EQ(found[0], (Found{static_cast<uint32_t>(i), "A" + std::to_string(i)}));
            EXPECT_EQ(found[1], (Found{static_cast<uint32_t>(i + 100), "B" + std::to_string(i)}));
        }
        // This spelling collates like six of the stored words but equals none of them byte for
        // byte, so nothing may be delivered.
        EXPECT_TRUE(search.Forms(3, 1, 0, "STRAsSE").empty());
    }
}

// Tries of several levels: every word finds exactly its aliases, words
// between them find none.
TEST_F(DictionaryAliasTest, MultiLevelTriesFindEveryRecord) {
    for (uint32_t nodeSize : {2u, 3u, 7u}) {
        DictionaryWriter writer;
        writer.SetAliasNodeSize(nodeSize);
        std::map<std::string, std::vector<Found>> expected;
        // Words get even numbers, W0 to W598, and one to three aliases in turn. For i = 4 the word
        // is W8 with 1 + 4 % 3 = 2 aliases, F4_0 and F4_1. All words together make 600 records.
        for (int i = 0; i < 300; ++i) {
            const std::string word = "W" + std::to_string(i * 2);
            const int count = 1 + i % 3;
            for (int a = 0; a < count; ++a) {
                const std::string form = "F" + std::to_string(i) + "_" + std::to_string(a);
                writer.AddAlias(3, 1, 0, word, static_cast<uint32_t>(a), form);
                expected[word].push_back({static_cast<uint32_t>(a), form});
            }
        }
        AliasSearch search(AliasArea(writer));
        ASSERT_EQ(search.status(), KT_OK);
        // Without more than two levels the lookups would not pass through an inner node below the
        // root.
        EXPECT_GT(search.state().dwDepth, 2u) << nodeSize;
        EXPECT_LE(search.state().dwLargestNode, nodeSize);
        for (const auto &[word, forms] : expected) EXPECT_EQ(search.Forms(3, 1, 0, word), forms) << word;
        // The odd numbers W1 to W599 were not added, so these lookups end between or beside
        // existing keys and must deliver nothing.
        for (int i = 0; i < 300; ++i) EXPECT_TRUE(search.Forms(3, 1, 0, "W" + std::to_string(i * 2 + 1)).empty());
    }
}

TEST_F(DictionaryAliasTest, AreaOfAnotherFormatIsIgnored) {
    DictionaryWriter writer;
    writer.AddAlias(3, 1, 0, "SAINT", 1, "ST");
    writer.SetAliasFormatWord(2);
    AliasSearch search(AliasArea(writer));
    EXPECT_EQ(search.status(), KT_OK);
    // Another format is not an error: setup returns KT_OK but leaves no levels, and a lookup on
    // such a state returns 0 without a delivery. A null area of size 0 gives the same result.
    EXPECT_EQ(search.state().ptLevels, nullptr);
    EXPECT_TRUE(search.Forms(3, 1, 0, "SAINT").empty());
    AliasIndex none;
    EXPECT_EQ(kt::store::SetupAlias(&none, nullptr, 0), KT_OK);
    // Collect would dereference the null context, so this call depends on the callback not being
    // called.
    EXPECT_EQ(kt::store::LookupAlias(&none, 3, 1, 0, Collect, "SAINT", nullptr), 0);
}

// A damaged trie ends the lookup with -2405; one whose trailer asks for
// more than the area can hold gets no search state at all.
TEST_F(DictionaryAliasTest, DamagedTriesAreRefused) {
    DictionaryWriter writer;
    // Two records to a node spread the eight words over three levels, which the damages below rely
    // on.
    writer.SetAliasNodeSize(2);
    for (int i = 0; i < 8; ++i) writer.AddAlias(3, 1, 0, "W" + std::to_string(i), 1, "X");
    const std::vector<uint8_t> good = AliasArea(writer);
    const size_t trailer = good.size() - 8;
    // The bytes of the records alone: the area without its eight leading bytes and its eight-byte
    // trailer.
    const auto length = static_cast<uint32_t>(good.size() - 16);
    // A length byte of 0xff is used as damage below. It reaches past the records only while they
    // take fewer than 255 bytes.
    ASSERT_LT(length, 255u);
    auto put32 = [](std::vector<uint8_t> &bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    // Trailer values that cannot fit the records. A record without a child takes at least two
    // bytes and one with a child at least six, so 1 + (length - 2) / 6 levels are the most
    // possible, and the table asks for one more. In the last row, length / 2 - 5 records in one
    // node and one on each of nine other levels make length / 2 + 4, more than the length / 2 that
    // fit.
    struct Unusable {
        const char *name;
        uint32_t depth;
        uint32_t largest;
    } unusable[] = {
        {"huge depth", 0xffffffffu, 2},
        {"huge node", 3, 0xffffffffu},
        {"no depth", 0, 2},
        {"no records", 3, 0},
        {"deeper than the area holds", (length - 2) / 6 + 2, 2},
        {"depth and node beyond the records", 10, length / 2 - 5},
    };
    // Setup still returns KT_OK for these; the missing levels show that the area is treated as if
    // it had no aliases.
    for (const Unusable &u : unusable) {
        std::vector<uint8_t> area = good;
        put32(area, trailer, u.depth);
        put32(area, trailer + 4, u.largest);
        AliasSearch search(area);
        EXPECT_EQ(search.status(), KT_OK) << u.name;
        EXPECT_EQ(search.state().ptLevels, nullptr) << u.name;
    }
    // The root's first record has a child; the trie has three levels.
    ASSERT_EQ(good[8 + 1] & 0x40, 0x40);
    ASSERT_EQ(good[trailer], 3);
    // The first byte of a record is its whole length, so adding it to the root's first record
    // gives the second, which is the last one in a node of two.
    const size_t rootLast = 8 + good[8];
    ASSERT_EQ(good[rootLast + 1] & 0x80, 0x80);
    // Each row overwrites a few bytes of the good area. A length of 3 is too short because the
    // record has a child and so a header of six bytes: length, prefix and bits, and the four-byte
    // child offset.
    struct Damage {
        const char *name;
        size_t at;
        std::vector<uint8_t> bytes;
    } damages[] = {
        {"child beyond the area", 8 + 2, {0xff, 0xff, 0, 0}},
        {"record beyond the area", 8, {0xff}},
        {"record shorter than its header", 8, {0x03}},
        {"root without its last-record bit", rootLast + 1, {static_cast<uint8_t>(good[rootLast + 1] & 0x7f)}},
        {"depth below the trie's", trailer, {1, 0, 0, 0}},
        {"node larger than the largest", trailer + 4, {1, 0, 0, 0}},
    };
    // These damages leave a trailer that setup accepts, so the state has levels and it is the
    // lookup that must notice.
    for (const Damage &d : damages) {
        std::vector<uint8_t> area = good;
        std::copy(d.bytes.begin(), d.bytes.end(), area.begin() + d.at);
        AliasSearch search(area);
        ASSERT_EQ(search.status(), KT_OK) << d.name;
        ASSERT_NE(search.state().ptLevels, nullptr) << d.name;
        // Errors are negative, so the minimum over the eight words keeps a failure even if words
        // whose path misses the damage return 0.
        int worst = 0;
        for (int i = 0; i < 8; ++i) {
            Collector collector;
            worst = std::min(worst, search.Lookup(3, 1, 0, "W" + std::to_string(i), &collector));
        }
        EXPECT_EQ(worst, KT_ERR_LL2_BAD_WORD) << d.name;
    }
}

// A record whose prefix and text reach past the level's text buffer.
TEST_F(DictionaryAliasTest, RecordBeyondTheTextBuffer) {
    std::vector<uint8_t> area(8, 0);
    // A length of 255 leaves 253 bytes of text after the two header bytes. With the prefix of 63
    // the key would be 63 + 253 = 316 bytes long. The trailer's one level of one record is
    // plausible, so setup succeeds and the lookup reports the record.
    area.push_back(255);
    area.push_back(0x80 | 63);
    area.insert(area.end(), 253, 'A');
    area.insert(area.end(), {1, 0, 0, 0, 1, 0, 0, 0});
    AliasSearch search(area);
    ASSERT_EQ(search.status(), KT_OK);
    Collector collector;
    EXPECT_EQ(search.Lookup(3, 1, 0, "W", &collector), KT_ERR_LL2_BAD_WORD);
}

// A child offset that leads back to the node itself cannot loop: a lookup
// visits no more records than the area holds.
TEST_F(DictionaryAliasTest, CyclicTrieEnds) {
    std::vector<uint8_t> area(8, 0);
    // The literal is split after \x05 because a hex escape takes in all hex digits that follow; in
    // one piece the zeros of the flags would become part of the escape.
    const std::string text = "030100W\x05"
                              "00000001X";
    for (int r = 0; r < 3; ++r) {
        const bool last = r == 2;
        area.push_back(static_cast<uint8_t>(6 + text.size()));
        area.push_back(static_cast<uint8_t>(0x40 | (last ? 0x80 : 0)));
        area.insert(area.end(), {0, 0, 0, 0});  // child: the node itself
        area.insert(area.end(), text.begin(), text.end());
    }
    // The three records take 3 * (6 + 17) = 69 bytes, and 1 + (69 - 2) / 6 = 12 is the largest
    // depth setup takes for them. A smaller depth would end the descent sooner.
    area.insert(area.end(), {12, 0, 0, 0, 3, 0, 0, 0});  // as deep as the area allows
    AliasSearch search(area);
    ASSERT_EQ(search.status(), KT_OK);
    Collector collector;
    EXPECT_EQ(search.Lookup(3, 1, 0, "W", &collector), KT_ERR_LL2_BAD_WORD);
}

// Nodes shared by many parents (each of three records leading to the same
// next node) would make a search exponential in the depth; a lookup gives up
// once it has visited as many records as the area can hold.
TEST_F(DictionaryAliasTest, SharedNodesCannotMultiplyTheWork) {
    const std::string text = "030100W\x05"
                             "00000001X";
    // Has to stay a constant below 256, since the trailer takes it as a single byte in a braced
    // list.
    const uint32_t levels = 20;
    // A record with a child has six header bytes and 17 of text, so a node takes 3 * 23 = 69
    // bytes. The deepest node is shorter, which moves no offset because it comes last.
    const uint32_t nodeBytes = 3 * (6 + static_cast<uint32_t>(text.size()));
    std::vector<uint8_t> area(8, 0);
    for (uint32_t level = 0; level < levels; ++level) {
        const bool deepest = level + 1 == levels;
        for (int r = 0; r < 3; ++r) {
            area.push_back(static_cast<uint8_t>((deepest ? 2 : 6) + text.size()));
            area.push_back(static_cast<uint8_t>((deepest ? 0 : 0x40) | (r == 2 ? 0x80 : 0)));
            if (!deepest) {
                // Child offsets count from the first record, not from the start of the area:
                // records of level 0 lead to 69, those of level 1 to 138.
                const uint32_t child = (level + 1) * nodeBytes;
                for (int i = 0; i < 4; ++i) area.push_back(static_cast<uint8_t>(child >> (8 * i)));
            }
            area.insert(area.end(), text.begin(), text.end());
        }
    }
    area.insert(area.end(), {levels, 0, 0, 0, 3, 0, 0, 0});
    AliasSearch search(area);
    ASSERT_EQ(search.status(), KT_OK);
    ASSERT_NE(search.state().ptLevels, nullptr);
    Collector collector;
    // Followed in full, the deepest level alone would be 3 to the power of 20 records, about 3.5
    // billion visits.
    EXPECT_EQ(search.Lookup(3, 1, 0, "W", &collector), KT_ERR_LL2_BAD_WORD);
    // A record takes at least two bytes, so half the area size, here 1384 / 2 = 692, bounds the
    // records visited and with them the deliveries.
    EXPECT_LE(collector.found.size(), area.size() / 2);
}

// The walk of a node ends at its first record above the key: a damaged
// child between two records above the key is never looked at.
TEST_F(DictionaryAliasTest, WalkStopsAboveTheKey) {
    const std::string tail = "\x05"
                             "00000001F";
    std::vector<uint8_t> area(8, 0);
    // Appends one record: length, then prefix with the child and last bits, a child offset beyond
    // the area if asked for, and the text. A node is stored highest key first, so the prefix
    // counts bytes shared with the record stored after it: Y and X take 030100 from the W record.
    auto record = [&area](uint8_t prefix, bool child, bool last, const std::string &text) {
        area.push_back(static_cast<uint8_t>((child ? 6 : 2) + text.size()));
        area.push_back(static_cast<uint8_t>(prefix | (child ? 0x40 : 0) | (last ? 0x80 : 0)));
        if (child) area.insert(area.end(), {0xff, 0xff, 0, 0});
        area.insert(area.end(), text.begin(), text.end());
    };
    record(6, false, false, "Y" + tail);                 // 030100Y...
    record(6, true, false, "X" + tail);                  // 030100X..., child beyond the area
    record(0, false, true, "030100W" + tail);            // the key's record
    // Depth two covers the root and the level X's child would be on; three is the number of
    // records in the root.
    area.insert(area.end(), {2, 0, 0, 0, 3, 0, 0, 0});
    AliasSearch search(area);
    ASSERT_EQ(search.status(), KT_OK);
    EXPECT_EQ(search.Forms(3, 1, 0, "W"), (std::vector<Found>{{1, "F"}}));
    Collector collector;
    // Looking up X itself has to go on into the child of X, and there the bad offset shows.
    EXPECT_EQ(search.Lookup(3, 1, 0, "X", &collector), KT_ERR_LL2_BAD_WORD);
}

// The eight characters after the separator are the flags and the rest is the form. They are used
// up even when they are not digits: 0000ABCDFORM gives flags 0 and still the form FORM. In 1f the
// digits keep their high places, which gives 0x1f000000 and an empty form.
TEST_F(DictionaryAliasTest, FlagsReadFromLowerCaseHex) {
    // Upper-case and other characters count 0; a text ending early counts 0
    // for its missing digits.
    struct Case {
        std::string after;
        uint32_t flags;
        std::string form;
    } cases[] = {
        {"0000abcdFORM", 0xabcd, "FORM"}, {"0000ABCDFORM", 0, "FORM"}, {"1f", 0x1f000000, ""}, {"", 0, ""}};
    for (const Case &c : cases) {
        std::vector<uint8_t> area(8, 0);
        const std::string text = "030100W\x05" + c.after;
        area.push_back(static_cast<uint8_t>(2 + text.size()));
        // Last record of its node, no child and no prefix, so the text is the whole key.
        area.push_back(0x80);
        area.insert(area.end(), text.begin(), text.end());
        area.insert(area.end(), {1, 0, 0, 0, 1, 0, 0, 0});
        AliasSearch search(area);
        EXPECT_EQ(search.Forms(3, 1, 0, "W"), (std::vector<Found>{{c.flags, c.form}})) << c.after;
    }
}

class DictionaryAliasMemoryTest : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

TEST_F(DictionaryAliasMemoryTest, RunningOutLeavesNothing) {
    DictionaryWriter writer;
    writer.SetAliasNodeSize(3);
    for (int i = 0; i < 100; ++i) writer.AddAlias(3, 1, 0, "W" + std::to_string(i), 1, "X");
    std::vector<uint8_t> area = AliasArea(writer);
    int failures = 0;
    // Gives setup 32 bytes more on each round until it succeeds, so that each of its allocations
    // gets its turn to fail.
    for (uint64_t room = 0;; room += 32) {
        AliasIndex state;
        const MemUsage before = kt::test::Usage();
        gdwMaxMemBytes = gdwUsedMemBytes + room;
        const StatusCode status = kt::store::SetupAlias(&state, area.data(), area.size());
        // The limit is lifted before anything is checked, so that only SetupAlias runs under it.
        gdwMaxMemBytes = 0xFFFFFFFFu;
        if (status == KT_OK) {
            kt::store::DestroyAlias(&state);
            break;
        }
        ++failures;
        ASSERT_EQ(status, KT_ERR_NO_MEMORY);
        EXPECT_EQ(state.ptLevels, nullptr);
        EXPECT_EQ(kt::test::Usage().qwHeapAllocs, before.qwHeapAllocs);
        // Ends the test if setup keeps failing, since the loop itself has no limit.
        ASSERT_LT(room, 100000u);
    }
    EXPECT_GE(failures, 2);  // the work records, then the pointer pool
}

}  // namespace
