// The log: the log file (creating, appending, the default extension), the
// hook and the console, the time-stamp and thread-id prefixes and the
// splitting of long lines, clearing, status reports and console dialogue.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/writers/datafile_writer.h"
#include "support/kernel_fixture.h"
#include "support/log_capture.h"

namespace {

// The standard text of a status code, as log lines and entries carry it.
std::string LogMsg(int code) { return KTErrMsg(code); }

using kt::test::ReadFileBytes;

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// opened again at once. Content already in the file is replaced.
void WriteFile(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The lines of a text that ends in "\n".
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    // Text after the last line end never enters the vector, so the check after the loop has to
    // catch it: "a\nb" gives one line and stops with start at 2, while the size is 3.
    for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text does not end with a line end";
    return lines;
}

class Log : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/ktlogXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        KernelTest::TearDown();  // closes the log file
        std::string command = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

    std::string dir_;
};

TEST_F(Log, OpenAddsTheDefaultExtensionAndNamesTheFile) {
    struct Case {
        std::string argument;  // relative to the test directory
        std::string file;
    };
    const Case cases[] = {
        {"app", "app.log"},
        {"app.txt", "app.txt"},
        {"sub.d/app", "sub.d/app.log"},  // a '.' in a directory does not count
        {"+more", "more.log"},
    };
    // The directory has to be there beforehand: opening a log in a missing directory fails.
    ASSERT_EQ(mkdir(Path("sub.d").c_str(), 0777), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        // The '+' has to stand before the whole path, so it is taken off the name and put back in
        // front: "+more" becomes "+", the test directory, "/more".
        std::string argument = c.argument[0] == '+' ? "+" + Path(c.argument.substr(1)) : Path(c.argument);
        ASSERT_EQ(KTLogOpen(("  " + argument).c_str()), KT_OK);  // leading blanks are skipped
        EXPECT_EQ(std::string(gsLogFileName), Path(c.file));
        EXPECT_GE(ghLogFile, 0);
        EXPECT_NE(gwLogMode & KT_LOGMODE_FILE, 0u);
        KTLogPrint("written\n");
        EXPECT_EQ(ReadFileBytes(Path(c.file)), "written\n");
        struct stat info {};
        ASSERT_EQ(stat(Path(c.file).c_str(), &info), 0);
        // The mask can only be read by setting it, so it is set to 0 and put back at once. The
        // file is expected to have mode 0664 less the mask: with a mask of 022 that is 0644.
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(info.st_mode & 0777, 0664u & ~mask);
    }
    KTLogClose();
    EXPECT_EQ(ghLogFile, -1);
    EXPECT_STREQ(gsLogFileName, "");
    EXPECT_EQ(gwLogMode & KT_LOGMODE_FILE, 0u);
}

TEST_F(Log, PlusAppendsAndAPlainNameEmptiesTheFile) {
    WriteFile(Path("keep.log"), "old\n");
    ASSERT_EQ(KTLogOpen(("+" + Path("keep")).c_str()), KT_OK);
    KTLogPrint("new\n");
    KTLogClose();
    EXPECT_EQ(ReadFileBytes(Path("keep.log")), "old\nnew\n");

    ASSERT_EQ(KTLogOpen(Path("keep").c_str()), KT_OK);
    KTLogPrint("fresh\n");
    // Reopening closes the present file first.
    ASSERT_EQ(KTLogOpen(Path("other").c_str()), KT_OK);
    KTLogPrint("elsewhere\n");
    KTLogClose();
    EXPECT_EQ(ReadFileBytes(Path("keep.log")), "fresh\n");
    EXPECT_EQ(ReadFileBytes(Path("other.log")), "elsewhere\n");

    // The name given may be gsLogFileName itself.
    ASSERT_EQ(KTLogOpen(Path("self").c_str()), KT_OK);
    // Closing a log empties gsLogFileName, so the open must take its copy of the name before it
    // closes the present file. The name already ends in ".log", and no second extension is added.
    ASSERT_EQ(KTLogOpen(gsLogFileName), KT_OK);
    EXPECT_EQ(std::string(gsLogFileName), Path("self.log"));
}

