// The session dump: written only at its trace level, counted, well-formed
// HTML whatever the texts hold; and the flag word as the dump prints it.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "capture/format/ufdump.h"
#include "kt_dump.h"
#include "support/capture/capture_fixture.h"
#include "support/dump_fixture.h"
#include "support/html_check.h"
#include "support/writers/lld_builder.h"
#include "support/writers/picklist_builder.h"

namespace {

using kt::capture::DumpPicklist;
using kt::capture::UFDumpCount;
using kt::test::CaptureSession;
using kt::test::PicklistBuilder;

// The page with the cells that the address dump leaves open closed, so
// that the checker sees only what the data could have added.
std::string UFDumpClosedCells(std::string page) {
    // Each pair holds the text as dumped and the same text with its missing end tags. The first
    // closes the bold and leaves the cell end as it was; the second adds the cell end before the
    // next cell starts.
    for (const auto &[open, closed] : {std::pair<std::string, std::string>{"<b>OLT</td>", "<b>OLT</b></td>"},
                                       {"</b>\n<td", "</b></td>\n<td"}}) {
        // The search goes on behind the text just written. For the first pair that is 15
        // characters on, not the 11 that were replaced.
        for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + closed.size()))
            page.replace(at, open.size(), closed);
    }
    return page;
}

// Raises the global trace level to 3 for each test, the level the tests pass to DumpPicklist, and
// puts it back to 0 afterwards so that other tests do not start writing dumps.
class UFDumpPage : public kt::test::DumpTest {
protected:
    void SetUp() override {
        DumpTest::SetUp();
        gwAppTraceLevel = 3;
    }
    void TearDown() override {
        gwAppTraceLevel = 0;
        DumpTest::TearDown();
    }

    // A session with a current list of two entries, the second stepped
    // from a parent entry, and texts that HTML gives a meaning to.
    static void Fill(CaptureSession &session, PicklistBuilder &parent) {
        // The current list is the child list inside the parent's first entry, linked back through
        // ptStepFrom and ptParent, which gives the dump a parent list and a stepped-from entry to
        // print. The two entries differ on purpose: the first has flags, a score, references and
        // an address, the second only a text, so that both the filled and the "None" forms appear.
        UFInstance *s = session.get();
        std::snprintf(s->sCountryCode, sizeof s->sCountryCode, "GBR");
        std::snprintf(s->sSearch, sizeof s->sSearch, "<b>&'\"");
        s->dwStartupFlags = 0x21;
        parent.Entry("Parent <entry>");
        PicklistItem *from = &parent.get()->ptItems[0];
        Picklist *child = &from->tChild;
        child->ptStepFrom = from;
        child->ptParent = parent.get();
        PicklistBuilder list(child);
        kt::test::LLDBuilder address("GBR");
        address.Object(KT_OBJ_STREET).Level(0, 500).Tag(0, "HIGH<STREET>");
        list.Entry("High <Street>").Flags(0x40001000).Score(80).Refs({7, 12}).Data(address.Build());
        list.Entry("Low & Street");
        s->ptCurrent = child;
    }
};

TEST_F(UFDumpPage, BelowItsLevelNothingIsWritten) {
    CaptureSession session;
    gwAppTraceLevel = 2;
    // The count runs on from dump to dump and the fixture does not reset it, so the tests compare
    // it with a value read beforehand.
    const uint32_t before = UFDumpCount();
    DumpPicklist(3, session.get(), "ufout_Test");
    EXPECT_EQ(UFDumpCount(), before);
    EXPECT_FALSE(Exists("DumpUFW3_ufout_Test.html"));
}

TEST_F(UFDumpPage, ThePageShowsTheSessionItsListsAndEntries) {
    CaptureSession session;
    kt::test::OwnedPicklist parentList;
    PicklistBuilder parent(parentList.get());
    Fill(session, parent);
    const uint32_t before = UFDumpCount();
    DumpPicklist(3, session.get(), "ufout_Test");
    EXPECT_EQ(UFDumpCount(), before + 1);
    const std::string page = Read("DumpUFW3_ufout_Test.html");
    ASSERT_FALSE(page.empty());
    // An empty answer means that the checker found no problem. The pieces below are looked for in
    // the page as written, without the closed cells.
    EXPECT_EQ(kt::test::HtmlProblem(UFDumpClosedCells(page)), "");
    // The pieces with &lt;, &amp;, &#39; or &quot; prove the escaping: the search text <b>&'" must
    // come out as &lt;b&gt;&amp;&#39;&quot;, and the address tag is escaped as well. Reference 12
    // is the second of {7, 12} and so prints under index 1.
    for (const char *piece : {
             "Dump count: ",
             "Called from: ufout_Test<br>\n",
             "<b>UF:</b><br>\n",
             "sCountryCode: GBR, ",
             "sSearch: '&lt;b&gt;&amp;&#39;&quot;', ",
             "dwStartupFlags: 000000000010000121 (hex)<br>\n",
             "<b>INITIAL PICKLIST 1</b><br>\n",
             "<b>CURRENT PICKLIST:</b><br>\n",
             "<b>PARENT PICKLIST - 0 (&#39;&#39;):</b><br>\n",
             "&amp;tBase: ",
             "<b>STEP FROM MATCH 0:</b><br>\nsPicklist: 'Parent &lt;entry&gt;'<br>\n",
             "<b>CURRENT MATCH 0:</b><br>\nsPicklist: 'High &lt;Street&gt;'<br>\n",
             "40001000 INFORMATIONAL BOTTOM <br>\n",
             "pdwDataObject[1]: 000000012<br>\n",
             "<b>CURRENT MATCH 1:</b><br>\nsPicklist: 'Low &amp; Street'<br>\n",
             "pdwDataObject: None.<br>\n",
             "HIGH&lt;STREET&gt;",
             "</html>\n",
         }) {
        EXPECT_NE(page.find(piece), std::string::npos) << piece;
    }
    EXPECT_LT(page.find("CURRENT MATCH 0"), page.find("CURRENT MATCH 1"));
    // Every later dump counts on.
    DumpPicklist(3, session.get(), "ufout_Test");
    // The comma ends the number, so that an expected count of 5 is not found in a count of 50.
    EXPECT_NE(Read("DumpUFW3_ufout_Test.html").find("Dump count: " + std::to_string(before + 2) + ","),
              std::string::npos);
}

// 0x40001000 has bits 30 and 12 set, and the name for bit 30, INFORMATIONAL, comes first. 0x200 is
// a bit without a name: it prints as <Unknown>, with its angle brackets escaped for the page. The
// value itself is padded to eight hex digits.
TEST_F(UFDumpPage, FlagsPrintFromTheHighestBitDown) {
    const int handle = OpenScratch("flags.html");
    SetPrintFile(handle);
    kt::capture::PrintUFFlags(0x40001000);
    Print("|");
    kt::capture::PrintUFFlags(0x200);
    // The file is closed before it is read back, and the print target is reset so that later
    // prints do not go to a closed handle.
    Close(handle);
    SetPrintFile(-1);
    EXPECT_EQ(Read("flags.html"), "40001000 INFORMATIONAL BOTTOM |00000200 &lt;Unknown&gt; ");
}

}  // namespace
