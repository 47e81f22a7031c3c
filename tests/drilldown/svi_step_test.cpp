// Steps from a search result into the street, organisation and PO box
// entries below it (KTSVIAccess code 3), over the hand-made index in memory
// with a tree of the test's own for the ancestry test, over writer-made
// indexes, and through a real store: entries with their keys, kinds, marks
// and tied positions, the text's run of entries (exact ones beyond the
// maximum, narrowing without restart, keyless entries), step indexes outside
// the results, index -2, PO boxes counted from the references, word-by-word
// retries, extra probes and the split of a street-or-organisation step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "drilldown/svi_seam.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_sieve.h"
#include "support/kernel_fixture.h"
#include "support/log_capture.h"
#include "support/memory_fixture.h"
#include "support/datasets/sieve_dataset.h"
#include "support/writers/sieve_golden.h"
#include "support/writers/sieve_index_writer.h"
#include "support/temp_dir.h"

namespace {

using kt::test::DictionaryWriter;
using kt::test::SieveIndexWriter;

// Ancestry of the test's own: pairs (ancestor, descendant); records every
// pair of positions it is asked about.
struct StepTestTree {
    std::vector<std::pair<uint64_t, uint64_t>> below;
    std::vector<std::pair<uint64_t, uint64_t>> asked;

