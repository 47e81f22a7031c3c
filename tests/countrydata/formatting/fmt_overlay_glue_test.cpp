// Overlay items in formatted addresses end to end, as a host runs them: a
// data set with two Overlay data files (the grid set GRIDGB and a generic
// set FIVE, both with data at positions 2 and 5) served by the
// housekeeping and Overlay glues in this process, the country data and its
// default layout made by KTCDF_Create on the connection, and addresses
// formatted by KTFAddr_CreateV2 with a lookup entry of data positions or
// of an Overlay reference. The printed texts of both sets, the hits of the
// configured items, and the one Overlay handle of the layout (opened by
// the first formatting, closed when the layout is deleted) are checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "countrydata/cdf_record.h"
#include "tests/countrydata/formatting/fmt_engine_fixture.h"
#include "kt_countrydata.h"
#include "kt_format.h"
#include "kt_lld.h"
#include "kt_overlay.h"
#include "overlay/client/dcp_client.h"
#include "support/writers/lld_builder.h"
#include "support/hosts/overlay_glue_fixture.h"

namespace kt::test {
namespace {

constexpr uint64_t kFogCaptureFlags = 0x110;  // what the capture framework passes

// The record bits of one generic record, most significant bit first.
std::string FogBits(const GenRecordWriter &record) {
    std::string bits;
    for (uint64_t i = 0; i < record.BitCount(); ++i) bits += (record.Bytes()[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return bits;
}

// A generic set "GEN-FIVE" (set code FIVE) of five number fields F1 to F5
// like the glue fixture's, without an identity (it answers the first
// reference of a lookup) and with data: position 2 holds 1, 22, 333, 4444,
// 55555 and position 5 holds 6, 77, 888, 9999, 12345.
OvdWriter FogFiveWithData() {
    static const OvdTable kStep = {{"0", 0, 0}, {"1", 3, 1}};
    static const OvdTable kLength = {{"0", 16, 0}, {"10", 0, kOvdEmpty}, {"11", 0, kOvdLink}};
    OvdWriter writer;
    writer.SetCode("GEN-FIVE", "File name");
    writer.SetTables(kStep, kLength);
    const std::string at2 = FogBits(GenRecordWriter().Number(1).Number(22).Number(333).Number(4444).Number(55555));
    const std::string at5 = FogBits(GenRecordWriter().Number(6).Number(77).Number(888).Number(9999).Number(12345));
    OvdRecord root = writer.NewRecord();
    root.Empty(2).Data(3, at2).Data(0, at5);
    writer.SetRoot(root);
    GenTableSpec table{"Table0", {}};
    for (uint16_t c = 1; c <= 5; ++c) table.columns.push_back({"F" + std::to_string(c), c, {}});
    const std::vector<GenLangSpec> langs = {{"044", "Five set", {table}}};
    GenProgramWriter program;
    for (int i = 0; i < 5; ++i) program.Number(0);
    writer.SetPluginBlock(GenBlock(program.End().Bytes(), langs));
    return writer;
}

// The tail block of gbr.dts: the country data with its default layout
// (street; the grid reference; two fields of FIVE; the imputation mark of
// Easting) and the data set's two Overlay files.
DataFileBlock FogDataSet() {
    DataFileBlock block;
    block.date = "01/02/2024";
    block.keys =
        "CountryName=Britain\n"
        "Comment=Standard\n"
        "DefaultItemOrder=S11\n"
        "StreetLevels=1,1\n+Street\n"
        "AddressLineCount=4\n"
        "AddressLine1=S11\n"
        "AddressLine2=GRIDGB.Easting,GRIDGB.Northing\n"
        "AddressLine3=FIVE.F2,FIVE.F5\n"
        "AddressLine4=GRIDGB.Easting.IsImputed\n"
        "OVFiles=gridgb,five\n"
        "[GRIDGB]\n"
        "OVFieldNames=Grid reference\n"
        "+East\n"
        "[KTDefault]\n"
        "Date=01/02/2024\n";
    return block;
}

class FmtOverlayGlue : public OverlayGlueServerTest {
protected:
    void SetUp() override {
        OverlayGlueServerTest::SetUp();
        WriteDataSet(DataDir(), "gbr", FogDataSet());
        WriteOvd(GridSet("GRIDGB", "Grid test"), "gridgb.ovd");
        WriteOvd(FogFiveWithData(), "five.ovd");
        ASSERT_EQ(SelectDataSet(), KT_OK);
        ASSERT_EQ(KTCDF_Create(&cd_, &layout_, client_, "GBR", "044", kFogCaptureFlags), KT_OK);
        ASSERT_NE(cd_, nullptr);
        ASSERT_NE(layout_, nullptr);
    }
    void TearDown() override {
        KTFormat_DeleteSpec(layout_);
        layout_ = nullptr;
        KTCDF_Delete(cd_);
        cd_ = nullptr;
        OverlayGlueServerTest::TearDown();
    }

    // Formats "HIGH STREET" with the one lookup entry.
    FmtEngineResult Format(const OverlayLookupEntry &lookup, std::vector<std::string> *hits) {
        LLDBuilder builder("GBR");
        builder.Object(3).Level(0, 100).Tag(0, "HIGH STREET");
        LLDPtr lld = builder.Build();
        OverlayLookupEntry entry = lookup;
        FormattedAddress *addr = nullptr;
        const StatusCode status =
            KTFAddr_CreateV2(layout_, &addr, lld.get(), nullptr, &entry, KT_FADDR_RANGE_WHOLE, nullptr, 0, 0);
        hits->clear();
        for (uint32_t h = 0; addr != nullptr && h < addr->dwHitCount; ++h) {
            const FormattedOverlayHit &hit = addr->ptHits[h];
            hits->push_back(std::string(hit.ptItem != nullptr ? hit.ptItem->sToken : "?") + "=" +
                            std::to_string(hit.dwHit));
        }
        return FmtEngineCollect(status, addr);
    }

    // The handles the country data's Overlay client holds open.
    uint64_t OpenClientHandles() const {
        const auto *client = static_cast<const OverlayClient *>(cd_->pvOverlayClient);
        if (client == nullptr || client->pptHandles == nullptr) return 0;
        uint64_t open = 0;
        for (uint64_t h = 0; h < client->qwCapacity; ++h) open += client->pptHandles[h] != nullptr ? 1 : 0;
        return open;
    }

    CountryData *cd_ = nullptr;
    FormatSpec *layout_ = nullptr;
};

TEST_F(FmtOverlayGlue, BothSetsPrintThroughTheLayoutsOneHandle) {
    ASSERT_EQ(layout_->dwOverlaySetCount, 2u);
    EXPECT_STREQ(layout_->ppsOverlaySets[0], "GRIDGB");
    EXPECT_STREQ(layout_->ppsOverlaySets[1], "FIVE");
    EXPECT_EQ(layout_->pvOverlayHandle, nullptr);   // opened by the first formatting
    const uint64_t before = OpenClientHandles();

    static const uint64_t kAt2[] = {2, 0};
    OverlayRef ref{};
    std::snprintf(ref.sDataId, sizeof ref.sDataId, "GBR");
    ref.bDtsLeaf = 1;
    ref.adwPos[0] = 5;
    ref.dwMergedRangeOffset = KT_LLD_NONE;
    const struct {
        const char *name;
        OverlayLookupEntry entry;
        std::vector<std::string> lines;
    } cases[] = {
        {"position 2", {nullptr, kAt2, nullptr, 0, nullptr, nullptr},
         {"HIGH STREET", "12345 67890", "22 55555", "N"}},
        {"reference to 5", {nullptr, nullptr, nullptr, 0, nullptr, &ref},
         {"HIGH STREET", "52345 21456", "77 12345", "N"}},
    };
    void *handle = nullptr;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> hits;
        const FmtEngineResult r = Format(c.entry, &hits);
        ASSERT_EQ(r.status, KT_OK);
        EXPECT_EQ(r.lines, c.lines);
        ASSERT_EQ(r.flags.size(), 4u);
        for (uint32_t line = 1; line < 4; ++line) {
            EXPECT_EQ(r.flags[line] & (KT_FADDR_LINE_OVERLAY_FAILED | KT_FADDR_LINE_OVERLAY_EMPTY), 0u) << line;
        }
        // Every configured item printed a text; the imputation mark's hit
        // is the record whose token ends ".IsImputed".
        EXPECT_EQ(hits, (std::vector<std::string>{"GRIDGB.Easting=1", "GRIDGB.Northing=1", "FIVE.F2=1", "FIVE.F5=1",
                                                  "GRIDGB.Easting.IsImputed=1"}));
        // One handle for the layout, kept from the first formatting on.
        ASSERT_NE(layout_->pvOverlayHandle, nullptr);
        if (handle == nullptr) handle = layout_->pvOverlayHandle;
        EXPECT_EQ(layout_->pvOverlayHandle, handle);
        EXPECT_EQ(OpenClientHandles(), before + 1);
        EXPECT_EQ(layout_->dwOverlaySetCount, 2u);
    }

    KTFormat_DeleteSpec(layout_);
    layout_ = nullptr;
    EXPECT_EQ(OpenClientHandles(), before);
}

// Both sets answer with status 0 and no record: nothing is printed, nothing
// is hit, and the lines get no Overlay mark (no failing set, no record
// without text).
TEST_F(FmtOverlayGlue, PositionWithoutDataPrintsNothing) {
    static const uint64_t kAt3[] = {3, 0};   // no entry of either set
    std::vector<std::string> hits;
    const FmtEngineResult r = Format({nullptr, kAt3, nullptr, 0, nullptr, nullptr}, &hits);
    ASSERT_EQ(r.status, KT_OK);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"HIGH STREET", "", "", ""}));
    ASSERT_EQ(r.flags.size(), 4u);
    for (uint32_t line = 1; line < 4; ++line) EXPECT_EQ(r.flags[line], KT_FMT_LINE_HAS_OVERLAY) << line;
    EXPECT_EQ(hits, (std::vector<std::string>{"GRIDGB.Easting=0", "GRIDGB.Northing=0", "FIVE.F2=0", "FIVE.F5=0",
                                              "GRIDGB.Easting.IsImputed=0"}));
}

}  // namespace
}  // namespace kt::test
