// kt-test: own-unit
// Overlay retrieval as formatting runs it, against a fake Overlay server on
// the in-process transport that answers 1601-1700 and counts the requests:
// the country data lists its sets through the client it creates, a layout
// opens its handle once and closes it when deleted, sets that cannot be
// opened leave the layout, single-line layouts look nothing up, and the
// messaging statuses end the formatting.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "countrydata/cdf_create.h"
#include "tests/countrydata/formatting/fmt_engine_fixture.h"
#include "kt_format.h"
#include "kt_overlay.h"
#include "kt_status_comms.h"
#include "kt_status_countrydata.h"
#include "support/cdf_fixture.h"
#include "support/hosts/dcp_test_server.h"
#include "support/writers/lld_builder.h"

namespace {

using namespace kt::test::dcp;

// Country text: one street level; its own layout lines (the single-line
// templates) print the street and the Overlay items QA.V and QB.V.
constexpr const char *kOvrLines = "AddressLineCount=3\nAddressLine1=S11\nAddressLine2=QA.V\nAddressLine3=QB.V\n";

class FmtOverlayRetrieve : public DcpClientTest {
protected:
    void SetUp() override {
        DcpClientTest::SetUp();
        Answer(1608, {1658, SetListBytes({ServerSet("QA"), ServerSet("QB")})});
        AnswerList({ServerSet("QA"), ServerSet("QB")});
        AnswerResults({WireResult{"QA", 0, {{WireValue{"V", "111", 0}}, {WireValue{"V", "222", 0}}}},
                       WireResult{"QB", 0, {{WireValue{"V", "333", 0}}}}});
    }
    void TearDown() override {
        for (FormatSpec *spec : specs_) KTFormat_DeleteSpec(spec);
        specs_.clear();
        if (cd_ != nullptr) KTCDF_Delete(cd_);
        cd_ = nullptr;
        texts_.clear();
        DcpClientTest::TearDown();
    }

    // The country data made on the connection, as a host makes it: its
    // Overlay sets come from the server (1608).
    CountryData *Country() {
        texts_.push_back(std::make_unique<kt::test::IniText>(
            kt::test::CdfModelCountry(std::string("StreetLevels=1,1\n+Street\n") + kOvrLines, "S11")));
        EXPECT_EQ(kt::cdf::CreateCountryData(&cd_, texts_.back()->get(), "GBR", nullptr, 0, connection_), KT_OK);
        return cd_;
    }
    FormatSpec *Layout() {
        texts_.push_back(std::make_unique<kt::test::IniText>(std::string("[Layout]\n") + kOvrLines));
        FormatSpec *spec = nullptr;
        EXPECT_EQ(KTFormat_CreateSpecEx(&spec, cd_, texts_.back()->get(), "Layout", ""), KT_OK);
        if (spec != nullptr) specs_.push_back(spec);
        return spec;
    }
    void Delete(FormatSpec *spec) {
        std::erase(specs_, spec);
        KTFormat_DeleteSpec(spec);
    }

    // Formats a street address with one lookup entry.
    kt::test::FmtEngineResult Format(FormatSpec *spec) {
        kt::test::LLDBuilder builder("GBR");
        builder.Object(3).Level(0, 100).Tag(0, "HIGH STREET");
        kt::test::LLDPtr lld = builder.Build();
        OverlayRef ref{};
        std::memcpy(ref.sDataId, "GBR", 4);
        ref.adwPos[0] = 100;
        ref.dwMergedRangeOffset = 0xFFFFFFFFu;
        OverlayLookupEntry entry{nullptr, nullptr, lld.get(), 0, nullptr, &ref};
        FormattedAddress *addr = nullptr;
        const StatusCode status = KTFAddr_CreateAddressV3(spec, &addr, lld.get(), nullptr, &entry, 1);
        return kt::test::FmtEngineCollect(status, addr);
    }

