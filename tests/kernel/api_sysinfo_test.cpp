// The system information: its lines in order, the data version lines, the
// lines of components and host, and the list that KTSystemInfo keeps until
// it is freed or the kernel stops.
// Its file-local names clash with other test files': compiled on its own.
// kt-test: own-unit
// The stopped-kernel case needs a process in which the kernel never ran.
// kt-test: process-per-test
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "kt_api.h"
#include "kt_dataset.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "support/api_trace_fixture.h"

namespace {

constexpr uint64_t kQuietStart = KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE;

// The name decides the "Program:" line, which lets a test tell the list of one start from that of
// another.
StatusCode Start(const char *name = "kttest") {
    return KTBeginLibrary(name, "1.00", ":1 :1.0", kQuietStart, nullptr, nullptr);
}

// Every line of the kept list, read until the end.
std::vector<std::string> AllLines() {
    std::vector<std::string> lines;
    char buffer[600];
    StatusCode status;
    // The first read builds the kept list if there is none, and the later ones take their lines
    // from it. The loop stops at any status but KT_OK; the check after it makes sure that this was
    // the end of the list and not another failure.
    for (int i = 0; (status = KTSystemInfo(i, buffer, sizeof buffer)) == KT_OK; ++i) lines.emplace_back(buffer);
    EXPECT_EQ(status, KT_ERR_INDEX_PAST_END);
    return lines;
}

// Gives lines.size() when no line matches, so callers compare the result with the size before they
// use it as an index.
size_t IndexOf(const std::vector<std::string> &lines, const std::string &prefix) {
    for (size_t i = 0; i < lines.size(); ++i) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test.
        if (lines[i].rfind(prefix, 0) == 0) return i;
    }
    return lines.size();
}

class ApiSysInfoTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Start(), KT_OK); }
    // Ending the last count also frees the kept list, so no lines are carried over to another
    // start.
    void TearDown() override {
        while (gwLibCount > 0) KTEndLibrary(0);
    }
    kt::test::ApiTraceDir dir_{std::nullopt};
};

// Stands outside the fixture, whose SetUp would start the kernel. Index -1, which otherwise drops
// the kept list, is refused here as well.
TEST(ApiSysInfoStoppedTest, RefusedWhileTheKernelIsStopped) {
    kt::test::ApiTraceDir dir(std::nullopt);
    char buffer[40] = "stale";
    EXPECT_EQ(KTSystemInfo(0, buffer, sizeof buffer), KT_ERR_SYSINFO_LIST);
    EXPECT_EQ(KTSystemInfo(-1, buffer, sizeof buffer), KT_ERR_SYSINFO_LIST);
    EXPECT_STREQ(buffer, "stale");
    EXPECT_EQ(KTListSysInfo(), nullptr) << "no allocator";
}

TEST_F(ApiSysInfoTest, LinesComeInTheirOrder) {
    const std::vector<std::string> lines = AllLines();
    // The ini, section and directory lines are built from the kernel's own globals, because their
    // values depend on where the tests run.
    std::vector<std::string> expected = {
        "Program:\tkttest",
        "Copyright:\tktaddr developers",
        "Release:\t1.00(1.0)",
        "Platform:\tUnix",
        "Libraries:",
        "KTKRNLF 2.30(1.252.1.8):CC  FASTER",
        "",
        std::string("Config:\t") + (gsIniDefault[0] != '\0' ? gsIniDefault : "<none>"),
        std::string("Section:\t") + gsIniSection,
        std::string("Prog Dir:\t") + gsProgDir,
        std::string("Home Dir:\t") + gsHomeDir,
        std::string("Data Dir:\t") + gsDataDir,
        std::string("Temp Dir:\t") + gsTempDir,
        "Log File:\t<disabled>",
    };
    // Stops the test on a wrong count, since the checks below index up to the third line after the
    // expected ones.
    ASSERT_EQ(lines.size(), expected.size() + 3) << "three memory lines end the list";
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
    const size_t memory = expected.size();
    // The figures change from run to run, so only the form of the line is checked. With no memory
    // limit set there is no "max=" part in the brackets.
    EXPECT_TRUE(std::regex_match(lines[memory], std::regex("Memory:\t[0-9]+ \\(allocs=[0-9]+\\)"))) << lines[memory];
    EXPECT_TRUE(std::regex_match(lines[memory + 1], std::regex("Data:\t[0-9]+ \\(free=[0-9]+\\)")))
        << lines[memory + 1];
    EXPECT_TRUE(std::regex_match(lines[memory + 2], std::regex("Blocks:\t[0-9]+ \\(free=[0-9]+\\)")))
        << lines[memory + 2];
}