    bool Below(uint64_t ancestor, uint64_t position) const {
        return std::find(below.begin(), below.end(), std::make_pair(ancestor, position)) != below.end();
    }
};

StatusCode StepTestAncestry(void *context, uint64_t *positions, uint32_t *count) {
    auto *tree = static_cast<StepTestTree *>(context);
    if (*count == 2) tree->asked.emplace_back(positions[0], positions[1]);
    std::vector<uint64_t> kept;
    for (uint32_t i = 0; i < *count; ++i) {
        bool subordinate = false;
        for (uint32_t j = 0; j < *count; ++j) subordinate |= j != i && tree->Below(positions[j], positions[i]);
        if (!subordinate) kept.push_back(positions[i]);
    }
    std::copy(kept.begin(), kept.end(), positions);
    *count = static_cast<uint32_t>(kept.size());
    return KT_OK;
}

// A seam reader over one main block; tree null: every pair is tied.
class StepSeamReader {
public:
    explicit StepSeamReader(std::vector<uint8_t> main, StepTestTree *tree = nullptr) : main_(std::move(main)) {
        kt::svi::SeamOpenOptions options;
        options.mainBytes = main_;
        if (tree != nullptr) {
            options.ancestry = StepTestAncestry;
            options.ancestryContext = tree;
        }
        status_ = kt::svi::OpenReaderFromBytes(options, &reader_);
    }
    ~StepSeamReader() { kt::svi::CloseReaderFromBytes(&reader_); }
    SieveReader *get() const { return reader_; }
    StatusCode status() const { return status_; }

private:
    std::vector<uint8_t> main_;
    SieveReader *reader_ = nullptr;
    StatusCode status_ = KT_OK;
};

// Search (code 2) with maximum 50; the keys of the results in order.
std::vector<std::string> StepSearch(SieveReader *reader, const char *text) {
    SviSearchRequest request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_SVI_SEARCH;
    request.ptReader = reader;
    request.dwRestart = 1;
    request.pszText = text;
    request.dwMaxResults = 50;
    EXPECT_EQ(KTSVIAccess(&request), KT_OK);
    std::vector<std::string> keys;
    for (uint32_t i = 0; request.ptResults != nullptr && i < reader->resultCount; ++i) {
        keys.emplace_back(request.ptResults[i].szKey);
    }
    return keys;
}

struct StepCall {
    int64_t index = 0;
    uint64_t flags = KT_SVI_KIND_STREET;
    const char *text = "";
    uint32_t maximum = 50;
    uint64_t options = 0;
    uint32_t restart = 1;
    uint64_t split = 0;
};

struct StepOutcome {
    StatusCode status = KT_OK;
    uint64_t count = 0, total = 0;
    uint32_t consumed = 0;
    uint64_t flags = 0, options = 0;
    const char *text = nullptr;
    std::vector<std::string> rows;  // "KEY@position/kind flags/mark", hex
    const SieveResult *selected = nullptr;
};

StepOutcome RunStepCode(SieveReader *reader, const StepCall &call) {
    SviStepRequest request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_SVI_STEP;
    request.ptReader = reader;
    request.dwRestart = call.restart;
    request.iIndex = call.index;
    request.pszText = call.text;
    request.dwMaxResults = call.maximum;
    request.qwSplitLimit = call.split;
    request.qwStepFlags = call.flags;
    request.qwOptions = call.options;
    StepOutcome outcome;
    outcome.status = KTSVIAccess(&request);
    EXPECT_EQ(request.iStatus, outcome.status);
    outcome.count = request.qwCount;
    outcome.total = request.qwTotal;
    outcome.consumed = request.dwConsumed;
    outcome.flags = request.qwStepFlags;
    outcome.options = request.qwOptions;
    outcome.text = request.pszText;
    outcome.selected = request.ptSelected;
    for (uint32_t i = 0; request.ptStepResults != nullptr && i < reader->stepCount; ++i) {
        const SieveStepResult &row = request.ptStepResults[i];
        char line[256];
        std::snprintf(line, sizeof line, "%s@%llx/%llx/%u", row.szKey, static_cast<unsigned long long>(row.qwDataPosition),
                      static_cast<unsigned long long>(row.qwKindFlags), row.dwMark);
        outcome.rows.emplace_back(line);
    }
    return outcome;
}

// The hand-made index's objects as a tree: HIGH (0x1000) holds ABBEY RD and
// BRIDGE ST, HILL (0x2000) BANK ST and the keyless street, KING (0x2800)
// the premise 0x3000 and POST OFFICE.
StepTestTree GoldenStepTree() {
    StepTestTree tree;
    tree.below = {{0x1000, 0x5000}, {0x1000, 0x5200}, {0x2000, 0x5100},
                  {0x2000, 0x5300}, {0x2800, 0x3000}, {0x2800, 0x6000}};
    return tree;
}

class SviStepTest : public kt::test::KernelTest {};

TEST_F(SviStepTest, HandMadeIndexListsTheEntriesBelowEachResult) {
    StepTestTree tree = GoldenStepTree();
    StepSeamReader reader(kt::test::SieveGoldenMainBlock(), &tree);
    ASSERT_EQ(reader.status(), KT_OK);
    ASSERT_EQ(StepSearch(reader.get(), ""), (std::vector<std::string>{"HIGH", "HILL", "KING"}));
    constexpr uint64_t kOrg = KT_SVI_KIND_ORG, kBoth = KT_SVI_KIND_STREET_OR_ORG, kPoBox = KT_SVI_KIND_POBOX;
    struct Case {
        StepCall call;
        StatusCode status;
        uint64_t total, count;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {{0, 0, ""}, KT_OK, 2, 2, {"ABBEY RD@5000/1/1", "BRIDGE ST@5200/1/1"}},
        {{0, 0, "B"}, KT_OK, 1, 1, {"BRIDGE ST@5200/1/1"}},
        {{0, 0, "bridge-st"}, KT_OK, 1, 1, {"BRIDGE ST@5200/1/1"}},
        {{0, 0, "BA"}, KT_OK, 0, 0, {}},
        {{0, 0, "C"}, KT_OK, 0, 0, {}},
        // HILL: the keyless entry matches only an empty text, as an exact
        // entry (listed first); marked alone.
        {{1, 0, ""}, KT_OK, 2, 2, {"@5300/400001/1", "BANK ST@5100/1/0"}},
        {{1, 0, "BANK"}, KT_OK, 1, 1, {"BANK ST@5100/1/0"}},
        {{1, 0, "Z"}, KT_OK, 0, 0, {}},
        // Maximum 0: only exact entries (here the keyless one) are listed;
        // the count shows the marked ones.
        {{1, 0, "", 0}, KT_OK, 2, 1, {"@5300/400001/1"}},
        // KING has no street bitmap.
        {{2, 0, ""}, KT_ERR_SIEVE_NO_BITMAP, 0, 0, {}},
        // An empty text also lists the premise that carries the direct mark,
        // tied to KING (not to itself).
        {{2, kOrg, ""}, KT_OK, 2, 2, {"@3000/2/0", "POST OFFICE@6000/2/1"}},
        {{2, kBoth, ""}, KT_OK, 2, 2, {"@3000/3/0", "POST OFFICE@6000/2/1"}},
        {{2, kOrg, "POST"}, KT_OK, 1, 1, {"POST OFFICE@6000/2/1"}},
        // No PO box bitmap area: the total is the references' PO box count.
        {{1, kPoBox, ""}, KT_OK, 2, 0, {}},
        {{2, kPoBox, ""}, KT_OK, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.call.index << " kind " << c.call.flags << " text '"
                                        << c.call.text << "' maximum " << c.call.maximum);
        const StepOutcome outcome = RunStepCode(reader.get(), c.call);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.total, c.total);
        EXPECT_EQ(outcome.count, c.count);
        EXPECT_EQ(outcome.rows, c.rows);
        EXPECT_EQ(outcome.selected, c.rows.empty() ? nullptr : &reader.get()->results[c.call.index]);
    }
}

