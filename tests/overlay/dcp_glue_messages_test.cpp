// The Overlay glue's replies byte for byte: requests written by hand from
// their layouts, sent over an in-process server after the data set was
// selected with the housekeeping client, and the 1652, 1654 (versions 0 and
// 1), 1657 and 1658 bodies compared with bytes worked out by hand from the
// sample data set (support/hosts/overlay_glue_fixture.h).
#include <gtest/gtest.h>

#include <string>

#include "kt_status_overlay.h"
#include "support/hosts/overlay_glue_fixture.h"

namespace kt::test {
namespace {

using DgmBytes = std::string;

// The fields of the grid set with the names the specification gives in
// language 044, for version 1 (with sources) or 0.
DgmBytes DgmGridFields(bool full) {
    const DgmBytes source = full ? OvgU16(0) : DgmBytes();
    return OvgText("Grid Info") + OvgText("Grid ref 044") + OvgU32(11) + OvgU32(0) + OvgText("") + source +  //
           OvgText("Easting") + OvgText("East 044") + OvgU32(5) + OvgU32(0) + OvgText("") + source +       //
           OvgText("Northing") + OvgText("") + OvgU32(5) + OvgU32(0) + OvgText("") + source;
}
DgmBytes DgmFiveFields(bool full) {
    DgmBytes fields;
    for (uint32_t c = 1; c <= 5; ++c) fields += OvgText("F" + std::to_string(c)) + OvgText("") + OvgU32(c) + OvgU32(0) + OvgText("") + (full ? OvgU16(0) : DgmBytes());
    return fields;
}
const DgmBytes kDgmEmptyTrailer = OvgText("") + OvgU16(0) + OvgU16(0);

// The whole version 1 list of the sample: gridgb, five, then supa (linked
// to five: 5 + 2 fields, subsets, the joined rule) and supb; gone.ovd is
// missing and supzero has no rules.
DgmBytes DgmSampleListVersion1() {
    return OvgU32(4) +
           OvgText("GRIDGB") + OvgText("Grid test") + OvgText("") + OvgU32(3) + DgmGridFields(true) + kDgmEmptyTrailer +
           OvgText("FIVE") + OvgText("Five set") + OvgText("GBRSUP") + OvgU32(5) + DgmFiveFields(true) + kDgmEmptyTrailer +
           OvgText("FIVE") + OvgText("Five set") + OvgText("GBRSUP") + OvgU32(7) + DgmFiveFields(true) +
               OvgText("SUPP") + OvgText("Suppressed") + OvgU32(1) + OvgU32(0) + OvgText("") + OvgU16(1) +
               OvgText("WHY") + OvgText("Reason") + OvgU32(20) + OvgU32(16) + OvgText("upper") + OvgU16(1) +
               OvgText("subs") + OvgU16(2) + OvgText("A") + OvgText("Alpha") + OvgText("B") + OvgText("Beta") +
               OvgU16(2) + OvgText("first part second part") + OvgText("rule two") +
           OvgText("supb") + OvgText("Mail preference") + OvgText("supb") + OvgU32(1) +
               OvgText("MPS") + OvgText("Mail") + OvgU32(2) + OvgU32(4) + OvgText("X") + OvgU16(1) +
               OvgText("") + OvgU16(0) + OvgU16(1) + OvgText("MPS=Y");
}

DgmBytes DgmSampleListVersion0() {
    return OvgU32(2) + OvgText("GRIDGB") + OvgText("Grid test") + OvgU32(3) + DgmGridFields(false) +  //
           OvgText("FIVE") + OvgText("Five set") + OvgU32(5) + DgmFiveFields(false);
}

// The head of a lookup body on handle 0: no limit, nothing skipped, empty
// texts, range offset 0.
DgmBytes DgmLookupHead() { return OvgU32(0) + OvgU32(0xFFFFFFFFu) + OvgU32(0) + OvgText("") + OvgU32(0) + OvgText(""); }
// One reference of data id GBR without range offset, first flag as given.
DgmBytes DgmReference(uint8_t first, uint32_t position) {
    return OvgText("GBR") + DgmBytes(1, static_cast<char>(first)) + DgmBytes(1, '\0') + OvgU32(0xFFFFFFFFu) + OvgU32(position);
}

// The 1657 body of the grid set's one item.
DgmBytes DgmGridResult(const std::string &easting, const std::string &northing) {
    return OvgU32(1) + OvgText("GRIDGB") + OvgU32(0) + OvgU32(1) + OvgU32(3) +                    //
           OvgText("Grid Info") + OvgText(easting + " " + northing) + OvgU32(0) +        //
           OvgText("Easting") + OvgText(easting) + OvgU32(0) + OvgText("Northing") + OvgText(northing) + OvgU32(0);
}

class DcpGlueMessages : public OverlayGlueServerTest {
protected:
    void SetUp() override {
        OverlayGlueServerTest::SetUp();
        WriteSampleDataSet();
        ASSERT_EQ(SelectDataSet(), KT_OK);
    }
};

TEST_F(DcpGlueMessages, CreateAnswersTheFirstFreeEntryOfTheTable) {
    ASSERT_EQ(Send(1601, "any body is ignored").status, KT_OK);
    const Exchange first = Send(1602, OvgText("GBR") + OvgText("044"));
    EXPECT_EQ(first.status, KT_OK);
    ASSERT_EQ(first.ReplyId(), 1652u);
    EXPECT_EQ(first.replies[0].dwVersion, 0u);
    EXPECT_EQ(first.Body(), OvgU32(0));
    EXPECT_EQ(Send(1602, OvgText("GBR") + OvgText("044")).Body(), OvgU32(1));
    EXPECT_EQ(Send(1603, OvgU32(0)).status, KT_OK);
    // The freed entry is taken again; destroying asks for no reply.
    const Exchange again = Send(1602, OvgText("GBR") + OvgText(""));
    EXPECT_EQ(again.Body(), OvgU32(0));
    EXPECT_TRUE(Send(1603, OvgU32(1)).replies.empty());
}

TEST_F(DcpGlueMessages, ListOfVersionOneHasDataFileAndSuppressionSets) {
    const uint32_t handle = CreateHandle();
    ASSERT_EQ(handle, 0u);
    const Exchange list = Send(1604, OvgU32(handle), 1);
    EXPECT_EQ(list.status, KT_OK);
    ASSERT_EQ(list.ReplyId(), 1654u);
    EXPECT_EQ(list.Body(), DgmSampleListVersion1());
}

TEST_F(DcpGlueMessages, ListOfVersionZeroHasDataFileSetsOnly) {
    const uint32_t handle = CreateHandle();
    const Exchange list = Send(1604, OvgU32(handle), 0);
    EXPECT_EQ(list.status, KT_OK);
    ASSERT_EQ(list.ReplyId(), 1654u);
    EXPECT_EQ(list.Body(), DgmSampleListVersion0());
}

TEST_F(DcpGlueMessages, InitialiseAndListNeedsNoInstanceBefore) {
    const Exchange list = Send(1608, OvgText("GBR") + OvgText("044"), 1);
    EXPECT_EQ(list.status, KT_OK);
    ASSERT_EQ(list.ReplyId(), 1658u);
    EXPECT_EQ(list.Body(), DgmSampleListVersion1());
    // Without a language the plain keys name the grid fields; the handle
    // was a temporary one: the table is still empty.
    const Exchange plain = Send(1608, OvgText("GBR") + OvgText(""), 0);
    const DgmBytes plainGrid = OvgText("Grid Info") + OvgText("Grid reference") + OvgU32(11) + OvgU32(0) + OvgText("") +  //
                        OvgText("Easting") + OvgText("East") + OvgU32(5) + OvgU32(0) + OvgText("") +               //
                        OvgText("Northing") + OvgText("") + OvgU32(5) + OvgU32(0) + OvgText("");
    EXPECT_EQ(plain.Body(), OvgU32(2) + OvgText("GRIDGB") + OvgText("Grid test") + OvgU32(3) + plainGrid + OvgText("FIVE") + OvgText("Five set") +
                                OvgU32(5) + DgmFiveFields(false));
    EXPECT_EQ(Send(1604, OvgU32(0)).status, KT_ERR_DCP_BAD_GLUE_HANDLE);
}

TEST_F(DcpGlueMessages, LookupAnswersTheItemsOfTheOpenSets) {
    const uint32_t handle = CreateHandle();
    ASSERT_EQ(handle, 0u);
    // Nothing open: no results.
    EXPECT_EQ(Send(1607, DgmLookupHead() + "\xFE" + OvgU32(2), 3).Body(), OvgU32(0));
    const Exchange open = Send(1605, OvgU32(handle) + OvgText("GRIDGB"));
    EXPECT_EQ(open.status, KT_OK);
    EXPECT_TRUE(open.replies.empty());

    struct Case {
        const char *name;
        uint32_t version;
        DgmBytes form;
        DgmBytes reply;
    };
    const Case cases[] = {
        {"positions v3", 3, "\xFE" + OvgU32(2), DgmGridResult("12345", "67890")},
        {"positions v1, no form byte", 1, OvgU32(2), DgmGridResult("12345", "67890")},
        {"references v3", 3, "\xFF" + OvgU16(1) + DgmReference(1, 5) + OvgU32(0), DgmGridResult("52345", "21456")},
        {"references v2", 2, "\xFF" + OvgU16(1) + DgmReference(1, 5) + OvgU32(0), DgmGridResult("52345", "21456")},
        {"one reference v1, positions to the end", 1, "\xFF" + DgmReference(1, 5), DgmGridResult("52345", "21456")},
        // A set without identity takes a reference's positions only when its
        // first flag is set.
        {"reference without first flag", 3, "\xFF" + OvgU16(1) + DgmReference(0, 5) + OvgU32(0), OvgU32(1) + OvgText("GRIDGB") + OvgU32(0) + OvgU32(0)},
        // Position 3 falls between entries: found nothing, no item.
        {"between entries", 3, "\xFE" + OvgU32(3), OvgU32(1) + OvgText("GRIDGB") + OvgU32(0) + OvgU32(0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Exchange lookup = Send(1607, DgmLookupHead() + c.form, c.version);
        EXPECT_EQ(lookup.status, KT_OK);
        ASSERT_EQ(lookup.ReplyId(), 1657u);
        EXPECT_EQ(lookup.Body(), c.reply);
    }
    // After 1606 the set gives no result any more.
    EXPECT_EQ(Send(1606, OvgU32(handle) + OvgText("GRIDGB")).status, KT_OK);
    EXPECT_EQ(Send(1607, DgmLookupHead() + "\xFE" + OvgU32(2), 3).Body(), OvgU32(0));
}

// The same replies when the server's worker threads serve the requests.
class DcpGlueWorkers : public DcpGlueMessages {
protected:
    bool ServeInline() const override { return false; }
};

TEST_F(DcpGlueWorkers, ListAndLookupReplies) {
    const uint32_t handle = CreateHandle();
    ASSERT_EQ(handle, 0u);
    EXPECT_EQ(Send(1604, OvgU32(handle), 1).Body(), DgmSampleListVersion1());
    ASSERT_EQ(Send(1605, OvgU32(handle) + OvgText("GRIDGB")).status, KT_OK);
    EXPECT_EQ(Send(1607, DgmLookupHead() + "\xFE" + OvgU32(2), 3).Body(), DgmGridResult("12345", "67890"));
}

}  // namespace
}  // namespace kt::test
