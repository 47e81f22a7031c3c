// The HTML dumps of LLD records and match items and the listing of matched
// elements: written only at the trace level, counted, escaped, appended or
// replaced by match index, and into a caller's file when one is given.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

#include "datastore/lld/lld_combine.h"
#include "kt_dump.h"
#include "kt_lld_combine.h"
#include "support/dump_fixture.h"
#include "support/html_check.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::test::LLDBuilder;
using kt::test::LLDPtr;

// Runs the dumps at trace level 2. As the tests show, a dump of level 2 is then written and one of
// level 3 is not.
class LLDDump : public kt::test::DumpTest {
protected:
    void SetUp() override {
        DumpTest::SetUp();
        gwAppTraceLevel = 2;
    }
    void TearDown() override {
        // The trace level is a global, so it is reset here; left at 2 it would carry over into
        // later tests of the same process.
        gwAppTraceLevel = 0;
        DumpTest::TearDown();
    }

    // A street level with a merged position, a tag of every kind of
    // character that HTML gives a meaning to, and a range level.
    static LLDPtr Sample() {
        // The literal of the first tag is split after its hex escapes because A, B and C are hex
        // digits: unsplit, "\x05A" would be read as one longer escape. The tag has match number 2,
        // whereas the second tag has none and is printed as 65535.
        LLDBuilder b("ADS");
        b.Object(KT_OBJ_STREET)
            .Level(1, 500)
            .Flags(0x9001)
            .Merged(700, 3)
            .Tag(0, "<b>&\"'\x05" "A\x0b" "B\x11" "C", 2)
            .Tag(4, "PLAIN");
        // This level gets no merged values, so the dump shows 4294967295 in both of their cells.
        // The suffixes and the match text each contain a character that needs escaping, which
        // covers the texts of a range item too.
        auto range = b.Object(KT_OBJ_RANGE).Level(0, 600).Range(1, 2);
        range.Item().Numeric(12, 3).Step(2).IxType(1).Element(KT_OBJ_STREET, 1, 4).Fractions(1, 2, 3, 4).Suffixes(
            "<A", "D&").Match("x'y");
        return b.Build();
    }
};

// The page with the cells that the dump format leaves open closed, so that
// the checker sees only what the data could have added.
std::string Closed(std::string page) {
    // The second pattern finds only cells without an end tag: in a complete cell "</td>" stands
    // between "</b>" and the line break, so it is not closed twice.
    for (const auto &[open, closed] : {std::pair<std::string, std::string>{"<b>OLT</td>", "<b>OLT</b></td>"},
                                       {"</b>\n<td", "</b></td>\n<td"}}) {
        // The search resumes behind the inserted text, so a replacement is not scanned again.
        for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + closed.size())) {
            page.replace(at, open.size(), closed);
        }
    }
    return page;
}

// Two reasons for silence are tried separately: level 3 with a record, and level 1, which would be
// written, with a null record. In both cases neither a page appears nor a counter moves.
TEST_F(LLDDump, NothingIsWrittenAboveTheTraceLevelOrWithoutARecord) {
    LLDPtr lld = Sample();
    // The fields are, in order, data position, element (object, level, tag), flags, match number,
    // input position and characters matched.
    const MatchItem item{900, {KT_OBJ_STREET, 1, 0}, 0x1, 0, 0, 4};
    const uint32_t lldDumps = kt::store::LLDDumpCount();
    const uint32_t matchDumps = kt::store::MatchItemsDumpCount();
    DumpLLData(3, 3, lld.get(), -1, "x", 0);
    DumpLLData(1, 3, nullptr, -1, "x", 0);
    DumpMatchItemsAndLLData(3, 3, &item, 1, lld.get(), -1, "x", 0);
    DumpMatchItemsAndLLData(1, 3, &item, 1, nullptr, -1, "x", 0);
    EXPECT_FALSE(Exists("DumpLLD3_x.html"));
    EXPECT_FALSE(Exists("DumpLLD1_x.html"));
    EXPECT_FALSE(Exists("MatchItemsAndLLDataDump_x.html"));
    EXPECT_EQ(kt::store::LLDDumpCount(), lldDumps);
    EXPECT_EQ(kt::store::MatchItemsDumpCount(), matchDumps);
}