TEST_F(SviStepTest, StepOutsideTheResultsReportsOnceAndFindsNothing) {
    StepSeamReader reader(kt::test::SieveGoldenMainBlock());
    ASSERT_EQ(reader.status(), KT_OK);
    ASSERT_EQ(StepSearch(reader.get(), "HI").size(), 2u);
    gbLogErrors = 1;
    for (int64_t index : {int64_t{2}, int64_t{-1}, int64_t{-5}, int64_t{1} << 40}) {
        SCOPED_TRACE(index);
        kt::test::LogCapture log;
        // Word-by-word retries and probes do not run (nor report again).
        const StepOutcome outcome = RunStepCode(
            reader.get(), {index, KT_SVI_STEP_WORD_BY_WORD, "12 BRIDGE", 50, KT_SVI_OPT_PROBE_STREET | KT_SVI_OPT_PROBE_ORG});
        EXPECT_EQ(outcome.status, KT_OK);
        EXPECT_EQ(outcome.total, 0u);
        EXPECT_TRUE(outcome.rows.empty());
        EXPECT_EQ(outcome.options, KT_SVI_OPT_PROBE_STREET | KT_SVI_OPT_PROBE_ORG);
        const std::string logged = log.Joined();
        const std::string text = "Supplied offset > MatchTop in Sieve_Step";
        const size_t first = logged.find(text);
        EXPECT_NE(first, std::string::npos) << logged;
        EXPECT_EQ(logged.find(text, first + 1), std::string::npos) << logged;
    }
    // Index -2 stands for the first result: it needs one.
    ASSERT_TRUE(StepSearch(reader.get(), "Q").empty());
    EXPECT_EQ(RunStepCode(reader.get(), {KT_SVI_PREVIOUS_BITMAPS, 0, ""}).total, 0u);

    // A result with references but no reference array: reported with its key.
    ASSERT_EQ(StepSearch(reader.get(), "HILL").size(), 1u);
    SieveResult &hill = reader.get()->results[0];
    SieveObjectRef *refs = hill.ptRefs;
    hill.ptRefs = nullptr;
    kt::test::LogCapture log;
    const StepOutcome outcome = RunStepCode(reader.get(), {0, 0, ""});
    hill.ptRefs = refs;
    EXPECT_EQ(outcome.status, KT_OK);
    EXPECT_EQ(outcome.total, 0u);
    EXPECT_NE(log.Joined().find("NULL ptLink in Sieve_Step"), std::string::npos) << log.Joined();
    EXPECT_NE(log.Joined().find("HILL"), std::string::npos) << log.Joined();
    gbLogErrors = 0;
}

TEST_F(SviStepTest, PreviousBitmapsAreSearchedForTheFirstResult) {
    StepTestTree tree = GoldenStepTree();
    StepSeamReader reader(kt::test::SieveGoldenMainBlock(), &tree);
    ASSERT_EQ(reader.status(), KT_OK);
    ASSERT_EQ(StepSearch(reader.get(), "").size(), 3u);
    ASSERT_EQ(RunStepCode(reader.get(), {1, 0, ""}).rows.size(), 2u);  // HILL's streets
    // Index -2: HILL's bitmap again, but HIGH's reference (0x1000) decides.
    tree.asked.clear();
    StepOutcome outcome = RunStepCode(reader.get(), {KT_SVI_PREVIOUS_BITMAPS, 0, "BANK", 50, 0, 0});
    EXPECT_EQ(outcome.status, KT_OK);
    EXPECT_TRUE(outcome.rows.empty());
    EXPECT_EQ(outcome.total, 0u);
    EXPECT_EQ(tree.asked, (std::vector<std::pair<uint64_t, uint64_t>>{{0x1000, 0x5100}}));
    tree.below.emplace_back(0x1000, 0x5100);
    outcome = RunStepCode(reader.get(), {KT_SVI_PREVIOUS_BITMAPS, 0, "BANK", 50, 0, 0});
    EXPECT_EQ(outcome.rows, (std::vector<std::string>{"BANK ST@5100/1/0"}));
    EXPECT_EQ(outcome.selected, &reader.get()->results[0]);
}

