// The drill-down glue's rework of search results, run on a real reader's
// results over a small data set on disk: the ZIP+4 split, display texts
// built from the records' tag forms and parts, place (or street) names
// appended from the level-text slots, folding of results that name the same
// records, and the +4 results below a ZIP code.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "drilldown/sig_glue.h"
#include "drilldown/sig_search_post.h"
#include "kt_sieve.h"
#include "kt_sieve_glue.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/datasets/sieve_dataset.h"
#include "support/datasets/sig_post_datasets.h"
#include "support/temp_dir.h"

namespace {

using kt::test::SieveDataSet;
using kt::test::SieveDictionaryPlace;
using kt::test::PostTown;
using kt::test::WritePostTown;

// Runs the rework directly on what KTSVIAccess returns, with no server or connection. glue_
// carries just what the functions are given here: a reader and store borrowed from host_, the
// database name and, in one test, the no-show levels. Each test searches first and then passes the
// same request to TidyReturn or CheckEncapsulation, which change its results or counts in place.
class SigSearchPostTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        town_ = WritePostTown(set_);
        host_ = std::make_unique<kt::test::SieveHost>(set_, SieveDictionaryPlace::kFile);
        ASSERT_TRUE(host_->Ok()) << host_->StoreStatus() << " " << host_->ReaderStatus();
        glue_.reader = host_->Reader();
        glue_.store = host_->Store();
        // GBR is the default, so a test that needs the USA or SGP handling has to switch the
        // database itself.
        Database("GBR");
    }
    // The host goes before the kernel is shut down. Left to the destructor of host_, the reader
    // and store would be released after KernelTest::TearDown.
    void TearDown() override {
        host_.reset();
        KernelTest::TearDown();
    }
    // strncpy fills the rest of the copied range with zeros, so a new name leaves nothing of a
    // longer earlier one. The last byte of the field is not written.
    void Database(const char *name) { std::strncpy(glue_.database, name, sizeof glue_.database - 1); }

    // The returned request keeps pointing into text_, so a second call changes the text an earlier
    // request refers to. A failed search is only recorded, not fatal, since the function must
    // return a value; callers therefore assert qwCount before they read ptResults.
    SviSearchRequest Search(const char *text, uint32_t maximum = 20) {
        text_ = text;
        SviSearchRequest request{};
        request.qwSize = sizeof request;
        request.dwFunction = KT_SVI_SEARCH;
        request.ptReader = host_->Reader();
        request.dwRestart = 1;
        request.pszText = text_.c_str();
        request.dwMaxResults = maximum;
        EXPECT_EQ(KTSVIAccess(&request), KT_OK) << text;
        return request;
    }

    // Declared before set_, which is initialised from its path. Members are destroyed in reverse
    // order, so the directory also outlives the data set.
    kt::test::TempDir dir_;
    SieveDataSet set_{dir_.path()};
    PostTown town_;
    std::unique_ptr<kt::test::SieveHost> host_;
    kt::sig::SieveGlueInstance glue_;
    std::string text_;
};

// Frees +4 results at the end of a test, also when an assertion stops it.
struct PostPlusFours {
    // Pointer and count are copies, so the guard has to be created after CheckEncapsulation has
    // filled them in.
    SieveResult *results;
    uint32_t count;
    ~PostPlusFours() { kt::sig::ClearPlusFours(results, count); }
};

// A set drops order and duplicates, so the tests compare which records are referenced; where the
// number of references matters, they check dwRefCount as well.
std::set<uint64_t> PostRefPositions(const SieveResult &result) {
    std::set<uint64_t> positions;
    for (uint32_t i = 0; i < result.dwRefCount; ++i) positions.insert(result.ptRefs[i].qwDataPosition);
    return positions;
}

