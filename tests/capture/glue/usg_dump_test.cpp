// The glue's HTML dump of an instance, written through the kernel's printer
// exactly in its layout, nothing below the trace level; and the trace dumps
// of the match callback: the instance once at the first candidate since
// the last message, every candidate's items and record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/glue/usg_glue.h"
#include "kt_dump.h"
#include "kt_match.h"
#include "kt_memory.h"
#include "support/dump_fixture.h"
#include "support/writers/lld_builder.h"

namespace usg_dump_test {

using namespace kt::capture::glue;

// Checks the HTML page DumpUSG writes for a glue instance, and the trace files UsgMatchCallback
// produces for candidates. SetUp zeroes the instance, Fill gives it known contents, and each test
// sets the global trace level before dumping and then reads the files in the temporary home
// directory. Whether the callback dumps the instance also depends on a trace counter kept outside
// the instance, so tests reset it before their first candidate. TearDown puts the trace level back
// to 0 and frees the search's lists.
class UsgDump : public kt::test::DumpTest {
protected:
    void SetUp() override {
        DumpTest::SetUp();
        // Null pointers and zero counts are what the empty-instance test dumps, and what
        // UsgFreeSearch receives when a test adds nothing.
        std::memset(&instance_, 0, sizeof instance_);
    }
    void TearDown() override {
        // The level is global and would otherwise carry over into the tests that follow.
        gwAppTraceLevel = 0;
        UsgFreeSearch(instance_.tSearch);
        DumpTest::TearDown();
    }

    // The names of the files of the home directory starting with prefix.
    std::vector<std::string> Files(const std::string &prefix) const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(tmp_.path())) {
            const std::string name = entry.path().filename().string();
            // True only for a match at offset 0. An empty prefix matches each name, which lets a
            // test assert that no file was written at all.
            if (name.rfind(prefix, 0) == 0) names.push_back(name);
        }
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A small instance: two orders, two primary points, one exact match
    // with a range text that HTML gives a meaning to, one other match.
    void Fill() {
        std::snprintf(instance_.sCountryCode, sizeof instance_.sCountryCode, "GBR");
        std::snprintf(instance_.sDataDir, sizeof instance_.sDataDir, "/data/gbr");
        UFGlueSearch &s = instance_.tSearch;
        s.dwThreshold = 25;
        s.dwCallbackTime = 1000;
        s.dwStartPos = 16;
        s.wSearchUnder = 3;
        s.bHierarchical = 1;
        // Taken from the kernel's allocator because TearDown hands these lists to UsgFreeSearch.
        s.pwSortOrder = static_cast<uint32_t *>(_AllocFixed(KT_ALLOC_ZERO, 2 * sizeof(uint32_t)));
        s.pwSortOrder[0] = 1;
        s.pwSortOrder[1] = 2;
        s.dwSortOrderCount = s.dwSortOrderAllocated = 2;
        s.ptItemOrder = static_cast<OLT *>(_AllocFixed(KT_ALLOC_ZERO, 2 * sizeof(OLT)));
        s.ptItemOrder[0] = OLT{3, 0, 0};
        // The page shows this element as P110000: P for 0, then each number plus one in hex, so 0
        // gives 1 and 0xFFFF gives 10000. The element before it gives S11 in the same way.
        s.ptItemOrder[1] = OLT{0, 0, 0xFFFF};
        s.dwItemOrderCount = s.dwItemOrderAllocated = 2;
        // Added as 40 and then 16, but expected on the page as "16 40", so the points have to be
        // held or printed in ascending order.
        ASSERT_EQ(UsgAddPrimPoint(s, 40), KT_OK);
        ASSERT_EQ(UsgAddPrimPoint(s, 16), KT_OK);
        MatchItem item{};
        item.dwPos = 16;
        item.tElement = OLT{0, 0, 0};
        item.dwFlags = KT_MATCH_FULL;
        // This match has no text and no flags. It counts in dwMatchCount, which is 2, but the
        // expected table has a single row, the exact match at 16.
        ASSERT_EQ(UsgAddMatch(s, 40, nullptr, 10, 0, 0, &item, 1), KT_OK);
        ASSERT_EQ(UsgAddMatch(s, 16, "4<b>", 80, 1, kUsgFlagExact | kUsgFlagRangeText, &item, 1), KT_OK);
    }

    UFGlueInstance instance_;
};

TEST_F(UsgDump, TheInstanceIsWrittenInItsLayout) {
    // A failed ASSERT inside Fill returns only from Fill; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(Fill());
    gwAppTraceLevel = 3;
    // A dump level equal to the trace level is still written. With -1 as the file, DumpUSG creates
    // a page of its own and puts the label into its name and title.
    ASSERT_EQ(DumpUSG(3, &instance_, -1, "Test"), KT_OK);
    const std::vector<std::string> files = Files("DumpUSG");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with("_Test.html")) << files[0];
    const std::string page = Read(files[0]);
    EXPECT_NE(page.find("<title>USG Dump _Test</title>"), std::string::npos) << page.substr(0, 400);
    const std::string expected =
        "sCountryCode: GBR, sDataDir: /data/gbr, sVersion: ''<br>\n"
        "dwThreshold: 25, bStepIn: F, dwCallbackTime: 1000, dwStartPos: 16<br>\n"
        "wSearchUnder: 3, bHierarchical: T<br>\n"
        "pwSortOrder[2]: 1, 2, <br>\n"
        "ptItemOrder:S11 P110000 <br><br>\n"
        "pdwPrimPoints:16 40 <br>\n"
        "dwPrimPointsAllocated: 100<br><br>\n"
        "UFGlueMatch_t array:<table border=\"1\" cellspacing=\"0\" cellpadding=\"1\">\n"
        "<tr height=\"0\">\n"
        "<td height=\"0\" class=\"sm2\">dwDataPos: 16</td>\n"
        "<td height=\"0\" class=\"sm2\">psMatch: 4&lt;b&gt;</td>\n"
        "<td height=\"0\" class=\"sm2\">wRangeMatchObjType: 1</td>\n"
        "<td height=\"0\" class=\"sm2\">wScore: 80</td>\n"
        "<td height=\"0\" class=\"sm2\">dwFlags: 00000005</td>\n"
        "<td height=\"0\" class=\"sm2\">ptMatchItem:P11 </td>\n"
        "</tr>\n"
        "</table>\n"
        "dwMatchCount: 2, dwExactMatches: 1, dwAllocated: 1000<br><br>\n"
        "</body>\n</html>\n";
    // The comparison starts at the first field, leaving the page head out, and runs to the end of
    // the file, so extra output after the closing tag fails too.
    const size_t start = page.find("sCountryCode: ");
    ASSERT_NE(start, std::string::npos) << page;
    EXPECT_EQ(page.substr(start), expected);
}

