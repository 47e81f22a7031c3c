// The Print functions of the dump printer: each writes one formatted piece to
// the print file chosen, data escaped; a piece too long for the print buffer
// is refused whole; without a print file nothing is written anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "kt_dump.h"
#include "kt_file.h"
#include "kt_status_kernel.h"
#include "support/dump_fixture.h"

namespace {

using kt::test::DumpTest;

TEST_F(DumpTest, EachPrintFunctionWritesItsValueToThePrintFile) {
    const int file = OpenScratch("pieces.html");
    ASSERT_EQ(SetPrintFile(file), file);
    int object = 0;
    char pointer[64];
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<void *>(&object));

    EXPECT_EQ(Print("<b>100%%</b>\n"), KT_OK);
    EXPECT_EQ(PrintBool("b=%c,", 5), KT_OK);
    EXPECT_EQ(PrintBool("b=%c,", 0), KT_OK);
    EXPECT_EQ(PrintChar("c=%c,", '&'), KT_OK);
    EXPECT_EQ(PrintChar("c=%d,", static_cast<char>(-23)), KT_OK);
    EXPECT_EQ(PrintDword("q=%lu,", 1ull << 40), KT_OK);
    EXPECT_EQ(PrintInt("i=%d,", -7), KT_OK);
    EXPECT_EQ(PrintPointer("p=%p,", &object), KT_OK);
    EXPECT_EQ(PrintString("s='%.5s',", "<img src=x>"), KT_OK);
    EXPECT_EQ(PrintSword("w=%d,", -32768), KT_OK);
    EXPECT_EQ(PrintWord("u=%08x,", 0xBEEFu), KT_OK);
    EXPECT_EQ(PrintWordDword("wd=%u/%lu\r\n", 3u, 5ull), KT_OK);

    EXPECT_EQ(Read("pieces.html"), std::string("<b>100%</b>\nb=T,b=F,c=&amp;,c=-23,q=1099511627776,i=-7,p=") + pointer +
                                       ",s='&lt;img ',w=-32768,u=0000beef,wd=3/5\n");
}

TEST_F(DumpTest, PieceTooLongForThePrintBufferIsRefusedAndNothingWritten) {
    const int file = OpenScratch("long.html");
    SetPrintFile(file);
    ASSERT_EQ(Print("<p>"), KT_OK);
    const std::string longest(KT_PRINT_BUFFER_SIZE - 1, 'a');
    EXPECT_EQ(PrintString("%s", longest.c_str()), KT_OK);
    // One character over, and data whose escaped form is over.
    EXPECT_EQ(PrintString("%s!", longest.c_str()), KT_ERR_PRINT_TOO_LONG);
    const std::string amps(KT_PRINT_BUFFER_SIZE / 4, '&');
    EXPECT_EQ(PrintString("%s", amps.c_str()), KT_ERR_PRINT_TOO_LONG);
    ASSERT_EQ(Print("</p>"), KT_OK);
    EXPECT_EQ(Read("long.html"), "<p>" + longest + "</p>");
}

TEST_F(DumpTest, WithoutAPrintFileThePrintFailsAndWritesNothing) {
    // The standard descriptors are no print file: nothing may reach them.
    EXPECT_NE(Print("<p>lost</p>\n"), KT_OK);
    EXPECT_NE(PrintString("%s", "lost"), KT_OK);
    EXPECT_NE(StartTable(), KT_OK);
}

TEST_F(DumpTest, SetPrintFileSwitchesWherePiecesGo) {
    const int first = OpenScratch("first.html");
    const int second = OpenScratch("second.html");
    SetPrintFile(first);
    Print("one");
    EXPECT_EQ(SetPrintFile(second), second);
    Print("two");
    SetPrintFile(first);
    Print("three");
    EXPECT_EQ(Read("first.html"), "onethree");
    EXPECT_EQ(Read("second.html"), "two");
}

}  // namespace

namespace {

// Two threads that print at once into one file: every piece arrives, and the
// pieces are formatted in buffers of their own threads.
class DumpThreadsTest : public kt::test::DumpTest {};

TEST_F(DumpThreadsTest, PrintingAtOnceLosesNoPiece) {
    const int file = OpenScratch("threads.html");
    SetPrintFile(file);
    constexpr int kPieces = 200;
    auto writer = [](char letter) {
        const std::string text(10, letter);
        for (int i = 0; i < kPieces; ++i) PrintString("<%s>", text.c_str());
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    const std::string page = Read("threads.html");
    EXPECT_EQ(page.size(), 2u * kPieces * 12);
    EXPECT_EQ(std::count(page.begin(), page.end(), 'a'), 10 * kPieces);
    EXPECT_EQ(std::count(page.begin(), page.end(), 'b'), 10 * kPieces);
}

}  // namespace