TEST_F(ApiSysInfoTest, DataVersionAndCopyrightLinesFollowTheLibraries) {
    // Remembers whether the record was made here, because only then may the test delete it at the
    // end.
    const bool ownRecord = ghGlobalDataSet == nullptr;
    if (ownRecord) ghGlobalDataSet = _DataSetCreate(0);
    ASSERT_NE(ghGlobalDataSet, nullptr);
    if (ghGlobalDataSet->hCopyright == nullptr) {
        ghGlobalDataSet->hCopyright = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
    }
    ASSERT_EQ(_ListAdd(ghGlobalDataSet->hCopyright, "Example Maps 2024", nullptr), KT_OK);
    ASSERT_EQ(_ListAdd(ghGlobalDataSet->hCopyright, "Second Source", nullptr), KT_OK);
    KTStrCpyMax(gsIniCheckDate, "14/03/2024", sizeof gsIniCheckDate);

    const std::vector<std::string> lines = AllLines();
    const size_t data = IndexOf(lines, "Data:\t14/03/2024");
    // Also fails when the line was not found: IndexOf then gives the size itself, and the reads
    // below would go past the end.
    ASSERT_LT(data + 3, lines.size());
    EXPECT_EQ(lines[data - 1], "KTKRNLF 2.30(1.252.1.8):CC  FASTER");
    EXPECT_EQ(lines[data + 1], "\t(c) Example Maps 2024");
    EXPECT_EQ(lines[data + 2], "\t(c) Second Source");
    EXPECT_EQ(lines[data + 3], "");

    gsIniCheckDate[0] = '\0';
    if (ownRecord) {
        // The global pointer is cleared right after this, so that the shut-down does not meet a
        // deleted record.
        KTDataSetDelete(ghGlobalDataSet);
        ghGlobalDataSet = nullptr;
    }
}

// Lies at file scope because the chain refers to the node for as long as the hook is set.
HookNode g_componentNode;

void ComponentLines(HLIST list) { _ListAdd(list, "Component line", nullptr); }
void HostLines(HLIST list) { _ListAdd(list, "Host line", nullptr); }

TEST_F(ApiSysInfoTest, ComponentsThenTheHostAddTheLastLines) {
    // A component joins a chain with a node of its own, while the host has a single function
    // pointer. Both functions receive the list being built and append to it, the chain first and
    // the host last.
    KTLibraryHook(&gptSysInfoChain, &g_componentNode, reinterpret_cast<KTHookFn>(ComponentLines));
    gpfnSysInfoHook = reinterpret_cast<KTHookFn>(HostLines);
    const std::vector<std::string> lines = AllLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Component line");
    EXPECT_EQ(lines.back(), "Host line");
    EXPECT_EQ(lines[lines.size() - 3].rfind("Blocks:\t", 0), 0u);

    // This list belongs to the caller, who must delete it; it is separate from the one
    // KTSystemInfo keeps. The hooks are still set, so both have the same number of lines.
    HLIST own = KTListSysInfo();
    ASSERT_NE(own, nullptr);
    uint64_t count = 0;
    ASSERT_EQ(KTListEntries(own, &count), KT_OK);
    EXPECT_EQ(count, lines.size());
    KTListDelete(own);
    // A null function takes the node off the chain again; left in place, it would add its line to
    // later lists too.
    KTLibraryHook(&gptSysInfoChain, &g_componentNode, nullptr);
    gpfnSysInfoHook = nullptr;
}