TEST_F(LLDDump, ARecordIsDumpedWithEveryDataTextEscaped) {
    LLDPtr lld = Sample();
    // The counter runs on across dumps and the page prints it, so the expected number is taken
    // relative to the value before the call.
    const uint32_t before = kt::store::LLDDumpCount();
    DumpLLData(2, KT_DUMP_HEADER | KT_DUMP_FOOTER, lld.get(), -1, "caller", 0);
    EXPECT_EQ(kt::store::LLDDumpCount(), before + 1);
    const std::string page = Read("DumpLLD2_caller.html");
    EXPECT_NE(page.find("Dump count: " + std::to_string(before + 1) + ", Called from: caller<br>\n"
                        "dwMatchIndex: 0<table"),
              std::string::npos);
    // Elements are printed with level and tag counted from one: street level 1, tag 0 is S21. In
    // the tag text the bytes 5, 0x0b and 0x11 come out as a backslash, a slash and a caret. The
    // pieces break off after "ptTag: " and "ptNext: ", so the pointer values printed there are not
    // compared.
    const char *pieces[] = {
        // The level: letter S, level 1 + 1; merged values in bold.
        "<td height=\"0\" class=\"sm1a\">S2</td>\n<td height=\"0\" class=\"sm1\">500</td>\n"
        "<td height=\"0\" class=\"sm1\">00009001</td>\n<td height=\"0\" class=\"sm1\"><b>700</b></td>\n"
        "<td height=\"0\" class=\"sm1\"><b>3</b></td>\n",
        // The matched tag: its text escaped, the joining bytes shown.
        "<td height=\"0\" class=\"sm2\">S21 </td>\n",
        "<td height=\"0\" class=\"sm2\"><b>2</b>\n<td height=\"0\" class=\"sm2\">&lt;b&gt;&amp;&quot;&#39;\\A/B^C</td>\n"
        "<td height=\"0\" class=\"sm2a\">310</td>\n",
        // The unmatched tag: number 4 + 1.
        "<td height=\"0\" class=\"sm2\">S25 </td>\n",
        "<td height=\"0\" class=\"sm2\">65535</td>\n<td height=\"0\" class=\"sm2\">PLAIN</td>\n",
        // A level without merged values, then its range's first item.
        "<td height=\"0\" class=\"sm1\">4294967295</td>\n<td height=\"0\" class=\"sm1\">4294967295</td>\n",
        "<td height=\"0\" class=\"sm3\">Range data:<br>\n* dwType: 1, bIsChildI: F, dwCount: 2,<br>\n"
        "* bIsNumeric: T, dwNum: 12, bySize: 3, <br>\n"
        "* psStartSuffix: &lt;A, psEndSuffix: D&amp;, bIsNumeric: T, byIxType: 1, dwStep: 2, <br>\n"
        "* wObjType: 3, wLevelNum: 1, wTagCount: 0, wTagNumber: 4, <br>\n"
        "* wStartNumerator: 1, wStartDenominator: 2, wEndNumerator: 3, wEndDenominator: 4, <br>\n"
        "* wPsMatchMax: 65535, ptTag: ",
        "psMatch: 'x&#39;y', ptNext: ",
        "</table>\n<hr>\n</body>\n</html>\n",
    };
    // Each piece is searched for in the whole page, so their order is not tested.
    for (const char *piece : pieces) EXPECT_NE(page.find(piece), std::string::npos) << piece;
    EXPECT_EQ(kt::test::HtmlProblem(Closed(page)), "");
}

// Index 0 starts the page afresh and higher indexes add to it. The file name contains the label
// but not the index, so all three rounds reach the same page.
TEST_F(LLDDump, AMatchIndexAppendsToThePageThatIndexZeroBegan) {
    LLDPtr lld = Sample();
    // Every dumped record writes one "dwMatchIndex:" line, so counting them tells how many dumps a
    // page holds.
    const auto count = [this](const std::string &name) {
        const std::string page = Read(name);
        size_t n = 0;
        for (size_t at = page.find("dwMatchIndex:"); at != std::string::npos; at = page.find("dwMatchIndex:", at + 1)) {
            ++n;
        }
        return n;
    };
    const MatchItem item{900, {KT_OBJ_STREET, 1, 0}, 0x1, 0, 0, 4};
    for (uint32_t index : {0u, 1u, 2u}) {
        DumpLLData(2, 0, lld.get(), -1, "m", index);
        DumpMatchItemsAndLLData(2, 0, &item, 1, lld.get(), -1, "m", index);
    }
    // Three and not six: the record inside a match dump goes to the match page, not to the
    // record's own page.
    EXPECT_EQ(count("DumpLLD2_m.html"), 3u);
    // Each match page holds its own line and the record's.
    EXPECT_EQ(count("MatchItemsAndLLDataDump_m.html"), 6u);
    // A new dump with index 0 discards the three earlier ones.
    DumpLLData(2, 0, lld.get(), -1, "m", 0);
    EXPECT_EQ(count("DumpLLD2_m.html"), 1u);
}

