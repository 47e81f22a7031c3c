// Directory listings: kinds, hidden names, patterns, failures, the listing
// lock, and the drive functions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "kernel/files/kt_filename_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"
#include "support/file_fixture.h"
#include "support/temp_dir.h"

namespace {

using kt::test::FileTest;
using Entries = std::set<std::pair<std::string, int>>;

// Checks directory listings against a small tree that is built anew for the fixture's tests. List
// starts a listing, drains it into a set of name and kind pairs, ends it and returns the set, so
// the order in which names arrive does not matter. A start takes the lock ghDirLock and
// KTEndDirList gives it back, so a start that failed needs its end as well; the thread tests probe
// that lock from a second thread. The pattern matcher and the drive functions are tested without
// the tree.
class DirList : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        dir_ = tmp_.MakeDir("list");
        // "abc" and "Abd" differ in the case of their first letter to show case sensitivity, "a*b"
        // carries a real star for the escaped pattern, and the leading dot makes ".hidden" a
        // hidden name.
        for (const char *name : {"abc", "Abd", "b.dts", "c.dts", ".hidden", "a*b"}) tmp_.WriteFile(std::string("list/") + name);
        tmp_.MakeDir("list/sub");
        tmp_.MakeDir("list/.git");
    }
    // Lists a specification below the listed directory.
    Entries List(const std::string &pattern, uint32_t flags, StatusCode *status = nullptr) {
        // A set drops duplicates, so a name delivered twice with the same kind would go unnoticed
        // here.
        Entries entries;
        StatusCode result = KTStartDirListEx((dir_ + "/" + pattern).c_str(), flags);
        if (status != nullptr) *status = result;
        char name[KT_PATH_SIZE];
        while (int kind = KTNextDirListEx(name)) entries.emplace(name, kind);
        // Runs after a failed start too, because that start still holds the listing lock.
        KTEndDirList();
        return entries;
    }
    // List reads this on each call, so a test can point it at another directory first.
    std::string dir_;
};

// The tests that start threads.
using DirListThreads = DirList;

TEST_F(DirList, KindsAndHiddenNames) {
    // Kind 1 is a file and kind 2 a directory. ".hidden" matches "*" but stays out, since hidden
    // names need their own flag.
    EXPECT_EQ(List("*", KT_DIRLIST_FILES),
              (Entries{{"abc", 1}, {"Abd", 1}, {"b.dts", 1}, {"c.dts", 1}, {"a*b", 1}}));
    EXPECT_EQ(List("*", KT_DIRLIST_DIRS), (Entries{{"sub", 2}}));
    EXPECT_EQ(List("*", KT_DIRLIST_DIRS | KT_DIRLIST_HIDDEN), (Entries{{"sub", 2}, {".git", 2}}));
    EXPECT_EQ(List(".*", KT_DIRLIST_FILES | KT_DIRLIST_DIRS | KT_DIRLIST_HIDDEN),
              (Entries{{".hidden", 1}, {".git", 2}}));  // never '.' or '..'
}

TEST_F(DirList, Patterns) {
    EXPECT_EQ(List("A*", KT_DIRLIST_FILES), (Entries{{"Abd", 1}}));  // case-sensitive
    EXPECT_EQ(List("*.dts", KT_DIRLIST_FILES), (Entries{{"b.dts", 1}, {"c.dts", 1}}));
    EXPECT_EQ(List("?.dts", KT_DIRLIST_FILES), (Entries{{"b.dts", 1}, {"c.dts", 1}}));
    // The function receives a\*b: the backslash turns the star into an ordinary character.
    EXPECT_EQ(List("a\\*b", KT_DIRLIST_FILES), (Entries{{"a*b", 1}}));
    EXPECT_EQ(List("nothing*", KT_DIRLIST_FILES), Entries{});
}

TEST_F(DirList, NextAndCompatibleForm) {
    // A specification without wildcards is a pattern that fits just the one name.
    ASSERT_EQ(KTStartDirList((dir_ + "/abc").c_str(), KT_DIRLIST_FILES), KT_OK);
    char name[KT_PATH_SIZE];
    EXPECT_EQ(KTNextDirList(name), 1);
    EXPECT_STREQ(name, "abc");
    EXPECT_EQ(KTNextDirList(name), 0);
    // Asking again after the end gives 0 again, so a caller may poll past the end while the
    // listing is open.
    EXPECT_EQ(KTNextDirList(name), 0);
    KTEndDirList();
    EXPECT_EQ(KTNextDirList(name), 0);  // no listing
}

TEST_F(DirList, BrokenLinkDoesNotEndTheListing) {
    // Many names, one of them a link to nothing: every file is still listed.
    tmp_.MakeDir("many");
    Entries expected;
    // Makes f0 to f39. The broken link f-broken fits "f*" as well, so its absence from the result
    // comes from its dead target and not from the pattern.
    for (int i = 0; i < 40; ++i) {
        std::string name = "f" + std::to_string(i);
        tmp_.WriteFile("many/" + name);
        expected.emplace(name, 1);
    }
    ASSERT_EQ(symlink(tmp_.Join("nowhere").c_str(), tmp_.Join("many/f-broken").c_str()), 0);
    dir_ = tmp_.Join("many");
    EXPECT_EQ(List("f*", KT_DIRLIST_FILES | KT_DIRLIST_DIRS), expected);
}