TEST(SigZipSplitTest, CutsOnlyUsaZipPlusFourCodes) {
    struct Case {
        const char *database;
        const char *text;
        bool split;
        const char *searched;
        const char *tail;
    };
    // With a hyphen, a shorter tail is enough: 12345-67N gives 67N. Without one, the splitting
    // rows have nine characters, and 123456D stays whole. D and N may stand in the tail but not as
    // the separator, five characters after the hyphen are too many, and the country matches in
    // either case.
    const Case cases[] = {
        {"USA", "123456789", true, "12345", "6789"},
        {"usa", "12345-6789", true, "12345", "6789"},
        {"USA", "12345-67N", true, "12345", "67N"},
        {"USA", "1234567D9", true, "12345", "67D9"},
        {"USA", "1234", false, "1234", ""},
        {"USA", "12345", false, "12345", ""},
        {"USA", "12345-67890", false, "12345-67890", ""},
        {"USA", "12345N6789", false, "12345N6789", ""},
        {"USA", "123456D", false, "123456D", ""},
        {"USA", "1234A6789", false, "1234A6789", ""},
        {"GBR", "123456789", false, "123456789", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.database) + " " + c.text);
        char text[32];
        // The split shortens the text in place, so each case works on a writable copy.
        std::strcpy(text, c.text);
        char tail[5] = {};
        EXPECT_EQ(kt::sig::SplitZipPlusFour(c.database, text, tail), c.split);
        EXPECT_STREQ(text, c.searched);
        EXPECT_STREQ(tail, c.tail);
    }
}

// The reference's word packs object code, level, tag number and match number into one byte each,
// from the top. KT_OBJ_STREET << 24 | 1 is thus a street at level 0, tag 0, match number 1; a
// match on the primary text has match number 0.
TEST_F(SigSearchPostTest, KeysTakeTheFormTheyWereStoredUnder) {
    struct Case {
        const char *text;
        const char *key;
        uint64_t flags;
        uint32_t word;  // object code, level, tag number, match number
    };
    const Case cases[] = {
        // second form of a street: the key keeps its text
        {"HIGH", "HIGH", KT_SIG_RESULT_ALT_FORM, KT_OBJ_STREET << 24 | 1},
        // second part of a form: the form's first part
        {"WAY", "KINGS", 0, KT_OBJ_STREET << 24 | 1},
        // second form of a postcode, every reference so: both flags, the place appended
        {"WEST", "WEST, SPRINGFIELD", KT_SIG_RESULT_ALT_FORM | KT_SIG_RESULT_POSTCODE_ALT, KT_OBJ_POSTCODE << 24 | 1},
        // the primary text
        {"2388", "23880, SPRINGFIELD", 0, KT_OBJ_POSTCODE << 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        SviSearchRequest search = Search(c.text);
        ASSERT_EQ(search.qwCount, 1u);
        ASSERT_EQ(kt::sig::TidyReturn(glue_, search), KT_OK);
        const SieveResult &result = search.ptResults[0];
        EXPECT_STREQ(result.szKey, c.key);
        // The mask leaves out any other flag the result may carry; these two are what the case is
        // about.
        EXPECT_EQ(result.qwFlags & (KT_SIG_RESULT_ALT_FORM | KT_SIG_RESULT_POSTCODE_ALT), c.flags);
        ASSERT_EQ(result.dwRefCount, 1u);
        EXPECT_EQ(result.ptRefs[0].qwValue, c.word);
    }
}

TEST_F(SigSearchPostTest, PostcodeKeysShowTheirPlaceOrStreet) {
    struct Case {
        const char *database;
        std::vector<uint16_t> noShow;
        const char *text;
        const char *key;
        // Position of the record whose name was appended, or 0 when the key stays bare.
        uint64_t address;
    };
    // Hiding level 0 takes the place name away under GBR, and the further levels 10 and 300 change
    // nothing about that. Under SGP the street is appended instead, and the same no-show level
    // does not hide it.
    const Case cases[] = {
        {"GBR", {}, "12345", "12345, SPRINGFIELD", town_.place},
        {"GBR", {0}, "12345", "12345", 0},
        {"GBR", {0, 10, 300}, "23880", "23880", 0},
        {"SGP", {}, "23880", "23880, ORCHARD", town_.orchard},
        {"SGP", {0}, "23880", "23880, ORCHARD", town_.orchard},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.database) + " " + c.text + " no-show " + std::to_string(c.noShow.size()));
        Database(c.database);
        glue_.noShowLevels.assign(c.noShow.begin(), c.noShow.end());
        // Searched anew for each case, because TidyReturn rewrites the keys in place and a reused
        // result would already carry the appended name.
        SviSearchRequest search = Search(c.text);
        ASSERT_EQ(search.qwCount, 1u);
        ASSERT_EQ(kt::sig::TidyReturn(glue_, search), KT_OK);
        EXPECT_STREQ(search.ptResults[0].szKey, c.key);
        EXPECT_EQ(search.ptResults[0].qwDataPosition, c.address);
    }
}

