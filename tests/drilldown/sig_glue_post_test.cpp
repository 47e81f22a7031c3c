// The drill-down glue's rework of search results and step entries as a
// client meets it: the post town and the office written as data sets, one
// made current on the connection, then raw 1200, 1201 and 1204 messages,
// in process and over TCP, and the decoded 1250 and 1254 compared with
// what the post-processing gives when called directly.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "drilldown/sig_messages.h"
#include "kt_lld.h"
#include "kt_sieve.h"
#include "kt_sieve_glue.h"
#include "support/cdf_fixture.h"
#include "support/writers/datafile_writer.h"
#include "support/datasets/sieve_dataset.h"
#include "support/capture/sig_glue_host.h"
#include "support/datasets/sig_post_datasets.h"

namespace {

using kt::test::SigGlueTransport;

constexpr uint32_t kSgpAltFlags = KT_SIG_RESULT_ALT_FORM | KT_SIG_RESULT_POSTCODE_ALT;
constexpr uint32_t kSgpRangeFlags = KT_SIG_RESULT_PLUS_FOUR | KT_SIG_RESULT_NUMBER_RANGE | KT_SIG_RESULT_RANGE_TEXT;

std::string SgpOpenBody(const char *database) {
    kt::sig::OpenBody open;
    open.database = database;
    std::string out;
    EXPECT_EQ(kt::sig::EncodeOpen(open, KT_SIG_MSG_VERSION, &out), KT_OK);
    return out;
}

std::string SgpSearchBody(const std::string &text, uint16_t maximum) {
    kt::sig::SearchBody search;
    search.maxResults = maximum;
    search.restart = 1;
    search.text = text;
    std::string out;
    EXPECT_EQ(kt::sig::EncodeSearch(search, &out), KT_OK);
    return out;
}

std::string SgpStepBody(uint32_t index, uint32_t kind, std::vector<std::pair<uint32_t, uint32_t>> parents,
                        const std::string &text = "") {
    kt::sig::StepBody step;
    step.maxResults = 50;
    step.flags = kind;
    step.restart = 1;
    step.index = index;
    step.parents = std::move(parents);
    step.text = text;
    std::string out;
    EXPECT_EQ(kt::sig::EncodeStep(step, &out), KT_OK);
    return out;
}

const uint8_t *SgpBytes(const std::string &body) { return reinterpret_cast<const uint8_t *>(body.data()); }

size_t SgpCount(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

uint32_t SgpPos(uint64_t position) { return static_cast<uint32_t>(position); }

std::set<uint64_t> SgpRefPositions(const kt::sig::SearchReplyResult &result) {
    std::set<uint64_t> positions;
    for (const auto &ref : result.refs) positions.insert(ref.position);
    return positions;
}

// The post town as GBR (gbr.*), the office as FRA (fra.*, with the staff
// set named in its tail block), both written before the host starts.
class SigGluePost : public kt::test::SigGlueHostTest, public ::testing::WithParamInterface<SigGlueTransport> {
protected:
    void SetUp() override {
        SigGlueHostTest::SetUp();
        if (HasFatalFailure()) return;
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,Britain,gbr\n+FRA,France,fra\n");
        kt::test::SieveDataSet townSet(DataDir(), "gbr");
        town_ = kt::test::WritePostTown(townSet);
        kt::test::SieveDataSet officeSet(DataDir(), "fra");
        office_ = kt::test::WriteStepOffice(officeSet);
        // Housekeeping knows a data set (and its other sets) by the tail
        // blocks of its files.
        const std::string gbr = "[GBR]\nDate=01/02/2024\n";
        const std::string fra = std::string("[FRA]\nDate=01/02/2024\nOtherADS=") + kt::test::kStepOfficeStaff + "\n";
        const std::string dir = DataDir() + "/";
        for (const auto &[file, block] :
             {std::pair{dir + "gbr.dts", gbr}, std::pair{dir + "gbr.tpx", gbr}, std::pair{dir + "fra.dts", fra},
              std::pair{dir + "fra.tpx", fra}, std::pair{dir + kt::test::kStepOfficeStaff + ".ads", fra}}) {
            ASSERT_EQ(kt::test::SaveTailBlock(file, block), KT_OK) << file;
        }
        ASSERT_NO_FATAL_FAILURE(StartHost(GetParam()));
    }

    // Makes the data set current and opens it by a 1200 under the database
    // name (which decides the ZIP+4 split and the shown place names).
    void OpenAs(const char *dataId, const char *database) {
        ASSERT_EQ(SelectDataSet(connection_, dataId), KT_OK) << dataId;
        ASSERT_GE(On(KT_SIG_MSG_OPEN, SgpOpenBody(database)).status, 0) << database;
    }

    // A 1201 and its decoded 1250.
    void Search(const std::string &text, uint16_t maximum, kt::sig::SearchReplyBody *reply) {
        const Exchange exchange = On(KT_SIG_MSG_SEARCH, SgpSearchBody(text, maximum));
        ASSERT_EQ(exchange.status, KT_OK) << text;
        ASSERT_EQ(exchange.ReplyId(), KT_SIG_MSG_SEARCH_REPLY) << text;
        const std::string &body = exchange.replies[0].sBody;
        ASSERT_EQ(kt::sig::DecodeSearchReply(SgpBytes(body), body.size(), reply), KT_OK) << text;
    }

    // Searches the key alone and steps into its result with the parent pair
    // the client takes from it (the result's reference and its word), or
    // with the given parents; the decoded 1254 and the step's status.
    void SearchAndStep(const char *key, uint32_t kind, const std::vector<std::pair<uint32_t, uint32_t>> *parents,
                       kt::sig::StepReplyBody *reply, StatusCode *status = nullptr) {
        kt::sig::SearchReplyBody found;
        ASSERT_NO_FATAL_FAILURE(Search(key, 10, &found));
        ASSERT_EQ(found.count, 1u) << key;
        ASSERT_EQ(found.results[0].refs.size(), 1u) << key;
        const auto &ref = found.results[0].refs[0];
        std::vector<std::pair<uint32_t, uint32_t>> sent{{ref.position, ref.value}};
        if (parents != nullptr) sent = *parents;
        const Exchange exchange = On(KT_SIG_MSG_STEP, SgpStepBody(0, kind, sent));
        if (status != nullptr) *status = exchange.status;
        ASSERT_EQ(exchange.status, KT_OK) << key;
        ASSERT_EQ(exchange.ReplyId(), KT_SIG_MSG_STEP_REPLY) << key;
        const std::string &body = exchange.replies[0].sBody;
        ASSERT_EQ(kt::sig::DecodeStepReply(SgpBytes(body), body.size(), reply), KT_OK) << key;
    }

    kt::test::PostTown town_;
    kt::test::StepOffice office_;
};

INSTANTIATE_TEST_SUITE_P(Transports, SigGluePost,
                         ::testing::Values(SigGlueTransport::kInline, SigGlueTransport::kTcp),
                         kt::test::SigGlueTransportName);

// One result each: the key as the glue rewrites it, its flags and its
// reference's matched-tag word.
TEST_P(SigGluePost, SearchKeysTakeTheirFormsPartsAndPlaces) {
    const auto word = [](uint32_t object, uint32_t match) { return object << 24 | match; };
    const struct {
        const char *what;
        const char *database;
        const char *text;
        const char *key;
        uint32_t flags;  // of kSgpAltFlags
        uint32_t word;
        uint64_t position;
    } cases[] = {
        {"second form of a street", "GBR", "HIGH", "HIGH", KT_SIG_RESULT_ALT_FORM, word(KT_OBJ_STREET, 1), town_.main},
        {"second part of a form", "GBR", "WAY", "KINGS", 0, word(KT_OBJ_STREET, 1), town_.kings},
        {"second form of a postcode", "GBR", "WEST", "WEST, SPRINGFIELD", kSgpAltFlags, word(KT_OBJ_POSTCODE, 1),
         town_.westEnd},
        {"primary postcode text", "GBR", "2388", "23880, SPRINGFIELD", 0, word(KT_OBJ_POSTCODE, 0), town_.orchardZip},
        {"SGP shows the street", "SGP", "23880", "23880, ORCHARD", 0, word(KT_OBJ_POSTCODE, 0), town_.orchardZip},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(OpenAs("GBR", c.database));
        kt::sig::SearchReplyBody reply;
        ASSERT_NO_FATAL_FAILURE(Search(c.text, 20, &reply));
        EXPECT_EQ(reply.total, 1u);
        ASSERT_EQ(reply.count, 1u);
        ASSERT_EQ(reply.results.size(), 1u);
        const kt::sig::SearchReplyResult &result = reply.results[0];
        EXPECT_EQ(result.key, c.key);
        EXPECT_EQ(result.flags & kSgpAltFlags, c.flags);
        ASSERT_EQ(result.refs.size(), 1u);
        EXPECT_EQ(result.refs[0].value, c.word);
        EXPECT_EQ(result.refs[0].position, c.position);
        EXPECT_NE(result.address, nullptr);
    }
}

// A result whose references another holds folds into it (ELM into
// ELM.); ZIP+4 texts of USA search the ZIP code and answer the +4 results
// below it; other texts are searched as they are.
TEST_P(SigGluePost, SearchFoldsAndAnswersPlusFourResults) {
    struct Expected {
        std::string key;
        uint32_t flags;
        std::set<uint64_t> positions;
    };
    const kt::test::PostTown &t = town_;
    const struct {
        const char *what;
        const char *database;
        const char *text;
        uint16_t maximum;
        uint32_t total;
        std::vector<Expected> results;
    } cases[] = {
        {"folding", "GBR", "ELM", 20, 1, {{"ELM.", 0, {t.main, t.kings, t.orchard}}}},
        {"nine digits", "USA", "123456789", 20, 1, {{"12345-6789, SPRINGFIELD", KT_SIG_RESULT_PLUS_FOUR, {t.plus}}}},
        {"five and four", "USA", "12345-6789", 20, 1, {{"12345-6789, SPRINGFIELD", KT_SIG_RESULT_PLUS_FOUR, {t.plus}}}},
        {"ranges", "USA", "12345-015", 20, 2,
         {{"12345-0100 ... 0199, SPRINGFIELD", kSgpRangeFlags, {t.wide}},
          {"12345-0150 ... 0159, SPRINGFIELD", kSgpRangeFlags, {t.narrow}}}},
        {"more ranges than the maximum", "USA", "12345-015", 1, 2, {}},
        {"four digits left alone", "USA", "1234", 20, 1, {{"12345, SPRINGFIELD", 0, {t.zip}}}},
        {"nine digits of another database", "GBR", "123456789", 20, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(OpenAs("GBR", c.database));
        kt::sig::SearchReplyBody reply;
        ASSERT_NO_FATAL_FAILURE(Search(c.text, c.maximum, &reply));
        EXPECT_EQ(reply.total, c.total);
        EXPECT_EQ(reply.count, c.results.size());
        ASSERT_EQ(reply.results.size(), c.results.size());
        for (size_t i = 0; i < c.results.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(reply.results[i].key, c.results[i].key);
            EXPECT_EQ(reply.results[i].flags & (kSgpRangeFlags | kSgpAltFlags), c.results[i].flags);
            EXPECT_EQ(SgpRefPositions(reply.results[i]), c.results[i].positions);
        }
    }
}

// One 1254 entry as the steps compare it: the positions, the glue's bits
// (leaf, persons) and whether it is the keyless group.
struct SgpRow {
    std::vector<uint64_t> positions;
    uint32_t bits = 0;
    bool keyless = false;
    bool operator==(const SgpRow &) const = default;
};

void PrintTo(const SgpRow &row, std::ostream *out) {
    *out << "{";
    for (uint64_t position : row.positions) *out << position << " ";
    *out << "bits " << std::hex << row.bits << std::dec << (row.keyless ? " keyless}" : "}");
}

std::vector<SgpRow> SgpRows(const kt::sig::StepReplyBody &body) {
    std::vector<SgpRow> rows;
    for (const auto &entry : body.entries) {
        SgpRow row;
        row.positions.assign(entry.positions.begin(), entry.positions.end());
        row.bits = entry.flags & (KT_SIG_ENTRY_LEAF | KT_SIG_ENTRY_PERSONS);
        row.keyless = (entry.flags & KT_SVI_ENTRY_NO_KEY) != 0;
        rows.push_back(row);
    }
    return rows;
}

// Steps into the office's bitmaps: the three keyless streets become one
// group (count 3 of the reader's 5), a street with nothing below is a leaf,
// a person below gives the persons bit, ACME's child SALES is listed before
// ACME itself; the place is the one matched element.
TEST_P(SigGluePost, BitmapStepsGroupKeylessEntriesAndExpandOrganisations) {
    ASSERT_NO_FATAL_FAILURE(OpenAs("FRA", "FRA"));
    const kt::test::StepOffice &o = office_;
    const struct {
        const char *what;
        const char *key;
        uint32_t kind;
        std::vector<SgpRow> rows;
    } cases[] = {
        {"keyless group and two streets", "TOWN", KT_SVI_KIND_STREET,
         {{{o.keyless[0], o.keyless[1], o.keyless[2]}, 0, true},
          {{o.aSt}, KT_SIG_ENTRY_LEAF, false},
          {{o.cSt}, KT_SIG_ENTRY_PERSONS, false}}},
        {"street with premises", "BEE", KT_SVI_KIND_STREET, {{{o.bSt}, 0, false}}},
        {"organisation with a person child", "TOWN", KT_SVI_KIND_ORG,
         {{{o.sales}, KT_SIG_ENTRY_LEAF, false},
          {{o.acme}, KT_SIG_ENTRY_PERSONS, false},
          {{o.solo}, KT_SIG_ENTRY_LEAF, false}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        kt::sig::StepReplyBody reply;
        ASSERT_NO_FATAL_FAILURE(SearchAndStep(c.key, c.kind, nullptr, &reply));
        EXPECT_EQ(reply.count, c.rows.size());
        EXPECT_EQ(reply.total, c.rows.size());
        EXPECT_EQ(reply.flags, c.kind);
        EXPECT_EQ(SgpRows(reply), c.rows);
        ASSERT_EQ(reply.elements.size(), 1u);
        EXPECT_EQ(reply.elements[0].object, KT_OBJ_PLACE);
        for (const auto &entry : reply.entries) {
            EXPECT_EQ(entry.address == nullptr, (entry.flags & KT_SVI_ENTRY_NO_KEY) != 0) << entry.text;
        }
    }
}

// PO box steps served from the data store: 800 counted boxes and no text
// answer the head alone; a few are listed as the leaves below the upper
// parents, PO BOX 9 and PO BOX 10 replaced by the premises below them.
TEST_P(SigGluePost, PoBoxStepsListLeavesOrAnswerTheHeadOnly) {
    ASSERT_NO_FATAL_FAILURE(OpenAs("FRA", "FRA"));
    const kt::test::StepOffice &o = office_;
    const std::vector<uint64_t> leaves{o.box7, o.box9a, o.box9b, o.box10c};
    using Parents = std::vector<std::pair<uint32_t, uint32_t>>;
    const Parents belowTown{{SgpPos(o.box9), 0}, {SgpPos(o.town), 0}};
    const Parents boxAlone{{SgpPos(o.box9), 0}};
    const struct {
        const char *what;
        const char *key;
        const Parents *parents;  // null: the search result's reference
        bool headOnly;
        uint32_t total;
        std::vector<uint64_t> positions;
    } cases[] = {
        {"800 boxes and no text", "MANY", nullptr, true, kt::test::kStepOfficeManyBoxes, {}},
        {"non-leaf matches replaced by their leaves", "BOXES", nullptr, false, 4, leaves},
        {"parent below parent", "BOXES", &belowTown, false, 4, leaves},
        {"a box alone", "BOXES", &boxAlone, false, 1, {o.box9}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        kt::sig::StepReplyBody reply;
        StatusCode status = 12345;
        ASSERT_NO_FATAL_FAILURE(SearchAndStep(c.key, KT_SVI_KIND_POBOX, c.parents, &reply, &status));
        EXPECT_EQ(status, KT_OK);
        EXPECT_EQ(reply.total, c.total);
        EXPECT_EQ(reply.count, c.positions.size());
        if (c.headOnly) {
            EXPECT_TRUE(reply.elements.empty());
            EXPECT_TRUE(reply.entries.empty());
            EXPECT_EQ(reply.flags, 0u);
            continue;
        }
        std::vector<uint64_t> positions;
        for (const auto &entry : reply.entries) {
            ASSERT_EQ(entry.positions.size(), 1u);
            positions.push_back(entry.positions[0]);
            EXPECT_NE(entry.flags & KT_SIG_ENTRY_LEAF, 0u);
            EXPECT_NE(entry.address, nullptr);
        }
        EXPECT_EQ(positions, c.positions);
    }
}

// A step index past the last search's results: the reader signals -8411,
// the glue answers total 0 and ends with status 0. The signal is read from
// the error history of the thread that served the step (in process only:
// over TCP the server process keeps it).
TEST_P(SigGluePost, StepPastTheResultsAnswersNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenAs("FRA", "FRA"));
    kt::sig::SearchReplyBody found;
    ASSERT_NO_FATAL_FAILURE(Search("TOWN", 10, &found));
    ASSERT_EQ(found.count, 1u);
    size_t steps = 0;
    for (const uint32_t kind : {KT_SVI_KIND_STREET, KT_SVI_KIND_POBOX}) {
        SCOPED_TRACE(kind);
        ++steps;
        const Exchange exchange = On(KT_SIG_MSG_STEP, SgpStepBody(0xFFFFFFFFu, kind, {}));
        EXPECT_EQ(exchange.status, KT_OK);
        ASSERT_EQ(exchange.ReplyId(), KT_SIG_MSG_STEP_REPLY);
        const std::string &body = exchange.replies[0].sBody;
        kt::sig::StepReplyBody reply;
        ASSERT_EQ(kt::sig::DecodeStepReply(SgpBytes(body), body.size(), &reply), KT_OK);
        EXPECT_EQ(reply.total, 0u);
        EXPECT_EQ(reply.count, 0u);
        EXPECT_TRUE(reply.entries.empty());
        if (OverTcp()) continue;
        // The history keeps every signal: one -8411 for each such step.
        const std::string history = kt::test::NewestErrorTexts(8);
        EXPECT_EQ(SgpCount(history, "Error -8411 "), steps) << history;
    }
}

}  // namespace