TEST_F(Log, FailedOpenIsSignalledWithTheNameAndLeavesNoFile) {
    // With a file already open, the checks below also show that a failed open closes the earlier
    // log and does not fall back to it.
    ASSERT_EQ(KTLogOpen(Path("first").c_str()), KT_OK);
    const std::string missing = Path("no/such/dir/app");
    EXPECT_EQ(KTLogOpen(missing.c_str()), KT_ERR_LOG_OPEN);
    EXPECT_EQ(ghLogFile, -1);
    EXPECT_STREQ(gsLogFileName, "");
    // The detail is the name that was tried, with the default extension added, not the argument as
    // given.
    EXPECT_EQ(std::string(LowErrorLogGet(0, 0)), "> " + LogMsg(KT_ERR_LOG_OPEN) + " (" + missing + ".log)");

    const std::string tooLong(300, 'n');
    EXPECT_EQ(KTLogOpen(tooLong.c_str()), KT_ERR_LOG_OPEN);
    EXPECT_EQ(ghLogFile, -1);

    // An empty name (or blanks, or a lone '+') opens nothing and is no failure.
    for (const char *empty : {"", "   ", "+"}) {
        EXPECT_EQ(KTLogOpen(empty), KT_OK) << '"' << empty << '"';
        EXPECT_EQ(ghLogFile, -1);
    }
    EXPECT_EQ(KTLogOpen(nullptr), KT_OK);
}

TEST_F(Log, HookTakesThePlaceOfTheConsole) {
    // Console output needs both this switch and the mode bit. Further down the switch alone is
    // turned off, and the text then reaches only the file.
    gbLogConsole = 1;
    gwLogMode |= KT_LOGMODE_CONSOLE;
    ASSERT_EQ(KTLogOpen(Path("both").c_str()), KT_OK);
    testing::internal::CaptureStdout();
    {
        // The capture installs a log hook, which swaps the console bit for the hook bit. The inner
        // block ends its life, and the console bit comes back. The file gets the text in both
        // states.
        kt::test::LogCapture log;
        EXPECT_EQ(gwLogMode & (KT_LOGMODE_HOOK | KT_LOGMODE_CONSOLE), KT_LOGMODE_HOOK);
        KTLogPrint("to the hook\n");
        EXPECT_EQ(log.Texts(), std::vector<std::string>{"to the hook\n"});
    }
    EXPECT_EQ(gwLogMode & (KT_LOGMODE_HOOK | KT_LOGMODE_CONSOLE), KT_LOGMODE_CONSOLE);
    KTLogPrint("to the console");
    gbLogConsole = 0;
    KTLogPrint(" nowhere but the file\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the console");
    EXPECT_EQ(ReadFileBytes(Path("both.log")), "to the hook\nto the console nowhere but the file\n");
}

TEST_F(Log, ConsoleAndClear) {
    kt::test::LogCapture log;
    KTLogClear();  // no file: the hook is told with NULL
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"<NULL>"});
    // Takes the hook away while the LogCapture is still in scope. Otherwise the hook would go on
    // standing in for the console, and nothing below would reach standard output.
    KTLogHook(nullptr);

    ASSERT_EQ(KTLogOpen(Path("clear").c_str()), KT_OK);
    gbLogConsole = 1;
    testing::internal::CaptureStdout();
    KTLogPrint("a\n");
    // Each clear writes two line ends to the outlets that are on. The first reaches the console
    // and the file, the second only the file, so the file ends up with 1 + 2 + 2 line ends after
    // the "a". KTLogConsole ignores the switch and bypasses the file.
    KTLogClear();
    KTLogConsole("console only\n");  // straight to standard output
    gbLogConsole = 0;
    KTLogClear();
    KTLogConsole("still\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\n\n\nconsole only\nstill\n");
    EXPECT_EQ(ReadFileBytes(Path("clear.log")), "a\n\n\n\n\n");
}

// ---- Prefixes and long lines -----------------------------------------------

const std::regex kTimePrefix("[ 0-9][0-9]:[0-9]{2}:[0-9]{2} [ 0-9][0-9]/[0-9]{2}/[0-9]{2} ");

// The text belongs to the calling thread, so this must run on the thread whose lines are to be
// checked.
std::string ThreadPrefix() {
    char text[24];
    KTThreadCurrentStr(text);
    return std::string(text) + " ";
}

