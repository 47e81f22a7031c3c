// Tasks (a program found on the search path, run through the shell) and the
// millisecond tick count.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/kernel_fixture.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"

namespace {

namespace fs = std::filesystem;

// Runs small shell scripts through KTTaskCreate and judges the outcome by the returned status and
// by the files the scripts leave behind. The fixture gives each test a new temporary directory and
// makes it the home directory, so a script written by Script can be started by its bare name.
// Scripts find their own directory through $0 and write there, where Read and Exists look
// afterwards. The tests of the task text and of the tick count need no scripts.
class Task : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        char pattern[] = "/tmp/kttaskXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        SetHome(dir_);
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        KernelTest::TearDown();
    }

    static void SetHome(const std::string &dir) { std::snprintf(gsHomeDir, sizeof gsHomeDir, "%s", dir.c_str()); }

    // Writes an executable shell script into directory (the test's own when empty).
    std::string Script(const std::string &name, const std::string &body, std::string directory = "") {
        if (directory.empty()) directory = dir_;
        std::string path = directory + "/" + name;
        // The stream is a temporary that is closed at the end of this statement, so the script is
        // complete on disk before it is made executable and run.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        return path;
    }

    // A missing file reads as an empty string, just like an empty one, so a test that must tell
    // them apart uses Exists.
    std::string Read(const std::string &name) const {
        std::ifstream in(dir_ + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool Exists(const std::string &name) const { return fs::exists(dir_ + "/" + name); }

    std::string dir_;
};

TEST_F(Task, ProgramOnNoSearchPathIsNotFoundAndNothingRuns) {
    std::string marker = dir_ + "/ran";
    // If the name reached the shell unquoted, the second and third programs would run touch and
    // create the marker file.
    for (std::string program : {std::string("kt-no-such-program"), "kt-no-such-program; touch " + marker,
                                "$(touch " + marker + ")", std::string("")}) {
        // Starting from 99 shows that the task number is set to 0 even when the call fails.
        uint64_t task = 99;
        EXPECT_EQ(KTTaskCreate(program.c_str(), "", &task), KT_ERR_FILE_NOT_FOUND) << program;
        EXPECT_EQ(task, 0u);
    }
    EXPECT_EQ(KTTaskCreate(nullptr, nullptr, nullptr), KT_ERR_FILE_NOT_FOUND);
    EXPECT_FALSE(Exists("ran"));
}

TEST_F(Task, RunsTheProgramWithItsArgumentsAndWaits) {
    // The script writes each argument followed by a bar, which makes the argument borders visible:
    // 'two three' arrives as one argument because the shell splits the argument text.
    Script("record.sh", "printf '%s|' \"$@\" > \"$(dirname \"$0\")/out\"\n");
    uint64_t task = 99;
    EXPECT_EQ(KTTaskCreate("record.sh", "one 'two three'", &task), KT_OK);
    EXPECT_EQ(task, 0u);
    EXPECT_EQ(Read("out"), "one|two three|");
    EXPECT_EQ(KTTaskCreate("record.sh", "", &task), KT_OK);
    // Without arguments printf still uses its format once, with an empty string for %s, which
    // leaves a single bar.
    EXPECT_EQ(Read("out"), "|");
}

TEST_F(Task, NonZeroExitGivesTaskFailed) {
    Script("fails.sh", "exit 3\n");
    uint64_t task = 99;
    EXPECT_EQ(KTTaskCreate("fails.sh", "x", &task), KT_ERR_TASK_FAILED);
    EXPECT_EQ(task, 0u);
}

TEST_F(Task, ANameWithBlanksQuotesAndShellCharactersRunsThatFileOnly) {
    // The apostrophe would end a plain single-quoted string early, and the rest would then be open
    // to substitution, backgrounding and command separation.
    const std::string name = "it's a $(touch side) & `touch side`;.sh";
    Script(name, "touch \"$(dirname \"$0\")/ran\"\n");
    EXPECT_EQ(KTTaskCreate(name.c_str(), "", nullptr), KT_OK);
    EXPECT_TRUE(Exists("ran"));
    EXPECT_FALSE(Exists("side"));
    // touch side has a relative path, so a substitution that did run would leave its file in the
    // working directory rather than in dir_.
    EXPECT_FALSE(fs::exists("side"));
}

TEST_F(Task, SearchesHomeThenProgramDirectoryThenPath) {
    struct Case {
        const char *label;
        std::string fileIn;  // the directory that holds the program
        bool home;           // the directory is the home directory
        bool progDir;        // ... the program directory
        bool path;           // ... an element of PATH
    };
    std::string other = dir_ + "/other";
    fs::create_directory(other);
    const char *oldPath = std::getenv("PATH");
    // The value is copied because the setenv calls below can invalidate the pointer that getenv
    // returned.
    const std::string savedPath = oldPath == nullptr ? "" : oldPath;
    const Case cases[] = {
        {"home", dir_, true, false, false},
        {"program directory", other, false, true, false},
        {"PATH", other, false, false, true},
    };
    for (const Case &c : cases) {
        SetHome(c.home ? dir_ : "");
        std::snprintf(gsProgDir, sizeof gsProgDir, "%s", c.progDir ? c.fileIn.c_str() : "");
        // A directory that does not exist and an empty element come first, so the search has to go
        // on past both. The old path stays at the end so that the script can still find touch.
        std::string path = c.path ? "/nonexistent-dir::" + c.fileIn + ":" + savedPath : savedPath;
        setenv("PATH", path.c_str(), 1);
        std::string marker = dir_ + "/found";
        Script("kt-find-me.sh", "touch '" + marker + "'\n", c.fileIn);
        EXPECT_EQ(KTTaskCreate("kt-find-me.sh", "", nullptr), KT_OK) << c.label;
        EXPECT_TRUE(Exists("found")) << c.label;
        // Marker and script are both removed, since the last two cases share a directory and a
        // leftover could make the next case pass wrongly.
        fs::remove(marker);
        fs::remove(c.fileIn + "/kt-find-me.sh");
    }
    setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(Task, CommandOfMoreThan511CharactersIsRefusedNotCut) {
    std::string program = Script("long.sh", "touch \"$(dirname \"$0\")/ran\"\n");
    // The command is the quoted full name, two blanks and the arguments.
    const size_t fixed = program.size() + 2 + 2;
    // For a full name of 25 characters fixed is 25 + 2 quotes + 2 blanks = 29, so 482 letters fill
    // the command to exactly 511; one more makes 512, which is refused.
    std::string fits(511 - fixed, 'a');
    EXPECT_EQ(KTTaskCreate("long.sh", fits.c_str(), nullptr), KT_OK);
    EXPECT_TRUE(Exists("ran"));
    // Without this removal the marker of the first run would hide whether the refused command ran.
    fs::remove(dir_ + "/ran");

    std::string tooLong = fits + "a";
    EXPECT_EQ(KTTaskCreate("long.sh", tooLong.c_str(), nullptr), KT_ERR_TASK_FAILED);
    EXPECT_FALSE(Exists("ran"));
}

TEST(TaskInfo, ActiveAndCurrentText) {
    uint64_t task = 99;
    EXPECT_EQ(KTTaskActive(&task), 0);
    EXPECT_EQ(task, 0u);

    char expected[32];
    std::snprintf(expected, sizeof expected, "#%lx", static_cast<unsigned long>(getpid()));
    char buffer[32];
    EXPECT_EQ(KTTaskCurrentStr(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, expected);
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(KTTaskCurrentStr(buffer, 3), 0);
    // A size of 3 leaves room for two characters and the terminator: process 0x1234 gives "#1".
    // The untouched 'x' at index 3 shows that nothing is written past the given size.
    EXPECT_EQ(std::string(buffer), std::string(expected, 2));
    EXPECT_EQ(buffer[3], 'x');
}

class Tick : public kt::test::KernelTest {};

TEST_F(Tick, CountsMillisecondsFromStartUp) {
    uint64_t first = KTTickCount();
    _ThreadSleep(50);
    uint64_t second = KTTickCount();
    EXPECT_GE(KTTickElapsed(first, second), 50u);
    auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    // The start count is compared with the system clock's milliseconds since the epoch, so it has
    // to be a wall-clock value and not a count from zero.
    EXPECT_LE(gdwStartTickCount, static_cast<uint64_t>(wall));
    EXPECT_GT(gdwStartTickCount, 0u);
}

TEST(TickElapsed, IsUnsignedDifference) {
    struct Case {
        uint64_t start, end, elapsed;
    };
    // The subtraction wraps modulo 2^64: from UINT64_MAX to 1 is 2 steps, and 3 - 5 gives 2^64 -
    // 2, which is UINT64_MAX - 1.
    const Case cases[] = {{10, 25, 15}, {7, 7, 0}, {UINT64_MAX, 1, 2}, {5, 3, UINT64_MAX - 1}};
    for (const Case &c : cases) EXPECT_EQ(KTTickElapsed(c.start, c.end), c.elapsed) << c.start << " " << c.end;
}

}  // namespace