TEST_F(LLDDump, MatchItemsComeBeforeTheRecordInTheCallersFile) {
    LLDPtr lld = Sample();
    // The second item is printed as R13: level 0 + 1 and tag 2 + 1 of a range object.
    const MatchItem items[] = {{900, {KT_OBJ_STREET, 1, 0}, 0x21, 0, 5, 4}, {600, {KT_OBJ_RANGE, 0, 2}, 0x2, 1, 9, 2}};
    const uint32_t lldDumps = kt::store::LLDDumpCount();
    const uint32_t matchDumps = kt::store::MatchItemsDumpCount();
    const int file = OpenScratch("mine.html");
    DumpMatchItemsAndLLData(2, 0, items, 2, lld.get(), file, "<lbl>", 4);
    // One call raises both counters, because the record after the items is dumped and counted as
    // well.
    EXPECT_EQ(kt::store::LLDDumpCount(), lldDumps + 1);
    EXPECT_EQ(kt::store::MatchItemsDumpCount(), matchDumps + 1);
    // The caller's file stays open and selected.
    EXPECT_EQ(Print("END"), KT_OK);
    const std::string page = Read("mine.html");
    // Compared with the very start of the file, so anything written ahead of the item table would
    // fail the test.
    const std::string expected =
        "<br><b>atMatchItem array</b>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"1\">\n"
        "<tr height=\"0\">\n<td height=\"0\" class=\"sm2\">Data Pos: 900</td>\n"
        "<td height=\"0\" class=\"sm2\">tElement: S21</td>\n<td height=\"0\" class=\"sm2\">dwFlags: 00000021</td>\n"
        "<td height=\"0\" class=\"sm2\">wMatchNum: 0</td>\n<td height=\"0\" class=\"sm2\">dwInputPos: 5</td>\n"
        "<td height=\"0\" class=\"sm2\">dwCharsMatched: 4</td>\n</tr>\n"
        "<tr height=\"0\">\n<td height=\"0\" class=\"sm2\">Data Pos: 600</td>\n"
        "<td height=\"0\" class=\"sm2\">tElement: R13</td>\n";
    EXPECT_EQ(page.substr(0, expected.size()), expected);
    EXPECT_NE(page.find("</table>\n<br><b>ptData</b>\ndwMatchIndex: 4<table"), std::string::npos);
    // The last eight characters are "<hr>", a line break and "END". With flags 0 no closing body
    // or html tag comes between the record and the caller's own text.
    EXPECT_EQ(page.substr(page.size() - 8), "<hr>\nEND");
    // Searching for the bare letters finds the label whether or not its brackets were escaped.
    EXPECT_EQ(page.find("lbl"), std::string::npos);  // a caller's file gets no opening line
}

TEST_F(LLDDump, MatchedElementsAreListedWhateverTheTraceLevel) {
    gwAppTraceLevel = 0;
    // {3, 0, 1} is shown as S12, with level and tag raised by one, and as the raw values 301 in
    // the brackets. In the next list 0xa and 0x1f become b and 20, so level and tag are
    // hexadecimal, while object code 20 stays decimal and, having no letter, is shown as a
    // question mark.
    const OLT one[] = {{3, 0, 1}};
    const OLT two[] = {{0, 0xa, 0x1f}, {20, 2, 0}};
    struct ListCase {
        uint32_t count;
        const OLT *elements;
        const char *text;
    };
    // A zero count with a valid array and a null array with a count both give a single dash.
    const ListCase cases[] = {
        {1, one, "S12 (301 )<br>\n"},
        {2, two, "Pb20 ?31 (0a1f 2020 )<br>\n"},
        {0, one, "-<br>\n"},
        {3, nullptr, "-<br>\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "list" + std::to_string(i) + ".html";
        // PrintMatchedElements takes no file and writes to the selected one, so each case selects
        // a scratch file of its own.
        SetPrintFile(OpenScratch(name));
        PrintMatchedElements(cases[i].count, cases[i].elements);
        EXPECT_EQ(Read(name), cases[i].text);
    }
}

}  // namespace
