// Application log: the level table and its ComponentLog texts, the
// ComponentLog and AuditLog settings of an ini environment, the hooks'
// install rules and the start and stop callback on the kernel's init chain.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kernel/log/kt_applog_internal.h"
#include "kt_applog.h"
#include "kt_general.h"
#include "support/kernel_fixture.h"
#include "kernel/ini_test_env.h"

namespace {

// These tests drive the level table, the ini settings, the hooks and the start and stop callback,
// and read the results back. Each test starts on a running kernel with the log's process-wide
// state reset and KTAppLogInit done, so levels begin at 0 and no hook is installed. Levels go in
// through level texts, single sets or an ini, and come out through KTAppLogTest, which AtLeast
// runs over the whole table. What that interface doesn't return is read from g_state directly,
// with its lock held for the audit template and the evaluate flag.
class AppLogLevels : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // The state outlives a test, so it is cleared before the init; otherwise levels or a hook
        // left by earlier code in the process would show up here.
        kt::applog::ResetForTests();
        ASSERT_EQ(KTAppLogInit(), KT_OK);
    }
    void TearDown() override {
        kt::applog::ResetForTests();
        KernelTest::TearDown();
    }

    // The indexes whose level is at least the given one.
    static std::vector<uint32_t> AtLeast(uint64_t level) {
        std::vector<uint32_t> indexes;
        for (uint32_t i = 0; i < KT_APPLOG_COMPONENTS; ++i) {
            // KTAppLogTest answers whether the stored level reaches the asked one, so indexes with
            // a higher level are listed too. The result is in ascending order, and the expected
            // lists must be as well.
            if (KTAppLogTest(i, level) != 0) indexes.push_back(i);
        }
        return indexes;
    }
    static std::vector<uint32_t> All() {
        std::vector<uint32_t> indexes;
        for (uint32_t i = 0; i < KT_APPLOG_COMPONENTS; ++i) indexes.push_back(i);
        return indexes;
    }
};

using Indexes = std::vector<uint32_t>;

TEST_F(AppLogLevels, AllLevelsAreZeroAtFirst) {
    // A stored 0 fails a test for 1 but passes a test for 0, so the second list holds the whole
    // table.
    EXPECT_EQ(AtLeast(1), Indexes{});
    EXPECT_EQ(AtLeast(0), All());
}

TEST_F(AppLogLevels, ComponentLogExamplesOfThePart) {
    // The pattern gives indexes 1 to 5 level 3, while SMTP has no number and gets 1. That is why
    // SMTP appears only in the list for level 1.
    EXPECT_EQ(KTAppLogLevelSetStr("KTTCP*:3 SMTP"), KT_OK);
    EXPECT_EQ(AtLeast(3), (Indexes{1, 2, 3, 4, 5}));
    EXPECT_EQ(AtLeast(4), Indexes{});
    EXPECT_EQ(AtLeast(1), (Indexes{1, 2, 3, 4, 5, KT_APPLOG_SMTP}));

    // A bare number is a level for the whole table, and it replaces rather than raises: indexes 1
    // to 5 drop from 3 to 2.
    EXPECT_EQ(KTAppLogLevelSetStr("2"), KT_OK);
    EXPECT_EQ(AtLeast(2), All());
    EXPECT_EQ(AtLeast(3), Indexes{});

    EXPECT_EQ(KTAppLogLevelSetStr(":0"), KT_OK);
    EXPECT_EQ(AtLeast(1), Indexes{});
}