TEST_F(SviStepTest, WithoutRestartTheStepNarrowsWithinThePreviousRange) {
    StepSeamReader reader(kt::test::SieveGoldenMainBlock());
    ASSERT_EQ(StepSearch(reader.get(), "HIGH").size(), 1u);
    struct Case {
        const char *text;
        uint32_t restart;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"BR", 1, {"BRIDGE ST"}},
        {"BRI", 0, {"BRIDGE ST"}},
        {"A", 0, {}},  // ABBEY RD lies outside the previous range
        {"A", 1, {"ABBEY RD"}},
        {"", 1, {"ABBEY RD", "BRIDGE ST"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " restart " << c.restart);
        const StepOutcome outcome = RunStepCode(reader.get(), {0, 0, c.text, 50, 0, c.restart});
        std::vector<std::string> keys;
        for (uint32_t i = 0; i < reader.get()->stepCount; ++i) keys.emplace_back(reader.get()->steps[i].szKey);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(outcome.total, c.keys.size());
    }
}

TEST_F(SviStepTest, WordByWordDropsLeadingWords) {
    StepSeamReader reader(kt::test::SieveGoldenMainBlock());
    ASSERT_EQ(StepSearch(reader.get(), "HIGH").size(), 1u);
    struct Case {
        const char *text;
        uint64_t flags;
        std::vector<std::string> keys;
        uint32_t consumed;
        bool dropped;
    };
    const Case cases[] = {
        {"12 BRIDGE", KT_SVI_STEP_WORD_BY_WORD, {"BRIDGE ST"}, 3, true},
        {"12 BRIDGE", 0, {}, 0, false},
        {"12 -BRIDGE", KT_SVI_STEP_WORD_BY_WORD, {"BRIDGE ST"}, 4, true},
        {"9 ABBEY", KT_SVI_STEP_WORD_BY_WORD, {"ABBEY RD"}, 2, true},
        // The retry from the blank already finds the street (blanks do not
        // count when texts are compared).
        {"OLD BRIDGE ST", KT_SVI_STEP_WORD_BY_WORD, {"BRIDGE ST"}, 3, true},
        {"BRIDGE", KT_SVI_STEP_WORD_BY_WORD, {"BRIDGE ST"}, 0, false},
        {"12 NOWHERE ST", KT_SVI_STEP_WORD_BY_WORD, {}, 0, false},
        {"12 B", KT_SVI_STEP_WORD_BY_WORD, {}, 0, false},  // too short to retry
        // Inside a word the retry steps past one character at a time.
        {"XBRIDGE", KT_SVI_STEP_WORD_BY_WORD, {"BRIDGE ST"}, 1, true},
        // An output flag left on by the caller does not survive the step.
        {"BRIDGE", KT_SVI_STEP_WORDS_DROPPED, {"BRIDGE ST"}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const StepOutcome outcome = RunStepCode(reader.get(), {0, c.flags, c.text});
        EXPECT_EQ(outcome.status, KT_OK);
        std::vector<std::string> keys;
        for (uint32_t i = 0; i < reader.get()->stepCount; ++i) keys.emplace_back(reader.get()->steps[i].szKey);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(outcome.consumed, c.consumed);
        EXPECT_EQ((outcome.flags & KT_SVI_STEP_WORDS_DROPPED) != 0, c.dropped);
        if (c.dropped) {
            EXPECT_STREQ(outcome.text, c.text + c.consumed);
        }
    }
}

TEST_F(SviStepTest, ExtraProbesTellWhichLinksTheResultHas) {
    StepSeamReader reader(kt::test::SieveGoldenMainBlock());
    ASSERT_EQ(StepSearch(reader.get(), "").size(), 3u);
    constexpr uint64_t kAll = KT_SVI_OPT_PROBE_STREET | KT_SVI_OPT_PROBE_ORG | KT_SVI_OPT_PROBE_POBOX;
    struct Case {
        int64_t index;
        uint64_t kind;
        uint64_t options;
        StatusCode status;
        uint64_t optionsOut;
    };
    const Case cases[] = {
        // KING: organisations only.
        {2, KT_SVI_KIND_ORG, 0x30000, KT_OK, 0x30000 | KT_SVI_OPT_FOUND_ORG},
        {2, KT_SVI_KIND_STREET, 0x30000, KT_ERR_SIEVE_NO_BITMAP, 0x30000 | KT_SVI_OPT_FOUND_ORG},
        // HILL: streets, and PO boxes counted on its reference.
        {1, KT_SVI_KIND_STREET, kAll, KT_OK, kAll | KT_SVI_OPT_FOUND_STREET | KT_SVI_OPT_FOUND_POBOX},
        // HIGH: streets, no PO box count.
        {0, KT_SVI_KIND_STREET, kAll, KT_OK, kAll | KT_SVI_OPT_FOUND_STREET},
        // Bits 0-15 and those above bit 31 are cleared on entry.
        {2, KT_SVI_KIND_ORG, 0x1000000FFFFull, KT_OK, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.index << " options " << std::hex << c.options);
        const StepOutcome outcome = RunStepCode(reader.get(), {c.index, c.kind, "", 50, c.options});
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.options, c.optionsOut);
        EXPECT_EQ(outcome.flags, c.kind);  // restored after the probes
    }
    // A probe alone: the found flag, nothing listed.
    const StepOutcome probe = RunStepCode(reader.get(), {2, KT_SVI_STEP_PROBE | KT_SVI_KIND_STREET_OR_ORG, ""});
    EXPECT_EQ(probe.status, KT_OK);
    EXPECT_EQ(probe.flags, KT_SVI_STEP_PROBE | KT_SVI_STEP_PROBE_FOUND | KT_SVI_KIND_STREET_OR_ORG);
    EXPECT_TRUE(probe.rows.empty());
    EXPECT_EQ(RunStepCode(reader.get(), {2, KT_SVI_STEP_PROBE | KT_SVI_KIND_STREET, ""}).flags,
              KT_SVI_STEP_PROBE | KT_SVI_KIND_STREET);
}