// Checks that line begins with the prefix that mode asks for and gives the
// rest of the line.
std::string AfterPrefix(const std::string &line, uint32_t mode) {
    // The prefixes are taken off in the order in which they are written, time stamp first and then
    // thread id. Each check works on what the one before it left over.
    std::string rest = line;
    if ((mode & KT_LOGMODE_TIMESTAMP) != 0) {
        std::smatch match;
        // match_continuous ties the match to the start of the line, so a time stamp further along
        // does not pass for a prefix.
        EXPECT_TRUE(std::regex_search(rest, match, kTimePrefix, std::regex_constants::match_continuous)) << line;
        rest = match.suffix();
    }
    if ((mode & KT_LOGMODE_THREADID) != 0) {
        EXPECT_EQ(rest.rfind(ThreadPrefix(), 0), 0u) << line;
        // The minimum keeps substr from throwing on a line shorter than the prefix. Such a line
        // has already failed the check above, and the test can go on.
        rest = rest.substr(std::min(rest.size(), ThreadPrefix().size()));
    }
    return rest;
}

TEST_F(Log, PrefixesGoOnEveryLine) {
    for (uint32_t mode : {KT_LOGMODE_TIMESTAMP, KT_LOGMODE_THREADID, KT_LOGMODE_TIMESTAMP | KT_LOGMODE_THREADID}) {
        SCOPED_TRACE(mode);
        gwLogMode |= mode;
        kt::test::LogCapture log;
        KTLogPrint("one\ntwo\n");
        KTLogPrint("three");  // a line end is added
        KTLogPrint("");       // an empty text is one line holding the prefix
        KTLogPrint("\n\nfour");
        std::vector<std::string> lines = Lines(log.Joined());
        // The first print gives two lines, "three" and the empty text one each, and "\n\nfour"
        // three, of which two are empty: seven in all.
        const std::vector<std::string> expected = {"one", "two", "three", "", "", "", "four"};
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(AfterPrefix(lines[i], mode), expected[i]);
        // Takes off only this round's bits, so that the next mode is tried by itself.
        gwLogMode &= ~mode;
    }
    // Without a prefix the text goes out as it is.
    kt::test::LogCapture log;
    KTLogPrint("as\nit is");
    KTLogPrint("");
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"as\nit is", ""}));
}

TEST_F(Log, LongLineIsSplitIntoPrefixedPiecesOf510) {
    gwLogMode |= KT_LOGMODE_TIMESTAMP | KT_LOGMODE_THREADID;
    ASSERT_EQ(KTLogOpen(Path("long").c_str()), KT_OK);
    kt::test::LogCapture log;
    std::string text;
    for (int i = 0; i < 1200; ++i) text += static_cast<char>('a' + i % 26);
    KTLogPrint(text.c_str());

    const uint32_t both = KT_LOGMODE_TIMESTAMP | KT_LOGMODE_THREADID;
    std::vector<std::string> pieces = log.Texts();
    // The 510 characters include the prefix: 18 for the time stamp and at most 24 for the thread
    // id with its blank. A piece thus holds at least 468 letters, so 1200 letters need two full
    // pieces and a shorter third.
    ASSERT_EQ(pieces.size(), 3u);
    std::vector<std::string> parts;
    for (size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(pieces[i].back(), '\n');
        std::string line = pieces[i].substr(0, pieces[i].size() - 1);
        if (i < 2) {
            EXPECT_EQ(line.size(), 510u);
        }
        parts.push_back(AfterPrefix(line, both));
    }
    // The parts joined together must give the text back, which shows that no letter is lost or
    // doubled at a cut.
    EXPECT_EQ(parts[0] + parts[1] + parts[2], text);
    EXPECT_EQ(ReadFileBytes(Path("long.log")), log.Joined());

    // A line end right after a full piece does not make an empty line.
    log.Clear();
    // The length of the first part is exactly what fits beside the prefix on this thread, so the
    // line end falls right on the cut.
    KTLogPrint((std::string(parts[0].size(), 'x') + "\nnext\n").c_str());
    std::vector<std::string> lines = Lines(log.Joined());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(AfterPrefix(lines[0], both), std::string(parts[0].size(), 'x'));
    EXPECT_EQ(AfterPrefix(lines[1], both), "next");
}

