// Open and Close of a capture session as a host runs them: the in-process
// server started for the first session and stopped with the last, the
// settings read from the host's settings ini (language-prefixed keys
// before plain ones), and a failing Open that leaves nothing behind
// whichever step fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "capture/uf_comms.h"
#include "capture/uf_session.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_status_kernel.h"
#include "support/capture/capture_fixture.h"
#include "support/map_settings.h"
#include "support/memory_fixture.h"

namespace kt::test {
namespace {

using kt::capture::InProcessServerRunning;
using kt::capture::ProcessSessionUsers;

std::string LanguagePrefix() {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%03u", gwLanguageCode % 1000u);
    return prefix;
}

class UFSessionOpen : public CaptureOpenTest {
protected:
    // Nothing of a failed Open stays: no session in the slot, no user of
    // the process, no server, the library counted as before.
    void ExpectNothingLeft(uint32_t libraryCount) {
        EXPECT_EQ(open_.tHeader.pvInstance, nullptr);
        EXPECT_EQ(ProcessSessionUsers(), 0u);
        EXPECT_FALSE(InProcessServerRunning());
        EXPECT_EQ(gwLibCount, libraryCount);
    }
};

TEST_F(UFSessionOpen, OpensOnTheInProcessServerAndCloseUndoesIt) {
    const uint32_t libraries = gwLibCount;
    ASSERT_EQ(Open(), KT_OK);
    UFInstance *session = Session();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(open_.tHeader.iStatus, KT_OK);
    EXPECT_EQ(ProcessSessionUsers(), 1u);
    EXPECT_TRUE(InProcessServerRunning());
    EXPECT_EQ(gwLibCount, libraries + 1);
    EXPECT_NE(session->hComms, nullptr);
    EXPECT_NE(session->hHouse, nullptr);
    EXPECT_NE(session->hLocale, nullptr);
    EXPECT_EQ(session->dwOpenValue, 1000u);
    EXPECT_EQ(std::string(session->sLanguage), LanguagePrefix());
    EXPECT_EQ(session->sCountryCode[0], '\0');
    EXPECT_EQ(session->ptCurrent, &session->tBase);
    EXPECT_EQ(session->ptCrude, &session->tBase);
    EXPECT_EQ(session->tStepLevelHead.swLevel, -1);
    EXPECT_EQ(session->tStepLevelHead.wAllocLevels, 4);
    EXPECT_EQ(session->bAutoStepIn, 1u);
    EXPECT_EQ(session->atInitialPicklist[0].iStepInOffset, -1);
    EXPECT_EQ(session->atInitialPicklist[1].iStepInOffset, -1);

    CloseSession();
    EXPECT_EQ(ProcessSessionUsers(), 0u);
    EXPECT_FALSE(InProcessServerRunning());
    EXPECT_EQ(gwLibCount, libraries);
}

// Close without a session counted no library in: it is refused and the
// library stays counted as it was.
TEST_F(UFSessionOpen, CloseWithoutSessionIsRefusedAndEndsNothing) {
    const uint32_t libraries = gwLibCount;
    UFRequest close{};
    close.qwSize = sizeof close;
    close.dwFunction = KT_UF_FN_CLOSE;
    close.iStatus = 12345;
    EXPECT_EQ(kt::capture::UFClose(&close), KT_ERR_UF_NOT_OPEN);
    EXPECT_EQ(close.iStatus, KT_ERR_UF_NOT_OPEN);
    EXPECT_EQ(gwLibCount, libraries);
}

TEST_F(UFSessionOpen, ReadsTheSessionSettings) {
    SetSettings("[Capture]\nMultiElementLabels=Y\nConnectionTimeout=5000\nTransactionTimeout=7000\n"
                "NoMatchesMessage=Nothing found\nRestrictInitialPicklist=Y\n");
    ASSERT_EQ(Open(), KT_OK);
    EXPECT_EQ(Session()->bMultiElementLabels, 1u);
    EXPECT_EQ(std::string(Session()->sNoMatchesMessage), "Nothing found");
    EXPECT_EQ(Session()->bRestrictInitialPicklist, 1u);
}

TEST_F(UFSessionOpen, ForceAcceptTakesOnlyAMarkCharacter) {
    const struct {
        const char *value;
        char expected;
    } cases[] = {{"!", '!'}, {"Y", '\0'}, {"7", '\0'}, {"#x", '#'}, {"", '\0'}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        SetSettings(std::string("[Capture]\nForceAccept=") + c.value + "\n");
        ASSERT_EQ(Open(), KT_OK);
        EXPECT_EQ(Session()->cForceAccept, c.expected);
        CloseSession();
    }
}

TEST_F(UFSessionOpen, LanguagePrefixedKeysComeBeforePlainOnesAndTheIniIsRestored) {
    const std::string lang = LanguagePrefix();
    SetSettings("[Capture]\nForceAccept=!\n" + lang + "ForceAccept=#\nNoMatchesMessage=plain\n" + lang +
                "NoMatchesMessage=own language\nRestrictInitialPicklist=N\n");
    ASSERT_EQ(Open(), KT_OK);
    EXPECT_EQ(Session()->cForceAccept, '#');
    EXPECT_EQ(std::string(Session()->sNoMatchesMessage), "own language");
    // A key only present plainly is still found.
    EXPECT_EQ(Session()->bRestrictInitialPicklist, 0u);
    HINI ini = open_.hSettingsIni;
    EXPECT_EQ(std::string(ini->sKeyPrefix), "");
    EXPECT_EQ(ini->dwMode & KT_INI_PLAIN_KEY, 0u);
}

TEST_F(UFSessionOpen, HostPrefixAndModeAreKeptAcrossOpen) {
    SetSettings("[Capture]\nForceAccept=!\n");
    // Open saves and restores whatever prefix and mode the host had set.
    ASSERT_EQ(Open(), KT_OK);
    CloseSession();
    HINI ini = open_.hSettingsIni;
    KTIniKeyPrefixEx(ini, "HOST");
    KTIniModeEx(ini, KT_INI_NO_DEFAULT);
    ASSERT_EQ(Open(), KT_OK);
    EXPECT_EQ(std::string(ini->sKeyPrefix), "HOST");
    EXPECT_EQ(ini->dwMode, KT_INI_NO_DEFAULT);
    // The language number replaced the host's prefix for the lookup.
    EXPECT_EQ(Session()->cForceAccept, '!');
}

TEST_F(UFSessionOpen, ConnectionNobodyServesLeavesNothing) {
    const uint32_t libraries = gwLibCount;
    // A port nobody listens on.
    const StatusCode status = Open("KTTCPIP:127.0.0.1:1");
    EXPECT_LT(status, 0);
    EXPECT_EQ(open_.tHeader.iStatus, status);
    ExpectNothingLeft(libraries);
}

TEST_F(UFSessionOpen, LibraryStartRefusedLeavesNothing) {
    const uint32_t libraries = gwLibCount;
    gbInitInstance = 0;
    const StatusCode status = Open();
    gbInitInstance = 1;
    EXPECT_EQ(status, KT_ERR_INIT_INSTANCE_OFF);
    ExpectNothingLeft(libraries);
}

TEST_F(UFSessionOpen, UnreadableServerConfigurationLeavesNothing) {
    const uint32_t libraries = gwLibCount;
    // Housekeeping cannot read the server configuration: no file anywhere.
    std::remove(ServerIniPath().c_str());
    PointServerAt(nullptr);
    const StatusCode status = Open();
    EXPECT_LT(status, 0);
    ExpectNothingLeft(libraries);
}

// The plain allocator, so that the heap limit meets every allocation.
class UFSessionOpenMemory : public UFSessionOpen {
protected:
    UFSessionOpenMemory() { plain_.Set("MemAllocator", "Plain"); }

private:
    MapSettings plain_;
};

// Every allocation of Open may fail: from no room at all (the session
// record itself) up to the room a whole Open needs, in steps of 16 bytes,
// each failing Open leaves nothing behind (step levels, locale, housekeeping
// client, connection, server) and the first Open with room enough succeeds.
TEST_F(UFSessionOpenMemory, MemoryRunningOutAtAnyStepLeavesNothing) {
    const uint32_t libraries = gwLibCount;
    const uint64_t limit = Usage().qwLimit;
    bool opened = false;
    uint64_t room = 0;
    int failures = 0;
    while (!opened && room < (64u << 20)) {
        SetHeapLimit(Usage().qwHeapBytes + room);
        const StatusCode status = Open();
        SetHeapLimit(limit);
        if (status == KT_OK) {
            opened = true;
            CloseSession();
        } else {
            SCOPED_TRACE(room);
            ++failures;
            ExpectNothingLeft(libraries);
            if (room == 0) {
                EXPECT_EQ(status, KT_ERR_NO_MEMORY);
            }
        }
        room += 16;
    }
    EXPECT_TRUE(opened);
    // Open has many allocations; each one met the limit at some room.
    EXPECT_GT(failures, 10);
    EXPECT_EQ(ProcessSessionUsers(), 0u);
    EXPECT_FALSE(InProcessServerRunning());
}

}  // namespace
}  // namespace kt::test