// A bitmap listing the entries, every one marked.
kt::test::SieveBitmapSpec StepBitmapOf(std::vector<uint32_t> entries) {
    kt::test::SieveBitmapSpec bitmap;
    bitmap.entries = std::move(entries);
    return bitmap;
}

// TOWN: five streets (three beginning HIGH ST) and two organisations;
// VILLAGE: the same streets and one organisation. Every entry marked.
std::vector<uint8_t> StepSplitIndex() {
    SieveIndexWriter writer;
    const char *streets[] = {"HIGH ST", "HIGH STREET", "HIGH STREET EAST", "MILL LANE", "PARK RD"};
    for (uint32_t i = 0; i < 5; ++i) writer.AddEntry(kt::test::kSieveStreet, {std::string(streets[i]), 0x5000 + i});
    writer.AddEntry(kt::test::kSieveOrg, {std::string("ACME"), 0x6000});
    writer.AddEntry(kt::test::kSieveOrg, {std::string("BAKERY"), 0x6001});
    const uint32_t allStreets = writer.AddBitmap(kt::test::kSieveStreet, StepBitmapOf({0, 1, 2, 3, 4}));
    const uint32_t bothOrgs = writer.AddBitmap(kt::test::kSieveOrg, StepBitmapOf({0, 1}));
    const uint32_t oneOrg = writer.AddBitmap(kt::test::kSieveOrg, StepBitmapOf({1}));
    kt::test::SieveLinkSpec town{allStreets, bothOrgs, kt::test::kSieveNone, {{0x1000}}};
    kt::test::SieveLinkSpec village{allStreets, oneOrg, kt::test::kSieveNone, {{0x2000}}};
    writer.AddKeys({{"TOWN", {town}}, {"VILLAGE", {village}}}, 4);
    return writer.AppendTo(DictionaryWriter());
}