TEST_F(Log, StatusReportCarriesTheNewestFailureChain) {
    kt::test::LogCapture log;
    KTLogStatus("Started", 0);
    // With no entry in the history, the report falls back on the standard text of the code.
    KTLogStatus("No history yet", KT_ERR_TEMP_DIR);
    _ErrorSignal(KT_ERR_FILE_NOT_FOUND, "towns.dat", 1);
    _ErrorSignal(KT_ERR_BAD_ARGUMENT, nullptr, 0);
    // The chain is read newest first. Its first entry completes the status line, and the origin
    // follows as a line of its own.
    KTLogStatus("Load failed", KT_ERR_BAD_ARGUMENT);
    const std::vector<std::string> expected = {
        "kttest: Started -- " + LogMsg(KT_OK) + "\n",
        "kttest: No history yet -- " + LogMsg(KT_ERR_TEMP_DIR) + "\n",
        "kttest: Load failed -- >> " + LogMsg(KT_ERR_BAD_ARGUMENT) + "\n",
        "> " + LogMsg(KT_ERR_FILE_NOT_FOUND) + " (towns.dat)\n",
    };
    EXPECT_EQ(log.Texts(), expected);

    // The detail is cut to 200 characters, further lines to 250.
    log.Clear();
    _ErrorSignal(KT_ERR_FILE_NOT_FOUND, std::string(300, 'd').c_str(), 1);
    _ErrorSignal(KT_ERR_BAD_ARGUMENT, std::string(300, 'e').c_str(), 0);
    KTLogStatus("Cut", KT_ERR_BAD_ARGUMENT);
    ASSERT_EQ(log.Texts().size(), 2u);
    // The added 1 is the line end, here as in the 251 below.
    EXPECT_EQ(log.Texts()[0].size(), std::string("kttest: Cut -- ").size() + 200 + 1);
    EXPECT_EQ(log.Texts()[1].size(), 251u);
}

// ---- Console dialogue ----------------------------------------------------------

// Puts text on standard input for the scope.
class StdinFeed {
public:
    explicit StdinFeed(const std::string &text) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        // Everything is written before anyone reads, so the text has to fit in the pipe's buffer;
        // a longer one would block here for good.
        EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // With the last writing end closed, a reader gets end of file after the text instead of
        // waiting for more.
        close(fds[1]);
        saved_ = dup(0);
        dup2(fds[0], 0);
        close(fds[0]);
        // The stream remembers an earlier end of file, and a read could then fail without trying
        // the new descriptor. The destructor clears the mark again for the tests that follow.
        clearerr(stdin);
    }
    ~StdinFeed() {
        dup2(saved_, 0);
        close(saved_);
        clearerr(stdin);
    }

private:
    // A duplicate of the former standard input, held so that the destructor can put it back and
    // then close it.
    int saved_;
};

struct InputCall {
    std::string kind, prompt, fallback;
    size_t size;
};
std::vector<InputCall> g_inputCalls;
int g_inputResult;

int InputHook(const char *kind, const char *prompt, const char *fallback, char *buffer, size_t size) {
    // A std::string must not be built from a null pointer, so a missing default is noted as
    // "<NULL>". The prompt needs no such care, because a null prompt arrives here as "?".
    g_inputCalls.push_back({kind, prompt, fallback != nullptr ? fallback : "<NULL>", size});
    // The buffer is filled even when the hook is about to refuse, so the test can see that
    // KTUserInput empties it afterwards.
    std::snprintf(buffer, size, "from hook");
    return g_inputResult;
}