TEST_F(SigSearchPostTest, ResultWhoseReferencesAnotherHoldsIsFoldedIntoIt) {
    SviSearchRequest search = Search("ELM");
    ASSERT_EQ(search.qwCount, 2u);
    ASSERT_EQ(search.qwTotal, 2u);
    ASSERT_EQ(kt::sig::TidyReturn(glue_, search), KT_OK);
    // Folding lowers both the count and the total, from 2 to 1, so the total does not go on
    // counting a result that no longer exists.
    EXPECT_EQ(search.qwCount, 1u);
    EXPECT_EQ(search.qwTotal, 1u);
    const SieveResult &result = search.ptResults[0];
    EXPECT_EQ(PostRefPositions(result), (std::set<uint64_t>{town_.main, town_.kings, town_.orchard}));
    EXPECT_EQ(result.dwLinkCount, 2u);
}

// The split leaves 12345 to search and 015 as the tail. Three digits name no single code: they
// cover 0150 to 0159, which lies inside 0100 ... 0199 and equals 0150 ... 0159, so both results
// keep their range text.
TEST_F(SigSearchPostTest, PlusFourRangesBelowTheZipCode) {
    Database("USA");
    char text[16] = "12345-015";
    char tail[5] = {};
    ASSERT_TRUE(kt::sig::SplitZipPlusFour(glue_.database, text, tail));
    SviSearchRequest search = Search(text);
    ASSERT_EQ(search.qwCount, 1u);
    SieveResult *results = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(kt::sig::CheckEncapsulation(glue_, search, tail, &results, &count), KT_OK);
    PostPlusFours owned{results, count};
    ASSERT_EQ(count, 2u);
    const uint64_t rangeFlags = KT_SIG_RESULT_PLUS_FOUR | KT_SIG_RESULT_NUMBER_RANGE | KT_SIG_RESULT_RANGE_TEXT;
    EXPECT_STREQ(results[0].szKey, "12345-0100 ... 0199, SPRINGFIELD");
    EXPECT_STREQ(results[1].szKey, "12345-0150 ... 0159, SPRINGFIELD");
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(results[i].qwFlags, rangeFlags);
        EXPECT_EQ(results[i].qwDataPosition, town_.place);
        ASSERT_EQ(results[i].dwRefCount, 1u);
        // No single member was matched, so the reference has no text. With the full tail 0150 in
        // the next test it does.
        EXPECT_EQ(results[i].ptRefs[0].pszText, nullptr);
    }
    EXPECT_EQ(results[0].ptRefs[0].qwDataPosition, town_.wide);
    EXPECT_EQ(results[1].ptRefs[0].qwDataPosition, town_.narrow);
}

// Both ranges hold 0150: the scan names the member, the two results get the
// same text and merge into one with both references and their texts.
TEST_F(SigSearchPostTest, RangesMatchingOneMemberMerge) {
    Database("USA");
    SviSearchRequest search = Search("12345");
    SieveResult *results = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(kt::sig::CheckEncapsulation(glue_, search, "0150", &results, &count), KT_OK);
    PostPlusFours owned{results, count};
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(results[0].szKey, "12345-0150, SPRINGFIELD");
    // Once a member is named, the range flags are gone and the plus-four flag alone remains.
    EXPECT_EQ(results[0].qwFlags, KT_SIG_RESULT_PLUS_FOUR);
    EXPECT_EQ(PostRefPositions(results[0]), (std::set<uint64_t>{town_.wide, town_.narrow}));
    ASSERT_EQ(results[0].dwRefCount, 2u);
    for (uint32_t i = 0; i < 2; ++i) EXPECT_STREQ(results[0].ptRefs[i].pszText, "0150");
}

// 6789 is found as a record of its own and not within a range, so the reference leads to that
// record and no range flag is set.
TEST_F(SigSearchPostTest, PlusFourCodeOfItsOwn) {
    Database("USA");
    SviSearchRequest search = Search("12345");
    SieveResult *results = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(kt::sig::CheckEncapsulation(glue_, search, "6789", &results, &count), KT_OK);
    PostPlusFours owned{results, count};
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(results[0].szKey, "12345-6789, SPRINGFIELD");
    EXPECT_EQ(results[0].qwFlags, KT_SIG_RESULT_PLUS_FOUR);
    EXPECT_EQ(results[0].ptRefs[0].qwDataPosition, town_.plus);
}