TEST_F(SviStepTest, ExactEntriesBeyondTheMaximumAndTheSplitOfStreetsAndOrganisations) {
    StepSeamReader reader(StepSplitIndex());
    ASSERT_EQ(reader.status(), KT_OK);
    ASSERT_EQ(StepSearch(reader.get(), ""), (std::vector<std::string>{"TOWN", "VILLAGE"}));
    constexpr uint64_t kBoth = KT_SVI_KIND_STREET_OR_ORG;
    constexpr uint64_t kAsk = KT_SVI_OPT_ASK_ORGS;
    struct Case {
        StepCall call;
        std::vector<std::string> keys;
        uint64_t total;
        uint64_t optionsOut;
    };
    const Case cases[] = {
        // Beyond the maximum only the exact entry is listed.
        {{0, 0, "HIGH ST", 0}, {"HIGH ST"}, 3, 0},
        {{0, 0, "HIGH ST", 2}, {"HIGH ST"}, 3, 0},
        {{0, 0, "HIGH ST", 3}, {"HIGH ST", "HIGH STREET", "HIGH STREET EAST"}, 3, 0},
        {{0, 0, "high street", 0}, {"HIGH STREET"}, 2, 0},
        // Street or organisation, 7 matches, maximum 5: split (limit 100):
        // the five streets fit, the two organisations are only reported.
        {{0, kBoth, "", 5, kAsk, 1, 100},
         {"HIGH ST", "HIGH STREET", "HIGH STREET EAST", "MILL LANE", "PARK RD"}, 7, kAsk | KT_SVI_OPT_SEVERAL_ORGS},
        {{0, kBoth, "", 5, 0, 1, 100}, {"HIGH ST", "HIGH STREET", "HIGH STREET EAST", "MILL LANE", "PARK RD"}, 7, 0},
        // The streets do not fit the maximum.
        {{0, kBoth, "", 4, kAsk, 1, 100}, {}, 7, kAsk | KT_SVI_OPT_SEVERAL_ORGS},
        // Total above the split limit, or split limit 0: no split.
        {{0, kBoth, "", 5, kAsk, 1, 6}, {}, 7, kAsk},
        {{0, kBoth, "", 5, kAsk, 1, 0}, {}, 7, kAsk},
        // A single organisation is added behind the streets.
        {{1, kBoth, "", 5, kAsk, 1, 100},
         {"HIGH ST", "HIGH STREET", "HIGH STREET EAST", "MILL LANE", "PARK RD", "BAKERY"}, 6, kAsk},
        {{1, kBoth, "", 6}, {"HIGH ST", "HIGH STREET", "HIGH STREET EAST", "MILL LANE", "PARK RD", "BAKERY"}, 6, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.call.index << " kind " << c.call.flags << " text '"
                                        << c.call.text << "' maximum " << c.call.maximum << " split "
                                        << c.call.split);
        const StepOutcome outcome = RunStepCode(reader.get(), c.call);
        ASSERT_EQ(outcome.status, KT_OK);
        std::vector<std::string> keys;
        for (uint32_t i = 0; i < reader.get()->stepCount; ++i) keys.emplace_back(reader.get()->steps[i].szKey);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(outcome.total, c.total);
        EXPECT_EQ(outcome.options, c.optionsOut);
        // Every entry is marked: beyond the maximum the marked ones show.
        EXPECT_EQ(outcome.count, keys.size());
    }
}

// One place TOWN with 60 streets "ST 000".."ST 059" at 0x5000 upwards.
std::vector<uint8_t> StepManyStreetsIndex() {
    SieveIndexWriter writer;
    std::vector<uint32_t> all;
    for (uint32_t i = 0; i < 60; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "ST %03u", i);
        all.push_back(writer.AddEntry(kt::test::kSieveStreet, {std::string(name), 0x5000 + i}));
    }
    const uint32_t bitmap = writer.AddBitmap(kt::test::kSieveStreet, StepBitmapOf(all));
    // Front-coded key runs are read through a buffer of F records: F 64.
    writer.AddKeys({{"TOWN", {{bitmap, kt::test::kSieveNone, kt::test::kSieveNone, {{0x1000}}}}}}, 64);
    return writer.AppendTo(DictionaryWriter());
}

TEST_F(SviStepTest, ManyStepResultsGrowTheArray) {
    // The array grows from 25 by doubling.
    StepSeamReader reader(StepManyStreetsIndex());
    ASSERT_EQ(StepSearch(reader.get(), "TOWN").size(), 1u);
    const StepOutcome outcome = RunStepCode(reader.get(), {0, 0, "ST", 100});
    ASSERT_EQ(outcome.rows.size(), 60u);
    EXPECT_EQ(reader.get()->stepCapacity, 100u);
    EXPECT_EQ(outcome.rows[59], "ST 059@503b/1/1");
    EXPECT_EQ(RunStepCode(reader.get(), {0, 0, "ST 04"}).rows.size(), 10u);
}

// One place TOWN whose streets are every word of one to three letters of
// A, B and C in order, with ABC twice: the run of a text's entries lies at
// the start, inside or at the end of the list, or is empty between entries
// or past the last; its exact lead is none, one or two entries.
std::vector<std::string> StepRunKeys() {
    std::vector<std::string> keys;
    for (const char a : {'A', 'B', 'C'}) {
        keys.emplace_back(1, a);
        for (const char b : {'A', 'B', 'C'}) {
            keys.push_back(std::string{a, b});
            for (const char c : {'A', 'B', 'C'}) {
                keys.push_back(std::string{a, b, c});
                if (keys.back() == "ABC") keys.push_back("ABC");
            }
        }
    }
    return keys;
}