TEST_F(Log, UserInputAsksTheHookFirst) {
    kt::test::LogCapture log;
    gpfnUserInputHook = InputHook;
    char buffer[32];
    g_inputResult = 1;
    EXPECT_EQ(KTUserInput("Country", "GB", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "from hook");
    g_inputResult = 0;
    EXPECT_EQ(KTUserInput(nullptr, nullptr, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");  // a refused answer leaves nothing behind
    ASSERT_EQ(g_inputCalls.size(), 2u);
    EXPECT_EQ(g_inputCalls[0].kind, "Input");
    EXPECT_EQ(g_inputCalls[0].prompt, "Country");
    EXPECT_EQ(g_inputCalls[0].fallback, "GB");
    EXPECT_EQ(g_inputCalls[0].size, sizeof buffer);
    EXPECT_EQ(g_inputCalls[1].prompt, "?");
    // Only the accepted answer is logged; the refused one leaves no line.
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"Country: from hook\n"});
    gpfnUserInputHook = nullptr;
}

TEST_F(Log, UserInputReadsStandardInput) {
    ASSERT_EQ(KTLogOpen(Path("dialogue").c_str()), KT_OK);
    gbLogConsole = 1;
    const std::string longLine(600, 'L');
    // One input line for each question: one ending in "\r\n", an empty one, one over the length
    // limit, one too long for the small buffer, and one without a line end. After them the input
    // is at its end.
    StdinFeed feed("typed\r\n\n" + longLine + "\nnext\nlast");
    char buffer[1024];
    char small[4];
    testing::internal::CaptureStdout();
    EXPECT_EQ(KTUserInput("Name", "dflt", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "typed");
    EXPECT_EQ(KTUserInput("Name", "dflt", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "dflt");  // an empty line takes the default
    EXPECT_EQ(KTUserInput(nullptr, nullptr, buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), longLine.substr(0, 510));  // the rest of the line is dropped
    // Four bytes hold three characters and the terminator. The leftover "t" is dropped with the
    // rest of its line, so the next question gets "last".
    EXPECT_EQ(KTUserInput("Short", "", small, sizeof small), 1);
    EXPECT_STREQ(small, "nex");
    EXPECT_EQ(KTUserInput("Last", nullptr, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "last");
    // End of input is not an empty line: the default is not used, the result is 0, and the log
    // file gets no line for the question.
    EXPECT_EQ(KTUserInput("End", "dflt", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    // A null prompt prints nothing here, though the log file shows it as "?". A null or empty
    // default leaves out the brackets.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Name [dflt]: Name [dflt]: Short: Last: End [dflt]: ");
    // Questions and answers go to the log file only.
    EXPECT_EQ(ReadFileBytes(Path("dialogue.log")),
              "Name: typed\nName: dflt\n?: " + longLine.substr(0, 510) + "\nShort: nex\nLast: last\n");
}

std::string g_outputSeen;
void OutputHook(const char *text) { g_outputSeen += text; }

TEST_F(Log, UserOutputForcesTheConsoleWithLines) {
    gbLogConsole = 0;
    gpfnUserOutputHook = OutputHook;
    testing::internal::CaptureStdout();
    KTUserOutput("hello");
    KTUserOutput("two\nlines\n");
    // The console gets the line end that "hello" lacks, and a text that already ends in one gets
    // no second. The output hook is given the text unchanged.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello\ntwo\nlines\n");
    EXPECT_EQ(g_outputSeen, "hellotwo\nlines\n");
    gpfnUserOutputHook = nullptr;

    kt::test::LogCapture log;  // a log hook takes the console's place
    testing::internal::CaptureStdout();
    KTUserOutput("hooked");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"hooked\n"});
}

// Uses no fixture, so the library is not started and there are no locks. The calls, two of them
// with a null text, only have to return without opening a log.
TEST(LogOutsideLibrary, WritesWithoutLocksAndDiscardsWithoutOutlets) {
    ASSERT_EQ(gbLocksAvailable, 0u);
    KTLogPrint("nowhere\n");
    KTLogClear();
    KTLogClose();
    KTUserOutput(nullptr);
    KTLogPrint(nullptr);
    EXPECT_EQ(ghLogFile, -1);
}

// ---- Threads -------------------------------------------------------------

class LogThreads : public kt::test::KernelTest {};

TEST_F(LogThreads, ThreadLinesCarryTheThreadIdOutsideTheMainThread) {
    kt::test::LogCapture log;
    _LogPrintThread("main\n");
    std::string otherPrefix;
    std::thread([&] {
        // Taken inside the thread, since the id has to be that of the writer. The join makes it
        // ready to read below.
        otherPrefix = ThreadPrefix();
        _LogPrintThread("other\nline\n");
    }).join();
    EXPECT_EQ(log.Joined(), "main\n" + otherPrefix + "other\n" + otherPrefix + "line\n");
}

TEST_F(LogThreads, ConcurrentWritersKeepTheirLinesWhole) {
    gwLogMode |= KT_LOGMODE_THREADID;
    kt::test::LogCapture log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::string line(100, static_cast<char>('a' + t));
            for (int i = 0; i < 50; ++i) KTLogPrint((line + "\n").c_str());
        });
    }
    for (std::thread &thread : threads) thread.join();
    std::vector<std::string> texts = log.Texts();
    // Four threads print 50 lines each, and each line must reach the hook as one text of its own.
    ASSERT_EQ(texts.size(), 200u);
    for (const std::string &text : texts) {
        // Cuts off the thread id and its blank. Each thread writes a single letter, so a body that
        // mixes two writers cannot equal 100 copies of its first character.
        std::string body = text.substr(text.find(' ') + 1);
        EXPECT_EQ(body, std::string(100, body[0]) + "\n");
    }
}

}  // namespace