    size_t CountRequests(uint32_t id) {
        const std::vector<uint32_t> ids = RequestIds();
        return static_cast<size_t>(std::count(ids.begin(), ids.end(), id));
    }
    // How often the error history's newest entries hold the text.
    static size_t Reported(const std::string &text) {
        size_t count = 0;
        for (uint32_t n = 0; n < 40; ++n) {
            const char *entry = LowErrorLogGet(KT_ERRQUERY_ALL, n);
            if (entry != nullptr && std::string(entry).find(text) != std::string::npos) ++count;
        }
        return count;
    }

    CountryData *cd_ = nullptr;

private:
    std::vector<std::unique_ptr<kt::test::IniText>> texts_;
    std::vector<FormatSpec *> specs_;
};

TEST_F(FmtOverlayRetrieve, HandleOpenedOnceSetsJoinedAndClosedWithTheLayout) {
    ASSERT_NE(Country(), nullptr);
    FormatSpec *spec = Layout();
    ASSERT_NE(spec, nullptr);
    ForgetRequests();

    kt::test::FmtEngineResult first = Format(spec);
    ASSERT_EQ(first.status, KT_OK);
    EXPECT_EQ(first.lines, (std::vector<std::string>{"HIGH STREET", "111;222", "333"}));
    EXPECT_EQ(RequestIds(), (std::vector<uint32_t>{1602, 1604, 1605, 1605, 1607}));
    ASSERT_NE(spec->pvOverlayHandle, nullptr);

    ForgetRequests();
    kt::test::FmtEngineResult second = Format(spec);
    ASSERT_EQ(second.status, KT_OK);
    EXPECT_EQ(second.lines, first.lines);
    EXPECT_EQ(RequestIds(), (std::vector<uint32_t>{1607}));   // the handle and its sets stay open

    ForgetRequests();
    Delete(spec);
    EXPECT_EQ(CountRequests(1603), 1u);
}

TEST_F(FmtOverlayRetrieve, SetThatCannotBeOpenedLeavesTheLayoutOnce) {
    ASSERT_NE(Country(), nullptr);
    AnswerList({ServerSet("QA")});   // QB is not served: opening it fails
    AnswerResults({WireResult{"QA", 0, {{WireValue{"V", "111", 0}}, {WireValue{"V", "222", 0}}}}});
    FormatSpec *spec = Layout();
    ASSERT_NE(spec, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        kt::test::FmtEngineResult r = Format(spec);
        ASSERT_EQ(r.status, KT_OK);
        EXPECT_EQ(r.lines, (std::vector<std::string>{"HIGH STREET", "111;222", ""}));
    }
    ASSERT_EQ(spec->dwOverlaySetCount, 1u);
    EXPECT_STREQ(spec->ppsOverlaySets[0], "QA");
    EXPECT_EQ(Reported("CDF: Error while opening Overlay set. Removing"), 1u);
    EXPECT_EQ(CountRequests(1605), 1u);
}

TEST_F(FmtOverlayRetrieve, SingleLineLayoutSendsNoLookup) {
    ASSERT_NE(Country(), nullptr);
    FormatSpec *spec = nullptr;
    ASSERT_EQ(KTFormat_CreateSingleLine(&spec, cd_, 100, 0, 0), KT_OK);
    ASSERT_NE(spec, nullptr);
    ASSERT_EQ(spec->dwOverlaySetCount, 2u);
    ForgetRequests();
    kt::test::FmtEngineResult r = Format(spec);
    EXPECT_EQ(r.status, KT_OK);
    EXPECT_EQ(CountRequests(1607), 0u);
    EXPECT_EQ(CountRequests(1602), 1u);   // its own handle
    KTFormat_DeleteSpec(spec);
    EXPECT_EQ(CountRequests(1603), 1u);
}

// Overlay items that print nothing still mark the line they stand on: a
// set whose result fails or is missing 0x8000, a record without text 0x20000.
TEST_F(FmtOverlayRetrieve, SilentItemsMarkTheirLines) {
    const struct {
        const char *name;
        std::vector<WireResult> results;
        uint64_t qbMarks;
    } cases[] = {
        {"failing set", {WireResult{"QA", 0, {{WireValue{"V", "111", 0}}}}, WireResult{"QB", -1234, {}}},
         KT_FADDR_LINE_OVERLAY_FAILED},
        {"missing set", {WireResult{"QA", 0, {{WireValue{"V", "111", 0}}}}}, KT_FADDR_LINE_OVERLAY_FAILED},
        {"record without text", {WireResult{"QA", 0, {{WireValue{"V", "111", 0}}}},
                                 WireResult{"QB", 0, {{WireValue{"V", "", 0}}}}},
         KT_FADDR_LINE_OVERLAY_EMPTY},
    };
    ASSERT_NE(Country(), nullptr);
    constexpr uint64_t kMarks = KT_FADDR_LINE_OVERLAY_FAILED | KT_FADDR_LINE_OVERLAY_EMPTY;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AnswerResults(c.results);
        FormatSpec *spec = Layout();
        ASSERT_NE(spec, nullptr);
        const kt::test::FmtEngineResult r = Format(spec);
        ASSERT_TRUE(r.made);
        ASSERT_EQ(r.lines.size(), 3u);
        EXPECT_EQ(r.lines[1], "111");
        EXPECT_EQ(r.flags[1] & kMarks, 0u);
        EXPECT_EQ(r.lines[2], "");
        EXPECT_EQ(r.flags[2] & kMarks, c.qbMarks);
        Delete(spec);
    }
}

