// The record Address hands out outlives the search it came from: a host
// that picks an entry, ends the search (or starts the next one) and formats
// afterwards gets the lines it would have got right after Address, on the
// single-line, drill-down and verification engines alike, through VODIZED
// on the GBR sample set. The run under AddressSanitizer reads every record
// after the lists it was read from were freed. The truth is the set
// writer's own record of 10 DOWNING STREET (engine_gbr_set.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_single_line.h"
#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

constexpr uint64_t kKeptFuzzyFlags = KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_EXPAND_MATCHES | KT_UF_FUZZY_BEST_ONLY;

// What ends the search between Address and Format.
enum class KeptReset { kEndSearch, kSearchAgain, kSearchAgainCounted };

struct KeptCase {
    const char *name;
    uint32_t engine;
    KeptReset reset;
};

const std::vector<KeptCase> kKeptCases = {
    {"single-line, EndSearch", KT_UF_ENGINE_FUZZY, KeptReset::kEndSearch},
    {"single-line, Search", KT_UF_ENGINE_FUZZY, KeptReset::kSearchAgain},
    {"single-line, Search and Count", KT_UF_ENGINE_FUZZY, KeptReset::kSearchAgainCounted},
    {"drill-down, EndSearch", KT_UF_ENGINE_SIEVE, KeptReset::kEndSearch},
    {"drill-down, Search", KT_UF_ENGINE_SIEVE, KeptReset::kSearchAgain},
    {"drill-down, Search and Count", KT_UF_ENGINE_SIEVE, KeptReset::kSearchAgainCounted},
    {"verification, EndSearch", KT_UF_ENGINE_VERIFY, KeptReset::kEndSearch},
    {"verification, Search", KT_UF_ENGINE_VERIFY, KeptReset::kSearchAgain},
    {"verification, Search and Count", KT_UF_ENGINE_VERIFY, KeptReset::kSearchAgainCounted},
};

class SessionAddressKept : public CaptureHostTest {
protected:
    // The writer's record of 10 DOWNING STREET on one line.
    std::string Downing() const {
        for (const EngineGbrAddress &a : gbr_.addresses)
            if (a.street == "DOWNING STREET") return a.premise + " " + a.street + " " + a.place + " " + a.postcode;
        ADD_FAILURE() << "no DOWNING STREET in the set";
        return "";
    }

    // Searches the engine's way to a list whose entry 0 is 10 DOWNING STREET.
    void ReachDowning(uint32_t engine) {
        if (engine == KT_UF_ENGINE_SIEVE) {
            ASSERT_EQ(Search("", KT_UF_SEARCH_NO_TAB), KT_OK);
            ASSERT_EQ(Refine("SW1A"), KT_OK);
            ASSERT_EQ(Count(), 1u);
            ASSERT_EQ(StepIn(0), KT_OK);
        } else if (engine == KT_UF_ENGINE_FUZZY) {
            ASSERT_EQ(Search("10 DOWNING STREET*", kKeptFuzzyFlags), KT_OK);
        } else {
            ASSERT_EQ(Search("10 DOWNING STREET, LONDON"), KT_OK);
        }
        ASSERT_GE(Count(), 1u);
        ASSERT_NE(Item(0).text.find("DOWNING STREET"), std::string::npos);
    }

    // Another search of the engine (a different street), counted or not.
    void SearchElsewhere(uint32_t engine, bool counted) {
        if (engine == KT_UF_ENGINE_SIEVE) {
            ASSERT_EQ(Search("", KT_UF_SEARCH_NO_TAB), KT_OK);
            ASSERT_EQ(Refine("EC8A"), KT_OK);
        } else if (engine == KT_UF_ENGINE_FUZZY) {
            ASSERT_EQ(Search("5 DALSTON LANE*", kKeptFuzzyFlags), KT_OK);
        } else {
            ASSERT_EQ(Search("5 DALSTON LANE, LONDON"), KT_OK);
        }
        if (counted) {
            ASSERT_GE(Count(), 1u);
            // The drill-down engine lists the outward code's entry.
            const char *shown = engine == KT_UF_ENGINE_SIEVE ? "EC8A" : "DALSTON";
            EXPECT_NE(Item(0).text.find(shown), std::string::npos) << Item(0).text;
        }
    }

    // Address 0 (final): the record.
    AddressRecord *Pick() {
        UFAddressRequest address = Block<UFAddressRequest>(KT_UF_FN_ADDRESS, KT_UF_ADDRESS_SIZE, 6);
        address.dwFinal = 1;
        EXPECT_EQ(Call(address), KT_OK);
        EXPECT_NE(address.ptAddress, nullptr);
        return address.ptAddress;
    }

