// The reader of the API trace file's text, driven with bytes in memory:
// which lines count, what they set, how lines end, and the replay of the
// fuzz target's seeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/kt_api_internal.h"

namespace {

namespace fs = std::filesystem;
using kt::api::ParseTraceText;
using kt::api::TraceFileMode;
using kt::api::TraceSettings;

// Feeds texts to the parser of the API trace file and compares the resulting TraceSettings,
// without a file on disk except for the seeds. The table of LineCase values covers single rules;
// the later tests cover the cut of long lines, line ends, input in pieces and embedded NUL bytes.
// ParseTraceText takes a whole text, while TraceTextReader takes pieces through Feed and needs
// Finish before its settings are read.
struct LineCase {
    const char *name;
    std::string text;
    // Set by a known key followed directly by "=", whatever the value: "ApiConsole=0" enables
    // tracing and leaves the console off.
    bool enabled;
    bool console;
    bool log;
    // The name without its prefix, empty if no name was given.
    const char *fileName;
    // Chosen by the first character of the value: "+" continues, ">" appends, anything else starts
    // afresh.
    TraceFileMode mode;
};

class TraceLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(TraceLineTest, SetsWhatTheLineSays) {
    const LineCase &c = GetParam();
    const TraceSettings s = ParseTraceText(c.text);
    // All five settings are compared in each case, so a line that changes a setting it should
    // leave alone fails too.
    EXPECT_EQ(s.enabled, c.enabled);
    EXPECT_EQ(s.console, c.console);
    EXPECT_EQ(s.log, c.log);
    EXPECT_STREQ(s.fileName, c.fileName);
    EXPECT_EQ(s.fileMode, c.mode);
}

// Of the 99 characters that count, 95 are taken here, so only "ApiC" of the key behind them is
// left.
const std::string kLong(95, 'x');

INSTANTIATE_TEST_SUITE_P(
    Lines, TraceLineTest,
    ::testing::Values(
        LineCase{"Empty", "", false, false, false, "", TraceFileMode::kFresh},
        LineCase{"FileFresh", "ApiFile=trace\n", true, false, false, "trace", TraceFileMode::kFresh},
        LineCase{"FileContinue", "ApiFile=+trace\n", true, false, false, "trace", TraceFileMode::kContinue},
        LineCase{"FileAppend", "ApiFile=>dir/trace.txt\n", true, false, false, "dir/trace.txt", TraceFileMode::kAppend},
        LineCase{"FilePrefixOnly", "ApiFile=+", true, false, false, "", TraceFileMode::kContinue},
        LineCase{"KeyAnyCase", "APICONSOLE=yes\napilog=On\n", true, true, true, "", TraceFileMode::kFresh},
        LineCase{"ConsoleFalseStillEnables", "ApiConsole=0\n", true, false, false, "", TraceFileMode::kFresh},
        LineCase{"LogFalse", "ApiLog=no\n", true, false, false, "", TraceFileMode::kFresh},
        LineCase{"BlankBeforeEquals", "ApiConsole =1\n", false, false, false, "", TraceFileMode::kFresh},
        LineCase{"BlankBeforeKey", " ApiConsole=1\n", false, false, false, "", TraceFileMode::kFresh},
        LineCase{"NoEquals", "ApiConsole\nApiFile\n", false, false, false, "", TraceFileMode::kFresh},
        LineCase{"OtherKeysAndSections", "[KTDefault]\nLogFile=x\nApiFileX=1\n", false, false, false, "",
                 TraceFileMode::kFresh},
        LineCase{"TrailingBlanksAndControls", "ApiFile=trace  \t\x01\r\n", true, false, false, "trace",
                 TraceFileMode::kFresh},
        LineCase{"FoldedCodesArePrintable", "ApiFile=tr\xE9\n", true, false, false, "tr\xE9", TraceFileMode::kFresh},
        LineCase{"LaterLineWins", "ApiFile=one\nApiFile=+two\nApiConsole=1\nApiConsole=0\n", true, false, false,
                 "two", TraceFileMode::kContinue},
        // Only 99 characters of a line count: a key behind them is read
        // neither on that line nor as a line of its own.
        LineCase{"KeyHiddenBehindLongLine", kLong + "ApiConsole=1\n", false, false, false, "",
                 TraceFileMode::kFresh}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

TEST(TraceLineCutTest, ValueKeepsTheFirst99CharactersOfTheLine) {
    const TraceSettings s = ParseTraceText("ApiFile=" + std::string(120, 'y') + "\nApiLog=1\n");
    // The key and "=" take 8 of the 99 characters, which leaves 91 for the name; the other 29 are
    // dropped.
    EXPECT_EQ(std::string(s.fileName), std::string(99 - 8, 'y'));
    EXPECT_TRUE(s.log) << "the next line is read normally";
}

TEST(TraceTextTest, EveryLineEndSeparatesLines) {
    for (const char *end : {"\n", "\r\n", "\r"}) {
        const std::string text = std::string("ApiConsole=1") + end + "ApiLog=1" + end + "ApiFile=t";
        const TraceSettings s = ParseTraceText(text);
        // The message gives the code of the first character, as the line end itself would be
        // invisible: 10 for "\n", 13 for the other two.
        EXPECT_TRUE(s.console) << "line end " << static_cast<int>(end[0]);
        EXPECT_TRUE(s.log);
        EXPECT_STREQ(s.fileName, "t") << "the last line needs no line end";
    }
}

TEST(TraceTextTest, PiecesGiveTheSameResultAsTheWholeText) {
    // Holds a CR LF pair, a lone CR and a line beyond 99 characters, so that some cut falls inside
    // each of them.
    const std::string text = "ApiFile=+trace\r\nApiConsole=1\r" + std::string(130, 'z') + "\nApiLog=yes\n";
    const TraceSettings whole = ParseTraceText(text);
    // The log is set by the last line: this proves that the reference result itself covers the
    // whole text.
    ASSERT_TRUE(whole.log);
    // Both ends are included, so the first or the second piece is empty once.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        TraceSettings s;
        kt::api::TraceTextReader reader(s);
        reader.Feed(std::string_view(text).substr(0, cut));
        reader.Feed(std::string_view(text).substr(cut));
        reader.Finish();
        EXPECT_EQ(s.enabled, whole.enabled) << cut;
        EXPECT_EQ(s.console, whole.console) << cut;
        EXPECT_EQ(s.log, whole.log) << cut;
        EXPECT_EQ(s.fileMode, whole.fileMode) << cut;
        EXPECT_STREQ(s.fileName, whole.fileName) << cut;
    }
}

TEST(TraceTextTest, EmbeddedNulEndsTheValue) {
    // The length is given because a plain literal would end at the NUL: 8 for the key and "=", 2
    // for "ab", the NUL, "cd" and the line end make 14.
    const TraceSettings s = ParseTraceText(std::string("ApiFile=ab\0cd\n", 14));
    EXPECT_TRUE(s.enabled);
    EXPECT_STREQ(s.fileName, "ab");
}

TEST(TraceCorpusTest, SeedsAndTheirPrefixesParse) {
    const fs::path dir = fs::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / "api_trace_file";
    // Stops here with the path in the message, as the iterator would throw on a missing directory.
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    int enabling = 0;
    for (const auto &entry : fs::directory_iterator(dir)) {
        // Binary mode keeps the line ends of the seeds as they are.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const TraceSettings s = ParseTraceText(text);
        // The name must end inside its array, which leaves room for at most its size less one.
        EXPECT_LT(std::string(s.fileName).size(), sizeof s.fileName) << entry.path();
        enabling += s.enabled;
        // The results are ignored: each shorter prefix only has to be parsed without harm. The
        // full text was parsed above.
        for (size_t cut = 0; cut < text.size(); ++cut) ParseTraceText(std::string_view(text).substr(0, cut));
    }
    // Keeps the seeds useful: at least two must reach the point where tracing is enabled.
    EXPECT_GE(enabling, 2);
}

}  // namespace