std::vector<uint8_t> StepRunIndex(const std::vector<std::string> &keys) {
    SieveIndexWriter writer;
    std::vector<uint32_t> all;
    for (uint32_t i = 0; i < keys.size(); ++i) {
        all.push_back(writer.AddEntry(kt::test::kSieveStreet, {keys[i], 0x5000 + i}));
    }
    const uint32_t bitmap = writer.AddBitmap(kt::test::kSieveStreet, StepBitmapOf(all));
    writer.AddKeys({{"TOWN", {{bitmap, kt::test::kSieveNone, kt::test::kSieveNone, {{0x1000}}}}}}, 64);
    return writer.AppendTo(DictionaryWriter());
}

// A step lists every entry its text begins, in the list's order, and
// beyond the maximum only those the text names exactly: the binary
// searches of the run's start, end and exact lead agree with the list
// itself wherever the run lies.
TEST_F(SviStepTest, TheRunOfATextIsFoundWhereverItLies) {
    const std::vector<std::string> list = StepRunKeys();
    StepSeamReader reader(StepRunIndex(list));
    ASSERT_EQ(reader.status(), KT_OK);
    ASSERT_EQ(StepSearch(reader.get(), "TOWN").size(), 1u);
    for (const char *text : {"A", "AA", "AAA", "AB", "ABC", "ABCA", "B", "BB", "BCA", "C", "CC", "CCC", "CCCA", "CA",
                             "D", "AAAA", "BAB"}) {
        SCOPED_TRACE(text);
        std::vector<std::string> run, exact;
        for (const std::string &key : list) {
            if (key.compare(0, std::strlen(text), text) == 0) run.push_back(key);
            if (key == text) exact.push_back(key);
        }
        for (const uint32_t maximum : {100u, 0u}) {
            SCOPED_TRACE(maximum);
            const StepOutcome outcome = RunStepCode(reader.get(), {0, 0, text, maximum});
            ASSERT_EQ(outcome.status, KT_OK);
            std::vector<std::string> keys;
            for (uint32_t i = 0; i < reader.get()->stepCount; ++i) keys.emplace_back(reader.get()->steps[i].szKey);
            EXPECT_EQ(keys, maximum >= run.size() ? run : exact);
            EXPECT_EQ(outcome.total, run.size());
        }
    }
}

TEST_F(SviStepTest, DamagedEntriesGiveAStatus) {
    // Street 7's key offset, then street 8's table entry, moved past the block.
    struct Case {
        uint32_t entryByte;  // from the street table's start
        uint32_t value;
    };
    const Case cases[] = {{7 * 8, 0x7FFFFFF0u}, {7 * 8, 0x80000000u | 0x7FFFFFF0u}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entryByte);
        std::vector<uint8_t> block = StepManyStreetsIndex();
        uint32_t tables = 0;
        std::memcpy(&tables, block.data() + 32, 4);
        std::memcpy(block.data() + tables + c.entryByte, &c.value, 4);
        StepSeamReader reader(std::move(block));
        ASSERT_EQ(StepSearch(reader.get(), "TOWN").size(), 1u);
        const StepOutcome outcome = RunStepCode(reader.get(), {0, 0, "ST 0", 100});
        EXPECT_EQ(outcome.status, KT_ERR_READ_SEEK);
        EXPECT_EQ(outcome.total, 0u);
        EXPECT_EQ(outcome.count, 0u);
        EXPECT_EQ(outcome.selected, nullptr);
    }
    // A street table whose count reaches past the block: the bitmap's
    // entries cannot be read.
    std::vector<uint8_t> block = StepManyStreetsIndex();
    const uint32_t huge = 0x0FFFFFFF;
    std::memcpy(block.data() + 42, &huge, 4);
    StepSeamReader reader(std::move(block));
    if (reader.status() == KT_OK && !StepSearch(reader.get(), "TOWN").empty()) {
        EXPECT_NE(RunStepCode(reader.get(), {0, 0, "ST", 100}).status, KT_OK);
    }
}

// Steps with less and less memory left: each failure is -1001 with only the
// step result array left (freed by the next step), until the step succeeds.
class SviStepSqueezeTest : public kt::test::LimitedMemoryTest<8000000> {};

