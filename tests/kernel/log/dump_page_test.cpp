// Dump pages: the file name that OpenPrintFile builds, the page head and
// frame, the opening line, the escaping of names and labels, refusals that
// keep dumps inside the home directory, and a whole dump that is well formed.
#include <gtest/gtest.h>

#include <dirent.h>

#include <regex>
#include <string>

#include "kt_dump.h"
#include "kt_file.h"
#include "kt_status_kernel.h"
#include "support/dump_fixture.h"
#include "support/html_check.h"

namespace {

using kt::test::DumpTest;
using kt::test::HtmlProblem;

// The page head after the title, worked out from the page layout.
const std::string kHeadAfterTitle =
    "<meta http-equiv=\"Pragma\" content=\"no-cache\">\n"
    "</head>\n"
    "\n"
    "<style type=\"text/css\">\n"
    "body {font-family:verdana, sans-serif; font-size:7pt}\n"
    "table {font-family:verdana, sans-serif; font-size:7pt; border: 1px solid silver; border-collapse: collapse}\n"
    "td.sm1 {font-size:7pt; height=\"0\"; width=\"150\"; background-color:#FFFFE0}\n"
    "td.sm1a {font-size:7pt; height=\"0\"; width=\"40\"; background-color:#FFFFE0}\n"
    "td.sm2 {font-size:7pt; height=\"0\"; width=\"150\"; background-color:white}\n"
    "td.sm2a {font-size:7pt; height=\"0\"; width=\"40\"; background-color:white}\n"
    "td.sm4 {font-size:7pt; height=\"0\"; width=\"300\"; background-color:white}\n"
    "td.sm5 {font-size:7pt; height=\"0\"; width=\"300\"; background-color:#FFFFE0}\n"
    "td.sm3 {font-size:7pt; height-\"0\"; width=\"600\"; background-color:lavender}\n"
    "</style>\n"
    "\n"
    "<body>\n";

// Gives the exact start of a page for a title already escaped as the page shows it. The text ends
// right after the body tag, so whatever follows this prefix in a dump file starts with the opening
// line.
std::string Head(const std::string &title) {
    return "<html>\n\n<head>\n<title>" + title + "</title>\n" + kHeadAfterTitle;
}

// "yyyy/mm/dd hh.mm.ss tttttttt, Dump count: <count>, Called from: <label><br>\n"
std::regex OpeningLine(const std::string &count, const std::string &label) {
    // Count and label are pasted into the pattern as they are, so a caller may pass only text
    // without regex metacharacters. The tick count has to have at least eight digits, and longer
    // ones match too.
    return std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}\.\d{2}\.\d{2} \d{8,}, Dump count: )" + count +
                      ", Called from: " + label + "<br>\n");
}