TEST_F(UsgDump, AnEmptyInstanceMarksItsEmptyLists) {
    gwAppTraceLevel = 4;
    const int file = OpenScratch("given.html");
    ASSERT_EQ(DumpUSG(4, &instance_, file, "Given"), KT_OK);
    // Into the caller's file, which stays open; no page of its own.
    EXPECT_TRUE(Files("DumpUSG").empty());
    const std::string page = Read("given.html");
    // The empty lists are marked differently: the sort order prints its count of 0 and nothing
    // after it, the others a dash.
    EXPECT_NE(page.find("pwSortOrder[0]: <br>\nptItemOrder: -<br><br>\npdwPrimPoints: -<br>\n"), std::string::npos)
        << page;
    EXPECT_NE(page.find("UFGlueMatch_t array: -<br>\ndwMatchCount: 0, "), std::string::npos) << page;
}

TEST_F(UsgDump, NothingIsWrittenBelowTheTraceLevel) {
    ASSERT_NO_FATAL_FAILURE(Fill());
    gwAppTraceLevel = 3;
    EXPECT_EQ(DumpUSG(4, &instance_, -1, "Test"), KT_OK);
    const UsgScanEnv env{nullptr, "GBR", nullptr, nullptr, &instance_};
    // The call points at the instance's own search while env points at the instance itself, so a
    // dump of the instance shows the same search the callback works on.
    UsgScanCall call{&instance_.tSearch, &env};
    instance_.tSearch.bStepIn = 1;
    instance_.tSearch.dwMaxMatches = ~0ull;
    kt::test::LLDBuilder record("GBR");
    record.Object(KT_OBJ_PREMISE).Level(0, 70).Tag(0, "9");
    kt::test::LLDPtr lld = record.Build();
    MatchItem items[2]{};
    items[0].dwPos = 70;
    // The one real item sits at 70, the position of the record's only level. The entry after it
    // holds 0xFFFFFFFF, which is no position in the record.
    items[0].tElement = OLT{0, 0, 0};
    items[0].dwFlags = KT_MATCH_FULL;
    items[1].dwPos = 0xFFFFFFFF;
    // After the reset this candidate is the first since a message, the case that dumps the
    // instance at level 4. That leaves the trace level as the reason why no file appears.
    UsgResetTraceCounter();
    EXPECT_EQ(UsgMatchCallback(&call, items, 1, nullptr, 1, lld.get()), KT_OK);
    EXPECT_TRUE(Files("").empty());
}

// At level 4: the instance once for the first candidate since the last
// message (again after the counter is reset, as the handler does on each
// message), and one items-and-record dump per candidate, numbered.
TEST_F(UsgDump, CandidatesAreTracedAtLevelFour) {
    gwAppTraceLevel = 4;
    const UsgScanEnv env{nullptr, "GBR", nullptr, nullptr, &instance_};
    UsgScanCall call{&instance_.tSearch, &env};
    instance_.tSearch.bStepIn = 1;
    kt::test::LLDBuilder record("GBR");
    record.Object(KT_OBJ_PREMISE).Level(0, 70).Tag(0, "9");
    kt::test::LLDPtr lld = record.Build();
    MatchItem items[2]{};
    items[0].dwPos = 70;
    items[0].tElement = OLT{0, 0, 0};
    items[0].dwFlags = KT_MATCH_FULL;
    items[1].dwPos = 0xFFFFFFFF;
    UsgResetTraceCounter();
    // Three candidates without a reset between them: one instance dump is expected, but three item
    // dumps.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(UsgMatchCallback(&call, items, 1, nullptr, 1, lld.get()), KT_OK);
    EXPECT_EQ(Files("DumpUSG").size(), 1u);
    const std::vector<std::string> traces = Files("MatchItemsAndLLDataDump");
    // The name has no varying part, so all three dumps land in one file and are told apart by
    // dwMatchIndex 0, 1 and 2.
    ASSERT_EQ(traces, std::vector<std::string>{"MatchItemsAndLLDataDump_GetResult.html"});
    const std::string page = Read(traces[0]);
    for (const char *index : {"dwMatchIndex: 0, ", "dwMatchIndex: 1, ", "dwMatchIndex: 2, "}) {
        EXPECT_NE(page.find(index), std::string::npos) << index;
    }
    UsgResetTraceCounter();
    EXPECT_EQ(UsgMatchCallback(&call, items, 1, nullptr, 1, lld.get()), KT_OK);
    // The fourth candidate is the first after the second reset, so a second instance page joins
    // the first and does not overwrite it.
    EXPECT_EQ(Files("DumpUSG").size(), 2u);
}

}  // namespace usg_dump_test