TEST_F(FmtOverlayRetrieve, MessagingStatusesEndTheFormatting) {
    const struct {
        uint32_t request;
        StatusCode status;
        StatusCode result;   // of the formatting
    } cases[] = {
        {1605, KT_ERR_COMMS_LOST, KT_ERR_COMMS_LOST},
        {1605, KT_ERR_COMMS_REFUSED, KT_ERR_COMMS_REFUSED},
        {1605, KT_ERR_COMMS_TIMEOUT, KT_ERR_COMMS_TIMEOUT},
        {1607, KT_ERR_COMMS_LOST, KT_ERR_COMMS_LOST},
        {1607, KT_ERR_COMMS_REFUSED, KT_ERR_COMMS_REFUSED},
        {1607, KT_ERR_COMMS_TIMEOUT, KT_ERR_COMMS_TIMEOUT},
        {1607, KT_ERR_CDF_ELEMENT_RANGE, KT_OK},   // any other lookup failure: Overlay texts left out
    };
    ASSERT_NE(Country(), nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.request) + " " + std::to_string(c.status));
        FormatSpec *spec = Layout();
        ASSERT_NE(spec, nullptr);
        const uint32_t sets = spec->dwOverlaySetCount;
        Answer(c.request, {0, "", c.status});
        ForgetRequests();
        kt::test::FmtEngineResult r = Format(spec);
        EXPECT_EQ(r.status, c.result);
        EXPECT_EQ(r.made, c.result == KT_OK);
        EXPECT_EQ(CountRequests(c.request), 1u);   // the first failure ends the walk
        if (c.result == KT_OK) {
            EXPECT_EQ(r.lines, (std::vector<std::string>{"HIGH STREET", "", ""}));
            EXPECT_GE(Reported("CDF: Error while retrieving Overlay"), 1u);
        }
        if (c.request == 1607) {
            Answer(1607, {1657, LookupResultBytes({})});
        } else {
            Answer(1605, {});
            // The failing connection said nothing about the set: the next
            // formatting opens it again and keeps it.
            ForgetRequests();
            EXPECT_EQ(Format(spec).status, KT_OK);
            EXPECT_GE(CountRequests(1605), 1u);
            EXPECT_EQ(spec->dwOverlaySetCount, sets);
        }
        Delete(spec);
    }
}

}  // namespace
