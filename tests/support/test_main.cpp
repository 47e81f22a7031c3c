// The main of every test program. Before the tests it moves the process into
// a working directory of its own (holding a link to the test language file),
// so that programs run side by side never see each other's files. After each
// test suite it checks that the suite left the process as it found it: the
// library ended, no library lock held, the heap counters balanced, the same
// working directory, files, environment and threads. A suite that leaves
// anything behind fails by itself (the program's exit status says so and the
// output names the suite and what it left), and the state is put back so
// that the next suite starts clean.
// kt-test: own-unit
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_thread.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

std::set<std::string> FilesIn(const fs::path &dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(dir, ec)) names.insert(entry.path().filename().string());
    return names;
}

std::map<std::string, std::string> Environment() {
    std::map<std::string, std::string> vars;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string item(*e);
        const size_t eq = item.find('=');
        if (eq != std::string::npos) vars.emplace(item.substr(0, eq), item.substr(eq + 1));
    }
    return vars;
}

size_t TaskCount() {
    size_t count = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++count;
    return count;
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerStartsThreads = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kSanitizerStartsThreads = true;
#else
constexpr bool kSanitizerStartsThreads = false;
#endif
#else
constexpr bool kSanitizerStartsThreads = false;
#endif

struct NamedLock {
    const char *name;
    RecursiveLock *lock;
};

// The library's own locks: a suite that ends while one is held would
// deadlock or corrupt the next.
const NamedLock kLibraryLocks[] = {
    {"ghThreadLock", &ghThreadLock},     {"ghHookChainLock", &ghHookChainLock},
    {"ghTlsLock", &ghTlsLock},           {"ghLogLock", &ghLogLock},
    {"ghFixedLock", &ghFixedLock},       {"ghFileLock", &ghFileLock},
    {"ghTextLock", &ghTextLock},         {"ghDirLock", &ghDirLock},
    {"ghResourceLock", &ghResourceLock}, {"ghErrorLogLock", &ghErrorLogLock},
    {"ghLocaleLock", &ghLocaleLock},     {"ghMemStatsLock", &ghMemStatsLock},
};

class LeftoverCheck : public ::testing::EmptyTestEventListener {
public:
    explicit LeftoverCheck(fs::path workDir)
        : workDir_(std::move(workDir)), files_(FilesIn(workDir_)), env_(Environment()),
          threads_(TaskCount()) {}

    bool Failed() const { return failed_; }

    void OnTestSuiteStart(const ::testing::TestSuite &) override {
        heapBytes_ = gdwUsedMemBytes;
        heapAllocs_ = gdwNumMemAllocs;
    }

    void OnTestSuiteEnd(const ::testing::TestSuite &suite) override {
        std::vector<std::string> left;
        for (const NamedLock &l : kLibraryLocks) {
            if (l.lock->dwCreated != 0 && l.lock->iDepth != 0) left.push_back(std::string("the lock ") + l.name + " held");
        }
        if (gwLibCount != 0) {
            left.push_back("the library started (count " + std::to_string(gwLibCount) + ")");
            while (gwLibCount > 0) KTEndLibrary(0);
        }
        // With the library ended every block it counted is given back. A
        // difference means a block freed with other sizes than it was counted
        // with, or freed after the end of the start-up that allocated it
        // (statistics are on again then); a counter below its start makes
        // the next start-up with a memory limit fail.
        if (gdwUsedMemBytes != heapBytes_ || gdwNumMemAllocs != heapAllocs_) {
            left.push_back("the heap counters off by " +
                           std::to_string(static_cast<int64_t>(gdwUsedMemBytes - heapBytes_)) + " bytes and " +
                           std::to_string(static_cast<int64_t>(gdwNumMemAllocs - heapAllocs_)) + " blocks");
            gdwUsedMemBytes = heapBytes_;
            gdwNumMemAllocs = heapAllocs_;
        }
        std::error_code ec;
        if (fs::current_path(ec) != workDir_) {
            left.push_back("another working directory (" + fs::current_path(ec).string() + ")");
            fs::current_path(workDir_, ec);
        }
        for (const std::string &name : FilesIn(workDir_)) {
            if (files_.count(name) != 0) continue;
            left.push_back("the file " + name);
            fs::remove_all(workDir_ / name, ec);
        }
        const auto env = Environment();
        for (const auto &[name, value] : env) {
            auto it = env_.find(name);
            if (it == env_.end()) {
                left.push_back("the environment variable " + name + " set");
                unsetenv(name.c_str());
            } else if (it->second != value) {
                left.push_back("the environment variable " + name + " changed");
                setenv(name.c_str(), it->second.c_str(), 1);
            }
        }
        for (const auto &[name, value] : env_) {
            if (env.count(name) == 0) {
                left.push_back("the environment variable " + name + " removed");
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        // Threads that were told to stop may take a moment to go. Under
        // ThreadSanitizer the runtime adds a thread of its own once the
        // program starts its first; the same suites are checked for threads
        // in the other builds.
        if (kSanitizerStartsThreads) return Report(suite, left);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (TaskCount() > threads_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (TaskCount() > threads_) left.push_back(std::to_string(TaskCount() - threads_) + " threads running");
        Report(suite, left);
    }

private:
    void Report(const ::testing::TestSuite &suite, const std::vector<std::string> &left) {
        if (left.empty()) return;
        failed_ = true;
        std::string text = "[ LEFTOVER ] test suite " + std::string(suite.name()) + " left behind:";
        for (const std::string &item : left) text += "\n[ LEFTOVER ]   " + item;
        std::fprintf(stdout, "%s\n", text.c_str());
        std::fflush(stdout);
    }

    fs::path workDir_;
    std::set<std::string> files_;
    std::map<std::string, std::string> env_;
    size_t threads_;
    uint64_t heapBytes_ = 0;
    uint64_t heapAllocs_ = 0;
    bool failed_ = false;
};

// Makes a fresh directory below the directory the program was started in,
// links the files that tests look for by relative name into it, and enters
// it. Gives the new directory, or the old one when that fails.
fs::path EnterOwnWorkDir() {
    std::error_code ec;
    const fs::path start = fs::current_path(ec);
    std::string pattern = (start / "run.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return start;
    const fs::path dir(pattern);
    for (const char *name : {"kttest.044"}) {
        if (fs::exists(start / name, ec)) fs::create_symlink(start / name, dir / name, ec);
    }
    fs::current_path(dir, ec);
    return ec ? start : dir;
}

}  // namespace

int main(int argc, char **argv) {
    // A death test's child runs this program again inside its parent's
    // working directory, and ends without returning here.
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--gtest_internal_run_death_test", 0) == 0) deathTestChild = true;
    }
    ::testing::InitGoogleTest(&argc, argv);
    if (deathTestChild) return RUN_ALL_TESTS();
    std::error_code ec;
    const fs::path start = fs::current_path(ec);
    const fs::path workDir = EnterOwnWorkDir();
    auto *check = new LeftoverCheck(workDir);
    ::testing::UnitTest::GetInstance()->listeners().Append(check);  // owned by GoogleTest
    int status = RUN_ALL_TESTS();
    if (check->Failed()) status = 1;
    fs::current_path(start, ec);
    if (workDir != start) fs::remove_all(workDir, ec);
    return status;
}