    // Format of the record through the session's layout; *status gets the
    // status.
    std::vector<std::string> Format(AddressRecord *record, StatusCode *status) {
        UFFormatRequest format = Block<UFFormatRequest>(KT_UF_FN_FORMAT, KT_UF_FORMAT_SIZE, 6);
        format.ptAddress = record;
        format.dwMode = KT_UF_FORMAT_LAYOUT;
        *status = Call(format);
        std::vector<std::string> lines;
        for (uint32_t n = 0; n < format.dwLineCount; ++n) lines.emplace_back(format.ppsLines[n]);
        return lines;
    }
};

TEST_F(SessionAddressKept, FormatAfterTheSearchEndsGivesTheLinesOfThePick) {
    const std::vector<std::string> truth = {Downing()};
    uint32_t engine = 0;
    for (const KeptCase &c : kKeptCases) {
        SCOPED_TRACE(c.name);
        if (c.engine != engine) {
            ASSERT_NO_FATAL_FAILURE(UseEngine(c.engine));
            engine = c.engine;
        }
        ASSERT_NO_FATAL_FAILURE(ReachDowning(c.engine));
        StatusCode status = -1;
        AddressRecord *record = Pick();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(Format(record, &status), truth) << "right after Address";
        EXPECT_EQ(status, KT_OK);

        // The same pick again, formatted once the search is gone.
        record = Pick();
        ASSERT_NE(record, nullptr);
        if (c.reset == KeptReset::kEndSearch) {
            ASSERT_EQ(EndSearch(), KT_OK);
        } else {
            ASSERT_NO_FATAL_FAILURE(SearchElsewhere(c.engine, c.reset == KeptReset::kSearchAgainCounted));
        }
        EXPECT_EQ(Format(record, &status), truth);
        EXPECT_EQ(status, KT_OK);
        ASSERT_EQ(EndSearch(), KT_OK);
    }
}

// The record stays until the next Address: the engine's search replaced
// twice, then a switch of engine that closes the first one.
TEST_F(SessionAddressKept, RecordOutlivesSearchesAndTheEngine) {
    const std::vector<std::string> truth = {Downing()};
    for (const uint32_t engine : {KT_UF_ENGINE_FUZZY, KT_UF_ENGINE_SIEVE, KT_UF_ENGINE_VERIFY}) {
        SCOPED_TRACE(engine);
        ASSERT_NO_FATAL_FAILURE(UseEngine(engine));
        ASSERT_NO_FATAL_FAILURE(ReachDowning(engine));
        AddressRecord *record = Pick();
        ASSERT_NE(record, nullptr);
        ASSERT_NO_FATAL_FAILURE(SearchElsewhere(engine, true));
        ASSERT_NO_FATAL_FAILURE(SearchElsewhere(engine, false));
        ASSERT_NO_FATAL_FAILURE(UseEngine(engine == KT_UF_ENGINE_FUZZY ? KT_UF_ENGINE_VERIFY : KT_UF_ENGINE_FUZZY));
        StatusCode status = -1;
        EXPECT_EQ(Format(record, &status), truth);
        EXPECT_EQ(status, KT_OK);
    }
}

// ItemText reads other entries' addresses on its own: the record the host
// picked stays the picked one. The two 12 HIGH STREETs of the set, E1 1AA
// picked, N1 1AA read.
TEST_F(SessionAddressKept, ItemTextLeavesThePickedRecord) {
    const struct {
        uint32_t engine;
        const char *text;
        uint64_t flags;
    } cases[] = {{KT_UF_ENGINE_FUZZY, "12 HIGH STREET*", kKeptFuzzyFlags},
                 {KT_UF_ENGINE_VERIFY, "12 HIGH STREET, LONDON", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.engine);
        ASSERT_NO_FATAL_FAILURE(UseEngine(c.engine));
        ASSERT_EQ(Search(c.text, c.flags), KT_OK);
        ASSERT_EQ(Count(), 2u);
        ASSERT_NE(Item(0).text.find("E1 1AA"), std::string::npos) << Item(0).text;
        AddressRecord *record = Pick();
        ASSERT_NE(record, nullptr);
        StatusCode status = -1;
        EXPECT_NE(ItemText(1, &status).find("N1 1AA"), std::string::npos);
        EXPECT_EQ(status, KT_OK);
        EXPECT_EQ(Format(record, &status), std::vector<std::string>{"12 HIGH STREET LONDON E1 1AA"});
        EXPECT_EQ(status, KT_OK);
        ASSERT_EQ(EndSearch(), KT_OK);
    }
}

}  // namespace
}  // namespace kt::test
