// Application log: blocks of text data (plain lines, one line, markup
// layout, long lines) and hex dumps of binary data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/log/kt_applog_internal.h"
#include "kt_applog.h"
#include "kt_general.h"
#include "support/kernel_fixture.h"
#include "support/log_capture.h"

namespace {

// Sends text blocks and binary data through the application log and compares the captured lines
// with the expected layout. Block() calls _AppLogBlock with a fixed header text, and the flags
// choose between plain lines, one line and markup indented by depth; KTAppLogBinary writes rows of
// hex bytes. Some tests install a hook that decides by message id where a line goes. The hooks are
// passed as plain functions and cannot capture, so they record the ids they see in g_ids.
std::vector<uint32_t> g_ids;

class AppLogDump : public kt::test::KernelTest {
protected:
    // The kernel comes up first, then the application log is reset and initialised on top of it;
    // TearDown goes the opposite way.
    void SetUp() override {
        KernelTest::SetUp();
        kt::applog::ResetForTests();
        ASSERT_EQ(KTAppLogInit(), KT_OK);
        g_ids.clear();
    }
    void TearDown() override {
        kt::applog::ResetForTests();
        KernelTest::TearDown();
    }

    // Data and length are passed separately, so the size in the header is that of the string,
    // whatever bytes it holds.
    static void Block(const std::string &data, uint32_t flags, uint32_t id = 5) {
        _AppLogBlock(id, "blk", data.data(), data.size(), flags);
    }
};

using Texts = std::vector<std::string>;

TEST_F(AppLogDump, MarkupLayoutIndentsByDepth) {
    kt::test::LogCapture log;
    // Each open element adds two blanks: "x" lies in two elements and gets four, and "</b>"
    // returns to the two blanks of its opening tag.
    Block("<a><b>x</b></a>", KT_APPLOG_BLOCK_MARKUP);
    EXPECT_EQ(log.Texts(), (Texts{"blk (Block data 15) \n", "<a>\n", "  <b>\n", "    x\n", "  </b>\n", "</a>\n"}));
}

TEST_F(AppLogDump, MarkupLayoutDropsBlankLinesAndLeadingBlanks) {
    kt::test::LogCapture log;
    // Neither the declaration nor "<e/>" raises the depth: "<r>" starts at the margin, and "<f>"
    // gets the same two blanks as "<e/>". The blank inside "t u" is kept.
    const std::string data =
        "<?xml version=\"1.0\"?>\r\n"
        "\n"
        "<r>\n"
        "    <e/>\n"
        "  <f>t u</f></r>";
    Block(data, KT_APPLOG_BLOCK_MARKUP);
    EXPECT_EQ(log.Texts(), (Texts{"blk (Block data " + std::to_string(data.size()) + ") \n",
                                  "<?xml version=\"1.0\"?>\n", "<r>\n", "  <e/>\n", "  <f>\n", "    t u\n", "  </f>\n",
                                  "</r>\n"}));
}

TEST_F(AppLogDump, MarkupClosingTagAfterALineEndLowersTheDepthAfterIt) {
    // A closing tag that no look-ahead saw (it follows a line end of the
    // data) is written at the depth inside its element; the depth falls
    // behind it.
    kt::test::LogCapture log;
    Block("<a>\n</a>\n<b>", KT_APPLOG_BLOCK_MARKUP);
    EXPECT_EQ(log.Texts(), (Texts{"blk (Block data 12) \n", "<a>\n", "  </a>\n", "<b>\n"}));
}

TEST_F(AppLogDump, PlainBlocksKeepTheirLines) {
    kt::test::LogCapture log;
    // CR LF counts as one line end, and unlike in markup layout the empty line and the leading
    // blanks stay.
    Block("l1\r\nl2\n\n  l3", 0);
    EXPECT_EQ(log.Texts(), (Texts{"blk (Block data 12) \n", "l1\n", "l2\n", "\n", "  l3\n"}));
}

TEST_F(AppLogDump, OneLineTurnsLineEndsIntoBlanks) {
    kt::test::LogCapture log;
    // CR LF gives one blank and not two, though the header still counts all 6 bytes.
    Block("a\r\nb\nc", KT_APPLOG_BLOCK_ONE_LINE);
    Block("", KT_APPLOG_BLOCK_ONE_LINE);
    EXPECT_EQ(log.Texts(), (Texts{"blk (Block data 6) a b c\n", "blk (Block data 0) \n"}));
}

TEST_F(AppLogDump, OneLineWithMarkupStartsTheDataOnTheHeaderLine) {
    kt::test::LogCapture log;
    Block("<a>\n<b>x</b></a>", KT_APPLOG_BLOCK_ONE_LINE | KT_APPLOG_BLOCK_MARKUP);
    // The line end after <a> becomes a blank at the start of the next line,
    // where it is not a skipped blank of the data.
    EXPECT_EQ(log.Texts(), (Texts{"blk (Block data 16) <a>\n", " <b>\n", "    x\n", "  </b>\n", "</a>\n"}));
}

TEST_F(AppLogDump, EmptyBlocksWriteTheHeaderOnly) {
    kt::test::LogCapture log;
    Block("", 0);
    // The header repeats the length given, 10, even without data. The block of a lone CR below
    // counts one byte but gives no line.
    _AppLogBlock(5, "null", nullptr, 10, 0);
    Block("\r", 0);
    EXPECT_EQ(log.Texts(), (Texts{"blk (Block data 0) \n", "null (Block data 10) \n", "blk (Block data 1) \n"}));
}

TEST_F(AppLogDump, LongLinesAreCutIntoPiecesOfTheLineRoom) {
    kt::test::LogCapture log;
    // 5000 characters give a piece of 4093 and one of 907. The line end behind them closes the
    // second piece and adds no empty line.
    Block(std::string(5000, 'x') + "\ny", 0);
    EXPECT_EQ(log.Texts(),
              (Texts{"blk (Block data 5002) \n", std::string(4093, 'x') + "\n", std::string(907, 'x') + "\n", "y\n"}));
    log.Clear();
    // A long header is cut too, and in one line the data follow it.
    const std::string text(5000, 'h');
    _AppLogBlock(5, text.c_str(), "data", 4, KT_APPLOG_BLOCK_ONE_LINE);
    // Must hold before the two lines are accessed by index. The rest of the header behind 4093
    // characters is dropped, not continued.
    ASSERT_EQ(log.Texts().size(), 2u);
    EXPECT_EQ(log.Texts()[0], std::string(4093, 'h') + "\n");
    EXPECT_EQ(log.Texts()[1], "data\n");
}

TEST_F(AppLogDump, DeepMarkupNeverWritesPastTheLine) {
    std::string data;
    // 2100 open elements would ask for 4200 blanks, more than the 4093 characters a line can hold.
    for (int i = 0; i < 2100; ++i) data += "<e>";
    data += "x";
    kt::test::LogCapture log;
    Block(data, KT_APPLOG_BLOCK_MARKUP);
    const Texts texts = log.Texts();
    ASSERT_GT(texts.size(), 2100u);
    for (const std::string &line : texts) EXPECT_LE(line.size(), 4094u);
    EXPECT_EQ(texts[3], "    <e>\n");
    // The indentation stops where only the byte itself still fits.
    EXPECT_EQ(texts.back(), std::string(4092, ' ') + "x\n");
}

TEST_F(AppLogDump, TheHookRoutesBlocksAndGivesTheirHeaderAPrefix) {
    // Returns 0 for id 9, which drops that block with its header. For id 8 the prefix stands
    // before the header only, not before the data lines.
    ASSERT_EQ(KTAppLogHook([](uint32_t id, char *prefix) -> uint32_t {
                  g_ids.push_back(id);
                  std::strcpy(prefix, "P");
                  return id == 9 ? 0u : KT_APPLOG_TO_LOG;
              }),
              1);
    kt::test::LogCapture log;
    Block("d1\nd2", 0, 8);
    Block("hidden", 0, 9);
    EXPECT_EQ(log.Texts(), (Texts{"P blk (Block data 5) \n", "d1\n", "d2\n"}));
    EXPECT_EQ(g_ids, (std::vector<uint32_t>{8, 9}));  // routed once per block
}

TEST_F(AppLogDump, BinaryDataAsHexRows) {
    // Twenty letters make one full row of 16 and a row of four; the changed bytes try out what the
    // text column shows as a dot.
    std::string data = "ABCDEFGHIJKLMNOPQRST";
    data[1] = '\0';
    data[2] = '\x7f';
    data[3] = '\xe9';  // folds to a printable 'e': shown as itself
    data[4] = '\n';
    kt::test::LogCapture log;
    KTAppLogBinary(5, "bin", data.data(), data.size());
    const std::string row1 = "  - 41 00 7f e9 0a 46 47 48 49 4a 4b 4c 4d 4e 4f 50   |A..\xe9.FGHIJKLMNOP|\n";
    // Each of the 12 missing bytes leaves three blanks in the hex part, 36 in all, and one in the
    // text part, so that the columns line up.
    const std::string row2 = "  - 51 52 53 54 " + std::string(36, ' ') + "  |QRST" + std::string(12, ' ') + "|\n";
    EXPECT_EQ(log.Texts(), (Texts{"bin Binary data (20)\n", row1, row2}));
}

TEST_F(AppLogDump, BinaryRowsUseMessageIdTwo) {
    ASSERT_EQ(KTAppLogHook([](uint32_t id, char *) -> uint32_t {
                  g_ids.push_back(id);
                  return id == 2 ? 0u : KT_APPLOG_TO_LOG;
              }),
              1);
    kt::test::LogCapture log;
    const uint8_t bytes[17] = {};
    KTAppLogBinary(7, "rows", bytes, sizeof bytes);
    EXPECT_EQ(log.Texts(), Texts{"rows Binary data (17)\n"});
    // Id 7 is asked about twice and id 2 once for each row: 17 bytes need two rows.
    EXPECT_EQ(g_ids, (std::vector<uint32_t>{7, 7, 2, 2}));
    // Routed nowhere: nothing at all.
    g_ids.clear();
    KTAppLogBinary(2, "none", bytes, sizeof bytes);
    // Here the hook is asked only once: its first 0 ends the call before header and rows.
    EXPECT_EQ(g_ids, std::vector<uint32_t>{2});
    // The log was not cleared, so the one line is the header of the call before.
    EXPECT_EQ(log.Texts().size(), 1u);
}

TEST_F(AppLogDump, BinaryWithoutData) {
    kt::test::LogCapture log;
    KTAppLogBinary(5, "empty", nullptr, 0);
    const uint8_t sixteen[16] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
                                 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f};
    // Exactly 16 bytes fill one row, and no empty row follows.
    KTAppLogBinary(5, "full", sixteen, sizeof sixteen);
    EXPECT_EQ(log.Texts(), (Texts{"empty Binary data (0)\n", "full Binary data (16)\n",
                                  "  - 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f   |0123456789:;<=>?|\n"}));
}

}  // namespace