TEST_F(AppLogLevels, NamesMatchAsPatternsIgnoringCase) {
    // Each question mark stands for one character, here the E and N of KTTCPSEND. The level 0x10
    // is read as hexadecimal 16, so the four INET indexes, 41 to 44, also pass the test for 7.
    KTAppLogLevelSetStr("kttcps??d:7 inet*:0x10");
    EXPECT_EQ(AtLeast(7), (Indexes{KT_APPLOG_KTTCPSEND, 41, 42, 43, 44}));
    EXPECT_EQ(AtLeast(16), (Indexes{KT_APPLOG_INET, KT_APPLOG_INETHOSTS, KT_APPLOG_INETHEADERS, KT_APPLOG_INETDATA}));
    EXPECT_EQ(AtLeast(17), Indexes{});
    // An exact name, and one that names nothing.
    KTAppLogLevelSetStr("test:9 NoSuchComponent:9 KTCOM");
    // Levels carry over between texts: 41 to 44 still hold 16 and pass 9, while KTTCPSEND with its
    // 7 drops out.
    EXPECT_EQ(AtLeast(9), (Indexes{KT_APPLOG_TEST, 41, 42, 43, 44}));
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_KTCOM, 1), 1);
    // Without a wildcard a name must match in full, so KTCOM doesn't reach KTCOMLISTEN.
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_KTCOMLISTEN, 1), 0);
}

TEST_F(AppLogLevels, ReservedIndexesAreReachedOnlyByItemsForAll) {
    KTAppLogLevelSetStr("*:4");
    const Indexes named = AtLeast(4);
    // The star is matched against names, so it reaches just the indexes that have one. Adding a
    // named component changes this count.
    EXPECT_EQ(named.size(), 23u);
    for (uint32_t reserved : {6u, 16u, 23u, 27u, 37u}) EXPECT_EQ(KTAppLogTest(reserved, 1), 0) << reserved;
    KTAppLogLevelSetStr(":5");
    for (uint32_t reserved : {6u, 16u, 23u, 27u, 37u}) EXPECT_EQ(KTAppLogTest(reserved, 5), 1) << reserved;
}

TEST_F(AppLogLevels, ItemsAreSplitAtAnyWhiteSpaceAndApplyInOrder) {
    // Traced in order: all get 3, SMTP rises to 5, HTTP without a number falls to 1, XML falls to
    // 0, and AUDIT, not mentioned, keeps the 3.
    KTAppLogLevelSetStr("  3\tSMTP:5\n\n  HTTP   XML:0  ");
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_SMTP, 5), 1);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_HTTP, 1), 1);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_HTTP, 2), 0);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_XML, 1), 0);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_AUDIT, 3), 1);
    // A later item for all overrides the earlier ones.
    KTAppLogLevelSetStr("SMTP:8 1");
    EXPECT_EQ(AtLeast(1), All());
    EXPECT_EQ(AtLeast(2), Indexes{});
    // Empty texts and NULL change nothing.
    KTAppLogLevelSetStr("");
    KTAppLogLevelSetStr(nullptr);
    EXPECT_EQ(AtLeast(1), All());
}

TEST_F(AppLogLevels, ItemsKeepTheirFirst255Characters) {
    // "KTCOM:" and zeros up to 254 characters, then "7": the 7 is the
    // 255th character and counts.
    std::string item = "KTCOM:" + std::string(248, '0') + "7";
    ASSERT_EQ(item.size(), 255u);
    KTAppLogLevelSetStr(item.c_str());
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_KTCOM, 7), 1);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_KTCOM, 8), 0);
    // One zero more pushes the 7 past the cut: level 0.
    item = "KTCOM:" + std::string(249, '0') + "7 SMTP:2";
    KTAppLogLevelSetStr(item.c_str());
    // The prefix and 249 zeros already make 255 characters. The level falls from the earlier 7 to
    // 0, which shows that an overlong item is cut and still applied, not skipped.
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_KTCOM, 1), 0);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_SMTP, 2), 1);  // the next item still counts
}