TEST_F(SviStepSqueezeTest, StepResultsUnderAMemoryLimit) {
    StepSeamReader reader(StepManyStreetsIndex());
    ASSERT_EQ(reader.status(), KT_OK);
    ASSERT_EQ(StepSearch(reader.get(), "TOWN").size(), 1u);
    bool failed = false, stepped = false;
    for (uint64_t room = 0; room < 200000 && !stepped; room += 256) {
        ClearStepReferences(reader.get());
        const uint64_t blocks = kt::test::Usage().qwDataCount;
        // The reader keeps its list of the step's slots for the next step:
        // the attempt that first grows it leaves its block.
        const bool slotListHeld = reader.get()->slotWork.capacity() != 0;
        // Likewise the key cache of the index, made at the first key read.
        const bool keyCacheHeld = !reader.get()->main.keyCache.empty();
        void *filler = FillAllBut(room);
        if (filler == nullptr) continue;
        const StepOutcome outcome = RunStepCode(reader.get(), {0, 0, "ST", 100});
        if (outcome.status == KT_OK) {
            stepped = true;
            EXPECT_EQ(outcome.rows.size(), 60u);
        } else {
            failed = true;
            EXPECT_EQ(outcome.status, KT_ERR_NO_MEMORY);
            EXPECT_EQ(outcome.selected, nullptr);
            const uint64_t slotList = !slotListHeld && reader.get()->slotWork.capacity() != 0 ? 1 : 0;
            const uint64_t keyCache = !keyCacheHeld && !reader.get()->main.keyCache.empty() ? 1 : 0;
            // The filler, the step array, and the slot list and key cache
            // when they were made.
            EXPECT_LE(kt::test::Usage().qwDataCount, blocks + 2 + slotList + keyCache);
        }
        KTFreeFixed(filler);
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(stepped);
}

// Through a real store: the ancestry test is the store's, positions are
// the tree's, and an additional set's entries come relocated.
class SviStepStoreTest : public kt::test::KernelTest {
protected:
    kt::test::TempDir dir_;
    kt::test::SieveDataSet set_{dir_.path()};
};

TEST_F(SviStepStoreTest, StepsTieEntriesThroughTheStore) {
    const kt::test::SieveTown town = kt::test::WriteSieveTown(set_, {true, false});
    for (auto place : {kt::test::SieveDictionaryPlace::kFile, kt::test::SieveDictionaryPlace::kMemory}) {
        SCOPED_TRACE(static_cast<int>(place));
        kt::test::SieveHost host(set_, place, town.adsNames);
        ASSERT_TRUE(host.Ok()) << host.StoreStatus() << " " << host.ReaderStatus();
        SieveReader *reader = host.Reader();
        // HIGH merges the main key with extra's; the extension index adds
        // extra's structure key behind the main KING as a second KING.
        ASSERT_EQ(StepSearch(reader, ""), (std::vector<std::string>{"HIGH", "HILL", "KING", "KING"}));
        ASSERT_EQ(reader->results[0].dwLinkCount, 2u);  // main and extra
        StepOutcome outcome = RunStepCode(reader, {0, 0, ""});
        ASSERT_EQ(outcome.status, KT_OK);
        std::vector<std::pair<std::string, uint64_t>> rows;
        for (uint32_t i = 0; i < reader->stepCount; ++i) {
            rows.emplace_back(reader->steps[i].szKey, reader->steps[i].qwDataPosition);
        }
        EXPECT_EQ(rows, (std::vector<std::pair<std::string, uint64_t>>{
                            {"ABBEY RD", town.abbey}, {"BRIDGE ST", town.bridge}, {"MEWS LN", town.mews}}));
        EXPECT_EQ(outcome.total, 3u);

        // KING: the premise with the direct mark and POST OFFICE, both below KING.
        ASSERT_EQ(reader->results[2].ptLinks[0].dwIndex, 0u);
        outcome = RunStepCode(reader, {2, KT_SVI_KIND_ORG, ""});
        ASSERT_EQ(outcome.status, KT_OK);
        rows.clear();
        for (uint32_t i = 0; i < reader->stepCount; ++i) {
            rows.emplace_back(reader->steps[i].szKey, reader->steps[i].qwDataPosition);
        }
        EXPECT_EQ(rows, (std::vector<std::pair<std::string, uint64_t>>{{"", town.kingOne},
                                                                       {"POST OFFICE", town.post}}));

        // The second KING (extra's index): its organisation relocated behind pad.
        ASSERT_EQ(reader->results[3].ptLinks[0].dwIndex, 2u);
        outcome = RunStepCode(reader, {3, KT_SVI_KIND_ORG, "KING"});
        ASSERT_EQ(outcome.status, KT_OK);
        ASSERT_EQ(reader->stepCount, 1u);
        EXPECT_STREQ(reader->steps[0].szKey, "KING ARMS");
        EXPECT_EQ(reader->steps[0].qwDataPosition, town.kingArms);
    }
}

}  // namespace