TEST_F(DirList, Failures) {
    StatusCode status = KT_OK;
    // The path climbs from "list" to the temporary directory, which has no "missing" below it.
    EXPECT_EQ(List("../missing/*", KT_DIRLIST_FILES, &status), Entries{});
    EXPECT_EQ(status, KT_ERR_NO_DIRECTORY);

    std::string data1 = tmp_.MakeDir("data1");
    std::string data2 = tmp_.MakeDir("data2");
    // Two data directories are registered, and '$' stands for a search through them, not for one
    // directory that could be listed.
    ASSERT_EQ(KTSetDataDirEx(data1.c_str(), 0), KT_OK);
    ASSERT_EQ(KTSetDataDirEx(data2.c_str(), 0), KT_OK);
    char spec[KT_PATH_SIZE];
    // Building the name succeeds; it is the start of the listing that refuses it.
    ASSERT_EQ(KTCreateFileName(spec, nullptr, "$*", "dts"), KT_OK);
    EXPECT_EQ(KTStartDirList(spec, KT_DIRLIST_FILES), KT_ERR_NO_DIRECTORY);
    KTEndDirList();
}

TEST_F(DirListThreads, StartingAgainWithoutAnEndKeepsOneListing) {
    ASSERT_EQ(KTStartDirList((dir_ + "/abc").c_str(), KT_DIRLIST_FILES), KT_OK);
    // The second start on the same thread replaces the first listing and must not block on the
    // lock this thread already holds. If both starts counted as holds, the single end below would
    // leave the lock taken and the probe would get 0.
    ASSERT_EQ(KTStartDirList((dir_ + "/Abd").c_str(), KT_DIRLIST_FILES), KT_OK);
    char name[KT_PATH_SIZE];
    EXPECT_EQ(KTNextDirList(name), 1);
    EXPECT_STREQ(name, "Abd");
    KTEndDirList();
    // The lock is free again: another thread can take it.
    int taken = 0;
    // The probe runs in another thread because the listing thread can start again while holding
    // the lock, so its own attempt would prove nothing. The join makes it safe to read the result.
    std::thread other([&] {
        taken = _LockGrabTimed(&ghDirLock, 0);
        if (taken != 0) _LockRelease(&ghDirLock);
    });
    other.join();
    EXPECT_EQ(taken, 1);
}

TEST_F(DirListThreads, SecondThreadWaitsForTheListingLock) {
    ASSERT_EQ(KTStartDirList((dir_ + "/*").c_str(), KT_DIRLIST_FILES), KT_OK);
    // Starts at -1, so the expected 0 can only come from the probe having run.
    int whileListing = -1;
    std::thread during([&] {
        whileListing = _LockGrabTimed(&ghDirLock, 0);
        if (whileListing != 0) _LockRelease(&ghDirLock);
    });
    // Joining before KTEndDirList guarantees that the probe ran while the listing was open.
    during.join();
    EXPECT_EQ(whileListing, 0);
    KTEndDirList();

    // A failed start holds the lock too, until its end.
    EXPECT_EQ(KTStartDirList(tmp_.Join("missing/*").c_str(), KT_DIRLIST_FILES), KT_ERR_NO_DIRECTORY);
    int afterFailure = -1;
    std::thread failed([&] {
        afterFailure = _LockGrabTimed(&ghDirLock, 0);
        if (afterFailure != 0) _LockRelease(&ghDirLock);
    });
    failed.join();
    EXPECT_EQ(afterFailure, 0);
    KTEndDirList();
}

TEST(DirListMatch, FileSpecifications) {
    struct Case {
        const char *pattern;
        const char *name;
        bool match;
    } cases[] = {
        {"*", "", true},           {"?", "", false},          {"", "", true},
        {"", "a", false},          {"A*", "abc", false},      {"a*", "abc", true},
        {"*.dts", "x.dts", true},  {"*.dts", "x.dtsx", false}, {"a?c", "abc", true},
        {"a?c", "ac", false},      {"*a*b*c*", "xaybzc", true}, {"*ab", "aab", true},
        {"a\\*", "a*", true},      {"a\\*", "ab", false},     {"a\\?", "a?", true},
        {"abc\\", "abc", true},    {"abc\\", "abc\\", false}, {"\\\\", "\\", true},
        {"**x", "x", true},        {"*x", "", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kt::files::MatchFileSpec(c.pattern, c.name), c.match) << "'" << c.pattern << "' '" << c.name << "'";
    }
    // Many stars against a long name finish (no exponential backtracking).
    std::string name(2000, 'a');
    // The name holds no 'b', so no split of its 2000 letters among the stars can succeed; trying
    // all of them would not end in reasonable time.
    EXPECT_FALSE(kt::files::MatchFileSpec("*a*a*a*a*a*a*a*a*a*b", name.c_str()));
}

TEST(DirDrives, OnlyTheRoot) {
    char name[8] = "x";
    EXPECT_EQ(KTStartDriveList(KT_DRIVELIST_ROOT), KT_OK);
    EXPECT_EQ(KTNextDriveList(name), 1);
    EXPECT_STREQ(name, "/");
    EXPECT_EQ(KTNextDriveList(name), 0);
    KTEndDriveList();

    // Without the root flag one entry still comes, with an empty name. The return value marks the
    // end of the list, not an empty name.
    EXPECT_EQ(KTStartDriveList(0), KT_OK);
    EXPECT_EQ(KTNextDriveList(name), 1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(KTNextDriveList(name), 0);
    KTEndDriveList();

    // The drive list left the name empty, so it is filled again to show that KTGetCDRomDir itself
    // clears it on failure.
    std::strcpy(name, "x");
    EXPECT_EQ(KTGetCDRomDir(name), KT_ERR_NO_DIRECTORY);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(KTGetDriveType("/"), 0);
}

}  // namespace