TEST_F(AppLogLevels, LevelSetAndTestCompareUnsigned) {
    // As a signed number this level would be -1 and fail the test for 0 below.
    EXPECT_EQ(KTAppLogLevelSet(KT_APPLOG_XML, UINT64_MAX), KT_OK);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_XML, UINT64_MAX), 1);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_XML, 0), 1);
    EXPECT_EQ(KTAppLogLevelSet(KT_APPLOG_XML, 2), KT_OK);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_XML, 2), 1);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_XML, 3), 0);
    // Indexes outside the table are ignored.
    EXPECT_EQ(KTAppLogLevelSet(KT_APPLOG_COMPONENTS, 5), KT_OK);
    // Level 0 passes for every index inside the table, so a 0 here can come only from the range
    // check. KT_APPLOG_COMPONENTS is the first index past the end.
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_COMPONENTS, 0), 0);
    EXPECT_EQ(KTAppLogTest(UINT32_MAX, 0), 0);
}

TEST_F(AppLogLevels, ReadIniSettingReadsComponentLogWithContinuationLines) {
    // The section name comes from gsIniSection, so the text follows whatever section the kernel
    // reads. Items on a continuation line stay separate from those before it: KTTCP gets 2 and
    // SMTP gets 4. Components not named, such as AUDIT and index 7, keep the 1 from the leading
    // item for all.
    const std::string text = std::string("[") + gsIniSection +
                             "]\n"
                             "ComponentLog=:1 KTTCP:2\n"
                             "+SMTP:4 HTTP\n"
                             "+XML:0\n"
                             "Other=1\n"
                             "AuditLog=audit%D  \n";
    kt::test::ScopedIni ini(text);
    EXPECT_EQ(KTAppLogReadIniSetting(ini.get()), KT_OK);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_KTTCP, 2), 1);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_KTTCP, 3), 0);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_SMTP, 4), 1);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_HTTP, 1), 1);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_HTTP, 2), 0);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_XML, 1), 0);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_AUDIT, 1), 1);
    EXPECT_EQ(KTAppLogTest(7, 1), 1);
    _LockGrab(&kt::applog::g_state.lock);
    EXPECT_STREQ(kt::applog::g_state.auditTemplate, "audit%D");  // trailing blanks removed by the ini
    EXPECT_TRUE(kt::applog::g_state.evaluate);
    _LockRelease(&kt::applog::g_state.lock);
}

TEST_F(AppLogLevels, ReadIniSettingFallsBackToKTDefaultAndKeepsTheTemplate) {
    {
        kt::test::ScopedIni ini("[KTDefault]\nComponentLog=SOAP:3\nAuditLog=first\n");
        KTAppLogReadIniSetting(ini.get());
    }
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_SOAP, 3), 1);
    _LockGrab(&kt::applog::g_state.lock);
    EXPECT_STREQ(kt::applog::g_state.auditTemplate, "first");
    // Cleared by hand because the first read set it; only then can the check at the end tell
    // whether a later read sets it again.
    kt::applog::g_state.evaluate = false;
    _LockRelease(&kt::applog::g_state.lock);

    // Without the keys, the levels and the template stay and nothing asks
    // for the name to be evaluated.
    kt::test::ScopedIni ini("[Elsewhere]\nComponentLog=:0\nAuditLog=second\n");
    EXPECT_EQ(KTAppLogReadIniSetting(ini.get()), KT_OK);
    // A null ini is accepted and counts as one without the keys.
    EXPECT_EQ(KTAppLogReadIniSetting(nullptr), KT_OK);
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_SOAP, 3), 1);
    _LockGrab(&kt::applog::g_state.lock);
    EXPECT_STREQ(kt::applog::g_state.auditTemplate, "first");
    EXPECT_FALSE(kt::applog::g_state.evaluate);
    _LockRelease(&kt::applog::g_state.lock);
}

// The tests use these four functions as distinct addresses to install and compare; no expectation
// depends on their bodies.
uint32_t HookA(uint32_t, char *) { return 1; }
uint32_t HookB(uint32_t, char *) { return 2; }
void PrintA(const char *) {}
void PrintB(const char *) {}