TEST_F(DumpTest, OpenPrintFileNamesThePageAndWritesHeadAndOpeningLine) {
    struct Case {
        const char *name;
        int32_t number;
        const char *tag;
        const char *file;
        const char *title;
        const char *label;
    };
    // The file name is "Dump", the name, the number, then "_" and the tag if there is one. So
    // "USG", -1 and "DumpPicklist" give DumpUSG-1_DumpPicklist.html. A null tag and an empty one
    // act alike: no underscore in the file name, a title that ends in the space after "Dump", and
    // an empty label.
    const Case cases[] = {
        {"USV", 3, "x", "DumpUSV3_x.html", "USV Dump _x", "x"},
        {"LLD", 0, nullptr, "DumpLLD0.html", "LLD Dump ", ""},
        {"UFW", 12, "", "DumpUFW12.html", "UFW Dump ", ""},
        {"USG", -1, "DumpPicklist", "DumpUSG-1_DumpPicklist.html", "USG Dump _DumpPicklist", "DumpPicklist"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        int file = 7;
        // The handle -1 asks the function to name and open the file itself and to hand the new
        // handle out through the last argument.
        ASSERT_EQ(OpenPrintFile(-1, KT_FILE_REPLACE, c.name, c.number, 3, c.tag, 41, &file), KT_OK);
        ASSERT_NE(file, -1);
        // No SetPrintFile call comes before this, so the footer reaches the page only because
        // OpenPrintFile made the new file the print file. It has to be written before the handle
        // is closed.
        EXPECT_EQ(PrintHtmlFooter(), KT_OK);
        Close(file);
        const std::string page = Read(c.file);
        const std::string head = Head(c.title);
        // This has to be an assertion that stops the test: for a page shorter than the head, the
        // substr call below would throw.
        ASSERT_EQ(page.substr(0, head.size()), head);
        const std::string rest = page.substr(head.size());
        // The dot does not match a line break, so the full match allows exactly one line between
        // the head and the footer. The search that follows then shows that this line is the
        // opening line.
        EXPECT_TRUE(std::regex_match(rest, std::regex(R"((.*\n)</body>\n</html>\n)"))) << rest;
        EXPECT_TRUE(std::regex_search(rest, OpeningLine("41", c.label))) << rest;
        EXPECT_EQ(HtmlProblem(page), "");
    }
}

TEST_F(DumpTest, OpenPrintFileWithoutTheHeadFlagWritesOnlyTheOpeningLine) {
    int file = -1;
    ASSERT_EQ(OpenPrintFile(-1, KT_FILE_REPLACE, "LLD", 2, 0, "caller", 5, &file), KT_OK);
    Close(file);
    // The match covers the whole file, so a head, a footer or a second line would fail it.
    EXPECT_TRUE(std::regex_match(Read("DumpLLD2_caller.html"), OpeningLine("5", "caller")));
}

TEST_F(DumpTest, OpenPrintFileWithAGivenHandleOnlyWritesTheHeadWhenAsked) {
    const int chosen = OpenScratch("chosen.html");
    const int given = OpenScratch("given.html");
    SetPrintFile(chosen);

    // The value 99 is a marker. It is still there after the call, which shows that the out
    // argument is left alone when the caller brings a handle.
    int out = 99;
    EXPECT_EQ(OpenPrintFile(given, KT_FILE_REPLACE, "USV", 1, 0, "x", 1, &out), KT_OK);
    EXPECT_EQ(out, 99);
    EXPECT_EQ(Read("chosen.html"), "");
    EXPECT_EQ(Read("given.html"), "");
    EXPECT_FALSE(Exists("DumpUSV1_x.html"));

    // The head goes to the print file, which the caller chose; the given
    // handle does not change it and no opening line follows.
    EXPECT_EQ(OpenPrintFile(given, KT_FILE_REPLACE, "USV", 1, KT_DUMP_HEADER, "x", 1, nullptr), KT_OK);
    // The comparison is with the head alone, so an added opening line would fail it. A null out
    // pointer is accepted here because no new handle has to be handed out, whereas with the handle
    // -1 it is refused.
    EXPECT_EQ(Read("chosen.html"), Head("USV Dump _x"));
    EXPECT_EQ(Read("given.html"), "");
}

TEST_F(DumpTest, NamesAndLabelsAreEscapedInThePage) {
    int file = -1;
    ASSERT_EQ(OpenPrintFile(-1, KT_FILE_REPLACE, "U<F>W", 2, 3, "a&b\"c'", 1, &file), KT_OK);
    PrintHtmlFooter();
    Close(file);
    // Escaping applies to the page text and not to the file name, which keeps the angle brackets,
    // the ampersand and the quotes as given.
    const std::string page = Read("DumpU<F>W2_a&b\"c'.html");
    EXPECT_NE(page.find("<title>U&lt;F&gt;W Dump _a&amp;b&quot;c&#39;</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("Called from: a&amp;b&quot;c&#39;<br>\n"), std::string::npos) << page;
    EXPECT_EQ(HtmlProblem(page), "");
}

TEST_F(DumpTest, ADumpWithHostileDataIsAWellFormedPage) {
    // The text would close the cell, row and table and start a script if it reached the page raw,
    // so both the tag balance and the searches below would show a missing escape.
    const char *hostile = "</td></tr></table><script>alert('&x')</script>";
    int file = -1;
    // The label carries a tag as well, because it ends up in both the title and the opening line.
    ASSERT_EQ(OpenPrintFile(-1, KT_FILE_REPLACE, "LLD", 1, 3, "<i>caller", 1, &file), KT_OK);
    EXPECT_EQ(Print("<br><b>atMatchItem array</b>\n"), KT_OK);
    EXPECT_EQ(StartTable(), KT_OK);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(StartRow(), KT_OK);
        EXPECT_EQ(PrintDword("<td height=\"0\" class=\"sm2\">Data Pos: %ld</td>\n", 1234567), KT_OK);
        EXPECT_EQ(PrintString("<td height=\"0\" class=\"sm1\">sPicklist: '%.40s'</td>\n", hostile), KT_OK);
        EXPECT_EQ(PrintChar("<td height=\"0\" class=\"sm2\">tElement: %c</td>\n", '<'), KT_OK);
        EXPECT_EQ(PrintBool("<td height=\"0\" class=\"sm2\">bCancelled: %c</td>\n", 1), KT_OK);
        EXPECT_EQ(EndRow(), KT_OK);
    }
    EXPECT_EQ(EndTable(), KT_OK);
    EXPECT_EQ(Print("<hr>\n"), KT_OK);
    EXPECT_EQ(PrintHtmlFooter(), KT_OK);
    Close(file);

    const std::string page = Read("DumpLLD1_<i>caller.html");
    EXPECT_EQ(HtmlProblem(page), "");
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    // The precision in "%.40s" counts raw characters, and escaping comes after the cut. The first
    // 40 characters of the text end in "</s", which becomes "&lt;/s", so the cut cannot split an
    // entity.
    EXPECT_NE(page.find("sPicklist: '&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;script&gt;alert(&#39;&amp;x&#39;)&lt;/s'"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<table border=\"1\" cellspacing=\"0\" cellpadding=\"1\">\n<tr height=\"0\">\n"),
              std::string::npos);
    // The closing pieces appear in the order of the calls: EndRow, EndTable, the printed rule,
    // then the footer.
    EXPECT_NE(page.find("</tr>\n</table>\n<hr>\n</body>\n</html>\n"), std::string::npos);
}

TEST_F(DumpTest, AppendedDumpsFollowEachOtherInOneFile) {
    int file = -1;
    ASSERT_EQ(OpenPrintFile(-1, KT_FILE_REPLACE, "LLD", 1, 3, "m", 1, &file), KT_OK);
    PrintHtmlFooter();
    Close(file);
    ASSERT_EQ(OpenPrintFile(-1, KT_FILE_APPEND, "LLD", 1, 3, "m", 2, &file), KT_OK);
    PrintHtmlFooter();
    Close(file);
    const std::string page = Read("DumpLLD1_m.html");
    // The search starts at offset 1 to pass over the head of the first dump at offset 0. What it
    // finds is the start of the second dump, and the page is split there to check each count in
    // its own half.
    const size_t second = page.find(Head("LLD Dump _m"), 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_TRUE(std::regex_search(page.substr(0, second), OpeningLine("1", "m")));
    EXPECT_TRUE(std::regex_search(page.substr(second), OpeningLine("2", "m")));
}

TEST_F(DumpTest, OpenPrintFileRefusesWhatCannotNameOrKeepADumpFile) {
    const int chosen = OpenScratch("chosen.html");
    // A print file is chosen before the refusals so that the Print near the end can show that none
    // of them switched it or wrote to it.
    SetPrintFile(chosen);
    tmp_.MakeDir("sub");
    const std::string longTag(300, 'n');
    struct Case {
        const char *name;
        const char *tag;
        StatusCode status;
    };
    // A slash in either the tag or the name is refused as a bad argument, even without "..". A
    // name that is merely too long has a status of its own.
    const Case cases[] = {
        {"LLD", "../escape", KT_ERR_DUMP_ARGUMENT},
        {"LLD", "sub/x", KT_ERR_DUMP_ARGUMENT},
        {"/tmp/LLD", "x", KT_ERR_DUMP_ARGUMENT},
        {"LLD", longTag.c_str(), KT_ERR_NAME_TOO_LONG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // Starting from 5 shows that a refusal sets the handle to -1 itself, so a caller cannot
        // mistake an old value for an open file.
        int file = 5;
        EXPECT_EQ(OpenPrintFile(-1, KT_FILE_REPLACE, c.name, 1, 3, c.tag, 1, &file), c.status);
        EXPECT_EQ(file, -1);
    }
    // With the handle -1 a null out pointer is refused, since the caller would have no way to get
    // the new handle and close it. The next line checks that no file was made before the refusal.
    EXPECT_EQ(OpenPrintFile(-1, KT_FILE_REPLACE, "LLD", 1, 3, "x", 1, nullptr), KT_ERR_DUMP_ARGUMENT);
    EXPECT_FALSE(Exists("DumpLLD1_x.html"));

    // A failing open (append to a missing file) leaves everything as it was.
    int file = 5;
    EXPECT_EQ(OpenPrintFile(-1, KT_FILE_APPEND, "LLD", 1, 3, "gone", 1, &file), KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(file, -1);
    EXPECT_FALSE(Exists("DumpLLD1_gone.html"));

    EXPECT_EQ(Print("still here"), KT_OK);
    EXPECT_EQ(Read("chosen.html"), "still here");
    EXPECT_FALSE(Exists("sub/x.html"));
    EXPECT_FALSE(Exists("DumpLLD1_.."));
}

// The count includes the entries "." and ".." and the descriptor that opendir itself uses. These
// are the same in each call, so only the difference between two counts has a meaning.
int OpenDescriptors() {
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

TEST_F(DumpTest, APageThatCannotBeBegunIsClosedAndNotHandedOut) {
    // Opened without a writing mode, the existing file takes no page head.
    tmp_.WriteFile("DumpLLD1_ro.html", "old");
    // Counted after the file has been prepared, so that a difference later can come only from
    // OpenPrintFile.
    const int before = OpenDescriptors();
    int file = 5;
    // The open itself succeeds, because the file exists, and the failure comes with the first
    // write. The function then has a handle of its own to close, which the descriptor count below
    // checks.
    EXPECT_EQ(OpenPrintFile(-1, 0, "LLD", 1, 3, "ro", 1, &file), KT_ERR_HEAD_BLOCK_SIZE);
    EXPECT_EQ(file, -1);
    EXPECT_EQ(OpenDescriptors(), before);
    // The print file was already switched or about to be when the head failed. Print has to fail
    // afterwards, or pieces would go to a handle that is closed.
    EXPECT_NE(Print("x"), KT_OK);
    EXPECT_EQ(Read("DumpLLD1_ro.html"), "old");
}

TEST_F(DumpTest, PrintDateTimeTickWritesTodayNowAndTheTicks) {
    const int file = OpenScratch("tick.html");
    SetPrintFile(file);
    // The piece ends in a comma and a space without a line break, because the opening line
    // continues after it with the dump count.
    EXPECT_EQ(PrintDateTimeTick(), KT_OK);
    uint32_t day = 0, month = 0, year = 0;
    KTDateToday(&day, &month, &year);
    char today[16];
    std::snprintf(today, sizeof today, "%04u/%02u/%02u", year, month, day);
    const std::string line = Read("tick.html");
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}\.\d{2}\.\d{2} \d{8,}, )"))) << line;
    // The date may have turned between the two readings only at midnight.
    EXPECT_TRUE(line.rfind(today, 0) == 0 || line.substr(11, 5) == "00.00") << line;
}

// The page tests trust an empty result from HtmlProblem, so the checker is tested too. The first
// page has to pass, with an unclosed br and with entities; the others fail for crossed, unclosed
// or unopened tags, or for raw special characters.
TEST(DumpHtmlCheck, RejectsPagesThatAreNotWellFormed) {
    EXPECT_EQ(HtmlProblem("<html><body><br><p>a &amp; b &#39;</p></body></html>"), "");
    EXPECT_NE(HtmlProblem("<a><b></a></b>"), "");
    EXPECT_NE(HtmlProblem("<a>"), "");
    EXPECT_NE(HtmlProblem("</a>"), "");
    EXPECT_NE(HtmlProblem("<a>x > y</a>"), "");
    EXPECT_NE(HtmlProblem("<a>x & y</a>"), "");
    EXPECT_NE(HtmlProblem("<a>x <b</a>"), "");
    EXPECT_NE(HtmlProblem("<a title=\"x\">y"), "");
}

}  // namespace