TEST_F(ApiSysInfoTest, KeptListIsASnapshotUntilFreed) {
    const std::vector<std::string> before = AllLines();
    const size_t logLine = IndexOf(before, "Log File:\t");
    const size_t memoryLine = IndexOf(before, "Memory:\t");
    ASSERT_LT(memoryLine, before.size());

    // The log file and the memory limit change after AllLines has built the kept list, so reading
    // it again must still show the old state.
    ASSERT_EQ(KTLogOpen(dir_.dir().Join("changed").c_str()), KT_OK);
    gdwMaxMemBytes = 5000000;
    char buffer[600];
    ASSERT_EQ(KTSystemInfo(static_cast<int>(logLine), buffer, sizeof buffer), KT_OK);
    EXPECT_STREQ(buffer, "Log File:\t<disabled>") << "the snapshot stands";

    // Index -1 drops the kept list. The next read builds a new one, which shows both changes: the
    // log name with .log added, and the limit as "max=5000000" in the memory line.
    EXPECT_EQ(KTSystemInfo(-1, buffer, sizeof buffer), KT_OK);
    ASSERT_EQ(KTSystemInfo(static_cast<int>(logLine), buffer, sizeof buffer), KT_OK);
    EXPECT_EQ(std::string(buffer), "Log File:\t" + dir_.dir().Join("changed.log"));
    ASSERT_EQ(KTSystemInfo(static_cast<int>(memoryLine), buffer, sizeof buffer), KT_OK);
    EXPECT_TRUE(std::regex_match(buffer, std::regex("Memory:\t[0-9]+ \\(max=5000000,allocs=[0-9]+\\)"))) << buffer;

    // Takes back the limit, which is global; with this value the memory line has no "max=" part.
    gdwMaxMemBytes = 0xFFFFFFFFu;
    KTLogClose();
}

TEST_F(ApiSysInfoTest, HostLengthCutsOrLeavesTheBuffer) {
    char buffer[16];
    std::memset(buffer, 'Q', sizeof buffer);
    // Lengths out of range give KT_OK without writing. Length 5 leaves room for four characters of
    // "Program:" and the terminator.
    EXPECT_EQ(KTSystemInfo(0, buffer, 70000), KT_OK);
    EXPECT_EQ(KTSystemInfo(0, buffer, -5), KT_OK);
    EXPECT_EQ(buffer[0], 'Q') << "untouched";
    EXPECT_EQ(KTSystemInfo(0, buffer, 5), KT_OK);
    EXPECT_STREQ(buffer, "Prog");
    EXPECT_EQ(KTSystemInfo(100000, buffer, sizeof buffer), KT_ERR_INDEX_PAST_END);
}

TEST_F(ApiSysInfoTest, ShutDownFreesTheKeptList) {
    char buffer[64];
    // Builds the kept list in the first run of the kernel; without this read there would be
    // nothing for the shut-down to free.
    ASSERT_EQ(KTSystemInfo(0, buffer, sizeof buffer), KT_OK);
    KTEndLibrary(0);
    ASSERT_EQ(gwLibCount, 0u);

    // The new application's language file is the test program's.
    dir_.dir().WriteFile("ktother.044", dir_.Read("kttest.044").value_or(""));
    // Starts under another name so that a list left over would be noticed: its first line would
    // still say kttest.
    ASSERT_EQ(Start("ktother"), KT_OK);
    ASSERT_EQ(KTSystemInfo(0, buffer, sizeof buffer), KT_OK);
    EXPECT_STREQ(buffer, "Program:\tktother") << "built afresh in the new life";
}

}  // namespace