// The limit is the search's own dwMaxResults, here 1, against two matching ranges. No results are
// handed out, so there is nothing to free; the request's count drops to 0 and its total tells how
// many there were.
TEST_F(SigSearchPostTest, MoreRangesThanTheMaximumGiveOnlyTheirNumber) {
    Database("USA");
    SviSearchRequest search = Search("12345", 1);
    SieveResult *results = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(kt::sig::CheckEncapsulation(glue_, search, "015", &results, &count), KT_OK);
    EXPECT_EQ(results, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(search.qwCount, 0u);
    EXPECT_EQ(search.qwTotal, 2u);
}

// Level-text slots on hand-built records: a conflicting level stops the
// names below it, level numbers past the slots are ignored, and the key
// never grows past its 159 characters.
TEST_F(SigSearchPostTest, LevelSlotsOnHandBuiltRecords) {
    const std::string longName(200, 'L');
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, std::string>> places;  // level, name (one object each)
        const char *key;
        std::string shown;
        uint64_t address;
    };
    // Names are appended from the deepest level upwards, and the address is that of the deepest
    // usable level: TOWN at 200 in the first case. Two different names at level 1 drop that level,
    // leaving COUNTY at 100. A name already in the key is not repeated but still gives its
    // address. In the last case "AB1, " takes 5 characters, which leaves 154 of the 159 for the
    // name.
    const Case cases[] = {
        {"two levels", {{0, "COUNTY"}, {1, "TOWN"}}, "AB1", "AB1, TOWN, COUNTY", 200},
        {"conflict above", {{0, "COUNTY"}, {1, "TOWN"}, {1, "OTHER"}}, "AB1", "AB1, COUNTY", 100},
        {"level past the slots", {{0, "COUNTY"}, {12, "FAR"}}, "AB1", "AB1, COUNTY", 100},
        {"already in the key", {{0, "TOWN"}}, "TOWN", "TOWN", 100},
        {"cut at the key size", {{0, longName}}, "AB1", "AB1, " + longName.substr(0, 154), 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::LLDBuilder builder;
        // The postcode object is not of the type Collect is asked for, so its own text must not
        // turn up among the names.
        builder.Object(KT_OBJ_POSTCODE).Level(0, 300).Tag(0, "AB1");
        // Places get the positions 100, 200, 300 in the order listed, which is where the expected
        // addresses come from.
        uint64_t position = 100;
        for (const auto &[level, name] : c.places) {
            builder.NewObject(KT_OBJ_PLACE).Level(level, position).Tag(0, name);
            position += 100;
        }
        kt::test::LLDPtr lld = builder.Build();
        kt::sig::SigLevelSlots slots;
        slots.Clear(nullptr);
        slots.Collect(lld.get(), KT_OBJ_PLACE);
        char key[KT_SVI_KEY_SIZE];
        std::strcpy(key, c.key);
        uint64_t address = 0;
        slots.AppendTo(key, &address);
        EXPECT_EQ(std::string(key), c.shown);
        EXPECT_EQ(address, c.address);
    }
}

// Results whose keys begin with the search text come first, the rest in key
// order. Within a start-up of the library: the ordering's lists take their
// memory from the kernel's allocator.
class SigOrderTest : public kt::test::KernelTest {};

TEST_F(SigOrderTest, KeysBeginningWithTheTextComeFirst) {
    const char *keys[] = {"KINGS", "WAYSIDE", "ABBEY", "WAY"};
    // Zeroed results hold no references. That they share this emptiness must not fold them into
    // one another: the count is still 4 afterwards.
    SieveResult results[4] = {};
    for (int i = 0; i < 4; ++i) std::strcpy(results[i].szKey, keys[i]);
    // The total is larger than the count, as when a search finds more than it returns. With
    // nothing folded, both must come back unchanged.
    uint64_t count = 4, total = 9;
    ASSERT_EQ(kt::sig::SigOrderAndFold(results, &count, &total, "WAY"), KT_OK);
    std::vector<std::string> order;
    for (const SieveResult &result : results) order.push_back(result.szKey);
    EXPECT_EQ(order, (std::vector<std::string>{"WAY", "WAYSIDE", "ABBEY", "KINGS"}));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(total, 9u);
}

}  // namespace
