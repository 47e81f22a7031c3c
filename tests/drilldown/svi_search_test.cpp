// Searches of stage-one keys through a reader over index bytes in memory:
// the hand-made index (results, flags, exact keys, the caller's text left
// alone), the limit and maximum, empty texts, structure keys, resumed
// searches, the saturating subtree estimate, equal keys of two indexes
// merged into one result, and keys that an extension index adds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drilldown/svi_seam.h"
#include "kt_sieve.h"
#include "support/kernel_fixture.h"
#include "support/writers/sieve_golden.h"
#include "support/writers/sieve_index_writer.h"

namespace {

using kt::test::DictionaryWriter;
using kt::test::SieveIndexWriter;
using kt::test::SieveKeySpec;
using kt::test::SieveLinkSpec;

// A reader over blocks in memory, closed at the end of its scope.
class SearchSeamReader {
public:
    explicit SearchSeamReader(std::vector<uint8_t> main, std::vector<std::vector<uint8_t>> additional = {},
                              uint32_t firstOwn = 0x100000, int64_t relocation = 0)
        : main_(std::move(main)), additionalBytes_(std::move(additional)) {
        for (const auto &bytes : additionalBytes_) blocks_.push_back({bytes, firstOwn, relocation});
        kt::svi::SeamOpenOptions options;
        options.mainBytes = main_;
        options.additional = blocks_;
        status_ = kt::svi::OpenReaderFromBytes(options, &reader_, &capabilities_);
    }
    ~SearchSeamReader() { kt::svi::CloseReaderFromBytes(&reader_); }
    SieveReader *get() const { return reader_; }
    StatusCode status() const { return status_; }
    uint64_t capabilities() const { return capabilities_; }

private:
    std::vector<uint8_t> main_;
    std::vector<std::vector<uint8_t>> additionalBytes_;
    std::vector<kt::svi::SeamAdditionalBlock> blocks_;
    SieveReader *reader_ = nullptr;
    uint64_t capabilities_ = 0;
    StatusCode status_ = KT_OK;
};

struct SearchOutcome {
    StatusCode status = KT_OK;
    uint64_t count = 0;
    uint64_t total = 0;
    std::vector<std::string> keys;  // every result, "KEY*" when exact
    const SieveResult *results = nullptr;
    uint32_t resultCount = 0;
};

SearchOutcome RunSearch(SieveReader *reader, const char *text, uint32_t maximum, uint32_t restart = 1) {
    SviSearchRequest request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_SVI_SEARCH;
    request.ptReader = reader;
    request.dwRestart = restart;
    request.pszText = text;
    request.dwMaxResults = maximum;
    SearchOutcome outcome;
    outcome.status = KTSVIAccess(&request);
    EXPECT_EQ(request.iStatus, outcome.status);
    outcome.count = request.qwCount;
    outcome.total = request.qwTotal;
    outcome.results = request.ptResults;
    outcome.resultCount = reader->resultCount;
    for (uint32_t i = 0; request.ptResults != nullptr && i < reader->resultCount; ++i) {
        outcome.keys.push_back(std::string(request.ptResults[i].szKey) + (request.ptResults[i].dwExact ? "*" : ""));
    }
    return outcome;
}

// A bitmap of the entries, all marked.
kt::test::SieveBitmapSpec SearchBitmapAll(std::vector<uint32_t> entries) {
    kt::test::SieveBitmapSpec bitmap;
    bitmap.entries = std::move(entries);
    return bitmap;
}

// A key with one link holding one object reference at position.
SieveKeySpec SearchKey(const std::string &text, uint32_t position) {
    SieveLinkSpec link;
    link.street = 0;
    link.refs.push_back({position});
    return SieveKeySpec{text, {link}};
}

// An index over keys in a balanced tree of node capacity F, with one
// street bitmap that every link names.
std::vector<uint8_t> SearchIndexOf(std::vector<SieveKeySpec> keys, uint16_t capacity) {
    SieveIndexWriter writer;
    writer.AddEntry(kt::test::kSieveStreet, {std::string("A ST"), 0x9000});
    writer.AddBitmap(kt::test::kSieveStreet, SearchBitmapAll({0}));
    writer.AddKeys(std::move(keys), capacity);
    return writer.AppendTo(DictionaryWriter());
}

// The extension scheme tables of the hand-made additional index.
kt::test::SieveExtensionSpec SearchExtension(const std::vector<std::pair<uint32_t, uint32_t>> &pairs) {
    kt::test::SieveExtensionSpec extension;
    extension.mainScheme = {{1, 0, 8, 0}, {1, 1, 32, 0}};
    extension.additionalScheme = {{1, 0, 8, 0}};
    extension.nodes = {kt::test::SieveExtPairsFor(pairs)};
    return extension;
}

class SviSearchTest : public kt::test::KernelTest {};

TEST_F(SviSearchTest, HandMadeIndexGivesItsKeysFlagsAndExactMatches) {
    SearchSeamReader reader(kt::test::SieveGoldenMainBlock());
    ASSERT_EQ(reader.status(), KT_OK);
    // Streets and organisations, no PO boxes and no PO box bitmap area.
    EXPECT_EQ(reader.capabilities(), KT_SVI_CAP_POBOXES_IN_STORE);
    struct Case {
        const char *text;
        std::vector<std::string> keys;
        uint64_t total;
    };
    const Case cases[] = {
        {"HI", {"HIGH", "HILL"}, 2},
        {"hill", {"HILL*"}, 1},
        {"H-I", {"HIGH", "HILL"}, 2},
        {"KING", {"KING*"}, 1},
        {"KINGS", {}, 0},
        {"A", {}, 0},
        {"Z", {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The caller's text stays as it was (it may be a constant).
        char text[16];
        std::strcpy(text, c.text);
        const SearchOutcome outcome = RunSearch(reader.get(), text, 50);
        EXPECT_STREQ(text, c.text);
        ASSERT_EQ(outcome.status, KT_OK);
        EXPECT_EQ(outcome.keys, c.keys);
        EXPECT_EQ(outcome.total, c.total);
        EXPECT_EQ(outcome.count, c.keys.size());
    }
    const SearchOutcome hi = RunSearch(reader.get(), "HI", 50);
    ASSERT_EQ(hi.resultCount, 2u);
    EXPECT_EQ(hi.results[0].qwFlags, 0x60u);
    EXPECT_EQ(hi.results[1].qwFlags, 0x20u);
    ASSERT_EQ(hi.results[1].dwRefCount, 1u);
    EXPECT_EQ(hi.results[1].ptRefs[0].qwDataPosition, 0x2000u);
    EXPECT_EQ(hi.results[1].ptRefs[0].qwCount, 2u);
    EXPECT_EQ(hi.results[1].ptRefs[0].qwOffset, 0x30u);
    EXPECT_EQ(hi.results[1].ptRefs[0].qwLength, 0x10u);
    ASSERT_EQ(hi.results[1].dwLinkCount, 1u);
    EXPECT_EQ(hi.results[1].ptLinks[0].dwIndex, 0u);
    EXPECT_EQ(hi.results[1].ptLinks[0].qwStreetBitmap, 4u);
    EXPECT_EQ(hi.results[1].ptLinks[0].qwOrgBitmap, KT_SVI_NONE);
    EXPECT_EQ(hi.results[1].ptLinks[0].qwPoBoxBitmap, KT_SVI_NONE);
    EXPECT_EQ(hi.results[1].ptLinks[0].qwKeyReference, 0x2Bu);
    // KING: references sorted, the direct mark kept.
    const SearchOutcome king = RunSearch(reader.get(), "KING", 50);
    ASSERT_EQ(king.resultCount, 1u);
    EXPECT_EQ(king.results[0].qwFlags, 0x50u);
    ASSERT_EQ(king.results[0].dwRefCount, 2u);
    EXPECT_EQ(king.results[0].ptRefs[0].qwDataPosition, 0x2800u);
    EXPECT_EQ(king.results[0].ptRefs[1].qwDataPosition, 0x80003000u);
}

TEST_F(SviSearchTest, CapabilitiesCoverEveryIndex) {
    auto indexOf = [](uint32_t kind, bool poBoxArea) {
        SieveIndexWriter writer;
        writer.SetPoBoxArea(poBoxArea);
        if (kind != kt::test::kSieveNone) writer.AddEntry(kind, {std::string("A ST"), 0x9000});
        writer.AddKeys({SearchKey("A", 0x100)}, 3);
        writer.SetExtension(SearchExtension({}));
        return writer.AppendTo(DictionaryWriter());
    };
    struct Case {
        uint32_t mainKind, additionalKind;
        bool poBoxArea;
        uint64_t capabilities;
    };
    const Case cases[] = {
        {kt::test::kSieveStreet, kt::test::kSieveNone, false, KT_SVI_CAP_NO_ORGS | KT_SVI_CAP_POBOXES_IN_STORE},
        {kt::test::kSieveStreet, kt::test::kSieveNone, true, KT_SVI_CAP_NO_ORGS | KT_SVI_CAP_NO_POBOXES},
        {kt::test::kSieveOrg, kt::test::kSieveStreet, true, KT_SVI_CAP_NO_POBOXES},
        {kt::test::kSievePoBox, kt::test::kSieveNone, true, KT_SVI_CAP_NO_STREETS | KT_SVI_CAP_NO_ORGS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mainKind << " " << c.additionalKind << " " << c.poBoxArea);
        SearchSeamReader reader(indexOf(c.mainKind, c.poBoxArea), {indexOf(c.additionalKind, false)});
        ASSERT_EQ(reader.status(), KT_OK);
        EXPECT_EQ(reader.capabilities(), c.capabilities);
    }
}

TEST_F(SviSearchTest, LimitOfAThousandAndMaximumZero) {
    // n keys K0000.. below one another; a search of "K" matches them all.
    auto keysOf = [](uint32_t n) {
        std::vector<SieveKeySpec> keys;
        for (uint32_t i = 0; i < n; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "K%04u", i);
            keys.push_back(SearchKey(text, 0x1000 + i));
        }
        keys.push_back(SearchKey("K", 0x900));  // the one exact key
        return keys;
    };
    struct Case {
        uint32_t keys;  // besides the exact one
        uint32_t maximum;
        uint64_t count;
    };
    const Case cases[] = {
        {999, 5000, 1000},  // 1000 matches: all within the limit
        {1000, 5000, 1},    // 1001: past the limit of 1000 though within 5000, only the exact key
        {5, 0, 1},          // maximum 0: only the exact key, all counted
        {5, 6, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys << " keys, maximum " << c.maximum);
        SearchSeamReader reader(SearchIndexOf(keysOf(c.keys), 64));
        ASSERT_EQ(reader.status(), KT_OK);
        const SearchOutcome outcome = RunSearch(reader.get(), "K", c.maximum);
        ASSERT_EQ(outcome.status, KT_OK);
        EXPECT_EQ(outcome.total, c.keys + 1u);
        EXPECT_EQ(outcome.count, c.count);
        EXPECT_EQ(reader.get()->limit, std::min<uint32_t>(c.maximum, 1000));
        ASSERT_FALSE(outcome.keys.empty());
        EXPECT_EQ(outcome.keys.front(), "K*");
    }
}

TEST_F(SviSearchTest, EmptyTextsAndStructureKeys) {
    // Root: "\x01K" (child KA, KB) and L.
    SieveIndexWriter writer;
    writer.AddEntry(kt::test::kSieveStreet, {std::string("A ST"), 0x9000});
    writer.AddBitmap(kt::test::kSieveStreet, SearchBitmapAll({0}));
    SieveKeySpec structure = SearchKey("\x01K", 0x100);
    structure.child = 1;
    writer.AddNode({structure, SearchKey("L", 0x300)});
    writer.AddNode({SearchKey("KA", 0x200), SearchKey("KB", 0x210)});
    SearchSeamReader reader(writer.AppendTo(DictionaryWriter()));
    ASSERT_EQ(reader.status(), KT_OK);
    struct Case {
        const char *text;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"", {"KA", "KB", "L"}},
        {"K", {"KA", "KB"}},
        {"KB", {"KB*"}},
        {"\x01", {"KA", "KB", "L"}},  // the byte has no class: an empty text
        {"L", {"L*"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const SearchOutcome outcome = RunSearch(reader.get(), c.text, 50);
        ASSERT_EQ(outcome.status, KT_OK);
        EXPECT_EQ(outcome.keys, c.keys);
        EXPECT_EQ(outcome.total, c.keys.size());
    }
}

TEST_F(SviSearchTest, ResumedSearchFindsWhatARestartFinds) {
    std::vector<SieveKeySpec> keys;
    for (const char *text : {"HA", "HAB", "HAC", "HAD", "HB", "HBA", "HBB", "HC", "HCA", "HCB", "HCC", "HCD", "HD",
                             "I", "IA", "IB", "J", "JA", "JAA", "JAB", "JB"}) {
        keys.push_back(SearchKey(text, 0x1000 + static_cast<uint32_t>(keys.size())));
    }
    SearchSeamReader resumed(SearchIndexOf(keys, 3));
    SearchSeamReader fresh(SearchIndexOf(keys, 3));
    ASSERT_EQ(resumed.status(), KT_OK);
    ASSERT_EQ(resumed.get()->main.header.depth, 3u);
    const std::vector<std::vector<const char *>> typings = {
        {"H", "HC", "HCD"}, {"J", "JA", "JAB"}, {"", "I", "IB"}, {"HA", "HAX", "HAXY"}, {"X", "XY"}};
    for (const auto &typing : typings) {
        bool first = true;
        for (const char *text : typing) {
            SCOPED_TRACE(text);
            const SearchOutcome extended = RunSearch(resumed.get(), text, 50, first ? 1 : 0);
            const SearchOutcome restarted = RunSearch(fresh.get(), text, 50, 1);
            ASSERT_EQ(extended.status, KT_OK);
            EXPECT_EQ(extended.keys, restarted.keys);
            EXPECT_EQ(extended.total, restarted.total);
            first = false;
        }
    }
}

TEST_F(SviSearchTest, SubtreeEstimateSaturates) {
    // The header claims F 65535 and D 64: the estimate below the root
    // (65535 + 65535^2 + ... ) passes 64 bits.
    SieveIndexWriter writer;
    SieveKeySpec parent = SearchKey("AA", 0x100);
    parent.child = 1;
    writer.AddNode({parent, SearchKey("AB", 0x200)});
    writer.AddNode({SearchKey("AAA", 0x300)});
    writer.SetNodeCapacity(65535);
    writer.SetDepth(64);
    SearchSeamReader reader(writer.AppendTo(DictionaryWriter()));
    ASSERT_EQ(reader.status(), KT_OK);
    const SearchOutcome estimated = RunSearch(reader.get(), "A", 10);
    ASSERT_EQ(estimated.status, KT_OK);
    EXPECT_EQ(estimated.total, UINT64_MAX);
    EXPECT_EQ(estimated.count, 0u);
    // With room for the subtree it is walked instead.
    const SearchOutcome walked = RunSearch(reader.get(), "AA", 10);
    ASSERT_EQ(walked.status, KT_OK);
    EXPECT_EQ(walked.keys, (std::vector<std::string>{"AA*", "AAA"}));
    EXPECT_EQ(walked.total, 2u);
}

TEST_F(SviSearchTest, EqualKeysOfTwoIndexesMergeAndExtensionKeysFollowTheirKey) {
    // Main: HIGH (object 0x1000) and KING (0x3000). Additional: HIGH with
    // the same object and link number, and a structure key that the
    // extension index gives for the main KING.
    SieveIndexWriter main;
    main.AddEntry(kt::test::kSieveStreet, {std::string("A ST"), 0x9000});
    main.AddBitmap(kt::test::kSieveStreet, SearchBitmapAll({0}));
    main.AddKeys({SearchKey("HIGH", 0x1000), SearchKey("KING", 0x3000)}, 3);
    std::vector<uint8_t> mainBytes = main.AppendTo(DictionaryWriter());
    const uint32_t kingRef = main.LastLayout().linkRefs.at("KING");

    SieveIndexWriter additional;
    additional.AddEntry(kt::test::kSieveStreet, {std::string("MEWS LN"), 0x100010});
    additional.AddBitmap(kt::test::kSieveStreet, SearchBitmapAll({0}));
    // The structure key sorts first both by bytes and by character class.
    SieveKeySpec arms = SearchKey("\x01A", 0x100020);
    arms.links[0].street = kt::test::kSieveNone;
    additional.AddKeys({SearchKey("HIGH", 0x1000), arms}, 3);
    additional.SetExtension(SearchExtension({}));
    (void)additional.AppendTo(DictionaryWriter());
    const uint32_t armsRef = additional.LastLayout().linkRefs.at("\x01A");
    additional.SetExtension(SearchExtension({{kingRef, armsRef}}));
    std::vector<uint8_t> additionalBytes = additional.AppendTo(DictionaryWriter());

    SearchSeamReader reader(mainBytes, {additionalBytes});
    ASSERT_EQ(reader.status(), KT_OK);
    const SearchOutcome high = RunSearch(reader.get(), "HIGH", 50);
    ASSERT_EQ(high.status, KT_OK);
    EXPECT_EQ(high.keys, (std::vector<std::string>{"HIGH*"}));
    EXPECT_EQ(high.total, 1u);
    ASSERT_EQ(high.results[0].dwLinkCount, 2u);
    EXPECT_EQ(high.results[0].ptLinks[0].dwIndex, 0u);
    EXPECT_EQ(high.results[0].ptLinks[1].dwIndex, 1u);

    const SearchOutcome king = RunSearch(reader.get(), "KING", 50);
    ASSERT_EQ(king.status, KT_OK);
    EXPECT_EQ(king.keys, (std::vector<std::string>{"KING*", "KING*"}));
    EXPECT_EQ(king.total, 2u);
    ASSERT_EQ(king.resultCount, 2u);
    EXPECT_EQ(king.results[1].ptLinks[0].dwIndex, 1u);
    EXPECT_EQ(king.results[1].ptLinks[0].qwKeyReference, armsRef);
    ASSERT_EQ(king.results[1].dwRefCount, 1u);
    EXPECT_EQ(king.results[1].ptRefs[0].qwDataPosition, 0x100020u);
    EXPECT_EQ(king.results[1].qwFlags, 0x70u);
}

TEST_F(SviSearchTest, AdditionalIndexPositionsAreRelocated) {
    // The additional set's own objects (from 0x100000) move by 0x40; a
    // main-tree object below it stays.
    SieveIndexWriter main;
    main.AddKeys({SearchKey("HIGH", 0x1000)}, 3);
    SieveIndexWriter additional;
    SieveKeySpec mews = SearchKey("MEWS", 0x500);
    mews.links[0].refs.push_back({0x100010 | kt::test::kSieveDirectMark, 3, 0x200, 0x20});
    additional.AddKeys({mews}, 3);
    SearchSeamReader reader(main.AppendTo(DictionaryWriter()), {additional.AppendTo(DictionaryWriter())}, 0x100000,
                            0x40);
    ASSERT_EQ(reader.status(), KT_OK);
    const SearchOutcome outcome = RunSearch(reader.get(), "MEWS", 50);
    ASSERT_EQ(outcome.status, KT_OK);
    ASSERT_EQ(outcome.resultCount, 1u);
    ASSERT_EQ(outcome.results[0].dwRefCount, 2u);
    EXPECT_EQ(outcome.results[0].ptRefs[0].qwDataPosition, 0x500u);
    EXPECT_EQ(outcome.results[0].ptRefs[1].qwDataPosition, 0x100050u | KT_SVI_DIRECT_MARK);
    EXPECT_EQ(outcome.results[0].ptRefs[1].qwOffset, 0x240u);
    EXPECT_EQ(outcome.results[0].ptLinks[0].dwIndex, 1u);
}

TEST_F(SviSearchTest, DamagedKeyTreesAreRefused) {
    // A child offset that points back at the root, and a tree deeper than
    // its header says.
    SieveIndexWriter writer;
    SieveKeySpec parent = SearchKey("AA", 0x100);
    parent.child = 0;
    writer.AddNode({parent, SearchKey("AB", 0x200)});
    writer.SetDepth(2);
    SearchSeamReader loop(writer.AppendTo(DictionaryWriter()));
    ASSERT_EQ(loop.status(), KT_OK);
    EXPECT_EQ(RunSearch(loop.get(), "A", 50).status, KT_ERR_READ_SEEK);
    EXPECT_EQ(loop.get()->resultCount, 0u);
}

}  // namespace