TEST_F(AppLogLevels, AHookIsInstalledOnlyWhenNoneIs) {
    EXPECT_EQ(KTAppLogHook(&HookA), 1);
    EXPECT_EQ(KTAppLogHook(&HookB), 0);
    // Even the hook that is already installed is refused, so a caller can't take 0 to mean that a
    // different one is in place.
    EXPECT_EQ(KTAppLogHook(&HookA), 0);
    EXPECT_EQ(kt::applog::g_state.hook, &HookA);
    // NULL removes the hook and reports 1 even when none is installed. Replacing a hook therefore
    // takes two calls, first NULL and then the new one.
    EXPECT_EQ(KTAppLogHook(nullptr), 1);
    EXPECT_EQ(KTAppLogHook(nullptr), 1);
    EXPECT_EQ(KTAppLogHook(&HookB), 1);
    EXPECT_EQ(kt::applog::g_state.hook, &HookB);

    EXPECT_EQ(KTAppPrintHook(&PrintA), 1);
    EXPECT_EQ(KTAppPrintHook(&PrintB), 0);
    EXPECT_EQ(kt::applog::g_state.printHook, &PrintA);
    EXPECT_EQ(KTAppPrintHook(nullptr), 1);
    EXPECT_EQ(KTAppPrintHook(&PrintB), 1);
    EXPECT_EQ(kt::applog::g_state.printHook, &PrintB);
}

TEST_F(AppLogLevels, InitStartsOnceRegistersAndTheKernelStopsIt) {
    EXPECT_TRUE(kt::applog::g_state.started);
    // Copied by value, so that the comparison after the second init sees any text appended to
    // gsLibVer in between.
    const std::string versions = gsLibVer;
    EXPECT_NE(versions.find("ktalsld 2.10"), std::string::npos) << versions;
    // A second init links nothing twice and starts nothing again.
    EXPECT_EQ(KTAppLogInit(), KT_OK);
    EXPECT_EQ(std::string(gsLibVer), versions);
    int linked = 0;
    for (HookNode *node = gptLibInitChain; node != nullptr; node = node->ptNext) {
        // Nodes are recognised by their callback's address; a second node for it would make the
        // kernel call the callback twice.
        if (node->pfnCallback == reinterpret_cast<KTHookFn>(&KTAppLogLibInit)) ++linked;
    }
    EXPECT_EQ(linked, 1);
    // Other arguments are ignored.
    EXPECT_EQ(KTAppLogLibInit(7), KT_OK);
    EXPECT_TRUE(kt::applog::g_state.started);

    KTEndLibrary(0);
    // The stop callback is expected to have run once the library count is down to 0, so this must
    // hold before the started flag means anything.
    ASSERT_EQ(gwLibCount, 0u);
    EXPECT_FALSE(kt::applog::g_state.started);
    // With the kernel stopped, init only links the callback.
    EXPECT_EQ(KTAppLogInit(), KT_OK);
    EXPECT_FALSE(kt::applog::g_state.started);
}

TEST_F(AppLogLevels, StopAndStartAgain) {
    EXPECT_EQ(KTAppLogLibInit(1), KT_OK);
    EXPECT_FALSE(kt::applog::g_state.started);
    EXPECT_EQ(KTAppLogLibInit(1), KT_OK);  // stopping twice is harmless
    // Levels and hooks may be set while stopped.
    EXPECT_EQ(KTAppLogLevelSet(KT_APPLOG_HTTP, 3), KT_OK);
    EXPECT_EQ(KTAppLogHook(&HookA), 1);
    EXPECT_EQ(KTAppLogLibInit(0), KT_OK);
    EXPECT_TRUE(kt::applog::g_state.started);
    // The level set while stopped survives the start, so starting must not clear the table.
    EXPECT_EQ(KTAppLogTest(KT_APPLOG_HTTP, 3), 1);
    KTALSLD_ResourceDummy();
}

}  // namespace
