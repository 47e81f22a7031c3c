// The housekeeping engine's start and stop, the entry's refusals, the texts
// of its status codes, the system-information line and the registry of
// external data modules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "housekeeping/house_internal.h"
#include "kt_api.h"
#include "kt_general.h"
#include "kt_house.h"
#include "kt_list.h"
#include "support/hosts/house_fixture.h"

namespace kt::test {
namespace {

// The number of entries in the calling thread's error history.
uint32_t ErrorCount() {
    // The history is probed by index until a call returns 0, so n ends up as the number of
    // entries: with two entries, indexes 0 and 1 answer and index 2 stops the loop.
    char text[300];
    uint32_t n = 0;
    while (KTErrorLogGetEx(KT_ERRQUERY_ALL, n, text, sizeof text) != 0) ++n;
    return n;
}

// The lines of the system information.
std::vector<std::string> SystemInformation() {
    std::vector<std::string> lines;
    HLIST list = KTListSysInfo();
    if (list == nullptr) return lines;
    // The list is walked without asking for its length; the first index that cannot be locked ends
    // it.
    for (uint64_t i = 0;; ++i) {
        const auto *line = static_cast<const char *>(KTListLock(list, i));
        if (line == nullptr) break;
        // The text is copied while the entry is locked, so the returned lines stay valid after the
        // unlock and after the list is deleted.
        lines.emplace_back(line);
        KTListUnLock(list, i);
    }
    KTListDelete(list);
    return lines;
}

TEST(HouseEngineStart, EntryRefusesBeforeTheLibraryStarts) {
    // Uses plain TEST and no fixture, because the library must not be running. The count is
    // checked first, as the refusals below would mean nothing if the library were still started.
    ASSERT_EQ(gwLibCount, 0u);
    // 14 is not an assigned code, yet it gets the same answer as the others: whether the library
    // has started is tested before the function code is.
    for (uint32_t code : {0u, 4u, 6u, 11u, 14u}) {
        HouseRequest request{};
        request.dwVersion = 5;
        request.dwFunction = code;
        EXPECT_EQ(KTHouseAccess(&request), KT_ERR_HOUSE_NOT_STARTED) << code;
        EXPECT_EQ(request.iStatus, KT_ERR_HOUSE_NOT_STARTED);
    }
}

class HouseEngine : public HouseTest {};

TEST_F(HouseEngine, UnassignedCodesLeaveBadFunctionWithoutRaisingIt) {
    WriteServerIni("[KTDefault]\nLocked=No\n");
    // The status goes back to the caller but must not enter the error history, so the count is
    // taken before the calls and compared after them.
    const uint32_t before = ErrorCount();
    for (uint32_t code : {14u, 15u, 16u, 17u, 18u, 19u, 21u, 100u, 0xFFFFFFFFu}) {
        HouseRequest request = Request(code, 5, {});
        EXPECT_EQ(Run(request), KT_ERR_HOUSE_BAD_FUNCTION) << code;
        EXPECT_EQ(request.iStatus, KT_ERR_HOUSE_BAD_FUNCTION);
    }
    EXPECT_EQ(ErrorCount(), before);
}

TEST_F(HouseEngine, ComponentIsRegistered) {
    EXPECT_NE(std::strstr(gsLibVer, "kthsvld 3.30(1.116.4.33)"), nullptr) << gsLibVer;
}

TEST_F(HouseEngine, StatusTextsComeFromTheLanguageFile) {
    EXPECT_STREQ(KTErrMsg(KT_ERR_HOUSE_BAD_FUNCTION), "Unknown function code of housekeeping");
    EXPECT_STREQ(KTErrMsg(KT_ERR_HOUSE_NOT_STARTED), "Housekeeping used before the library was started");
    EXPECT_STREQ(KTErrMsg(KT_ERR_HOUSE_REFUSED), "Housekeeping request refused");
}

TEST_F(HouseEngine, SystemInformationNamesTheServerFile) {
    const std::string path = WriteServerIni("[KTDefault]\n");
    const std::vector<std::string> lines = SystemInformation();
    ASSERT_GE(lines.size(), 2u);
    bool found = false;
    // Starts at 1 because the line before the match is read as well: an empty line has to separate
    // this entry from what precedes it. The size check above keeps that access in range.
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i] == "Server-side INI file:\t" + path) {
            found = true;
            EXPECT_EQ(lines[i - 1], "");
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(HouseEngine, SystemInformationGivesTheStatusTextWithoutAFile) {
    const std::vector<std::string> lines = SystemInformation();
    // The label stays the same when no file is found; the text of the status takes the place of
    // the path.
    const std::string expected = std::string("Server-side INI file:\t") + KTErrMsg(KT_ERR_FILE_NOT_FOUND);
    bool found = false;
    for (const std::string &line : lines) found = found || line == expected;
    EXPECT_TRUE(found);
}

TEST_F(HouseEngine, SystemInformationLineGoesWithTheLastStop) {
    // The fixture has already started the engine once, so this start makes the count 2. The first
    // stop brings it to 1 and the line stays, the second to 0 and the line goes.
    ASSERT_EQ(KTHouseInit(), KT_OK);  // counted twice now
    KTHouseDeInit();
    auto hasLine = [] {
        for (const std::string &line : SystemInformation()) {
            // Searching backwards from position 0 can only match at the start, so this tests for
            // the label and ignores the path or status text behind it.
            if (line.rfind("Server-side INI file:", 0) == 0) return true;
        }
        return false;
    };
    EXPECT_TRUE(hasLine());
    KTHouseDeInit();
    EXPECT_FALSE(hasLine());
    KTHouseDeInit();  // below 0: nothing
    // Also proves that the surplus stop did not count: had it gone to -1, this start would only
    // reach 0 and the line would still be missing.
    ASSERT_EQ(KTHouseInit(), KT_OK);  // the fixture's own stop follows
    EXPECT_TRUE(hasLine());
}

// Leaves a mark in the environment it is given, so the test can tell that this function ran and
// received the caller's environment.
StatusCode DescribeA(HINI env) { return KTIniSetStrEx(env, "A", "Name", "Module A"); }
// Returns a value of its own, which shows that a module's status is handed back unchanged and
// which of the functions was called.
StatusCode DescribeB(HINI) { return -77; }

TEST_F(HouseEngine, ExternalModulesAreFoundIgnoringCase) {
    ExternalDataModule a{};
    std::strcpy(a.sName, "USPS");
    a.pfnDescribe = &DescribeA;
    ExternalDataModule b{};
    std::strcpy(b.sName, "Other");
    b.pfnDescribe = &DescribeB;
    ExternalDataModule again{};
    std::strcpy(again.sName, "usps");
    again.pfnDescribe = &DescribeB;

    EXPECT_EQ(KTHsv_Check3rdParty("usps"), 0);
    // The list links the caller's own structures through ptNext and makes no copies, so a
    // registered module has to stay in place for as long as it is listed.
    KTHsv_Register3rdParty(&a);
    KTHsv_Register3rdParty(&b);
    KTHsv_Register3rdParty(&again);  // after the first of that name: never called
    KTHsv_Register3rdParty(&a);      // already listed: stays where it is
    EXPECT_EQ(a.ptNext, &b);
    EXPECT_EQ(b.ptNext, &again);
    EXPECT_EQ(again.ptNext, nullptr);
    EXPECT_EQ(KTHsv_Check3rdParty("usps"), 1);
    EXPECT_EQ(KTHsv_Check3rdParty("OTHER"), 1);
    // The whole name has to match: US is only the beginning of USPS and finds nothing.
    EXPECT_EQ(KTHsv_Check3rdParty("US"), 0);
    EXPECT_EQ(KTHsv_Check3rdParty(nullptr), 0);

    IniEnv env{};
    ASSERT_EQ(KTIniOpenEx(&env, nullptr), KT_OK);
    // Two listed modules answer to this name. KT_OK means that the earlier one ran, since the
    // later one would have returned -77.
    EXPECT_EQ(kt::house::CallExternalModule("Usps", &env), KT_OK);
    char value[40];
    EXPECT_EQ(KTIniGetStrEx(&env, "A", "Name", nullptr, value, sizeof value), 1);
    EXPECT_STREQ(value, "Module A");
    EXPECT_EQ(kt::house::CallExternalModule("other", &env), -77);
    EXPECT_EQ(kt::house::CallExternalModule("none", &env), KT_ERR_FILE_NOT_FOUND);
    KTIniCloseEx(&env);

    // The last stop empties the list without touching the nodes.
    KTHouseDeInit();
    EXPECT_EQ(KTHsv_Check3rdParty("usps"), 0);
    EXPECT_EQ(a.ptNext, &b);
    ASSERT_EQ(KTHouseInit(), KT_OK);
    // A new start begins with an empty list, so modules have to be registered again after the last
    // stop.
    EXPECT_EQ(KTHsv_Check3rdParty("usps"), 0);
}

TEST_F(HouseEngine, UnregisteredModulesLeaveTheList) {
    // A module that goes away unlinks itself first: the list never keeps a
    // freed node, and the modules around it stay linked.
    ExternalDataModule first{}, middle{}, last{};
    std::strcpy(first.sName, "First");
    std::strcpy(middle.sName, "Middle");
    std::strcpy(last.sName, "Last");
    // Linked in the order first, middle, last, so the removals below cover a node between two
    // others, then the head, then the only one left.
    for (ExternalDataModule *module : {&first, &middle, &last}) KTHsv_Register3rdParty(module);
    KTHsv_Unregister3rdParty(&middle);
    EXPECT_EQ(KTHsv_Check3rdParty("Middle"), 0);
    EXPECT_EQ(first.ptNext, &last);
    // The removed node's own link is cleared as well, so it no longer points into the list.
    EXPECT_EQ(middle.ptNext, nullptr);
    KTHsv_Unregister3rdParty(&middle);  // not listed: nothing
    KTHsv_Unregister3rdParty(nullptr);
    KTHsv_Unregister3rdParty(&first);
    EXPECT_EQ(KTHsv_Check3rdParty("First"), 0);
    EXPECT_EQ(KTHsv_Check3rdParty("Last"), 1);
    KTHsv_Unregister3rdParty(&last);
    EXPECT_EQ(KTHsv_Check3rdParty("Last"), 0);
}

TEST_F(HouseEngine, ResourceDummyDoesNothing) { KTHSVLD_ResourceDummy(); }

TEST_F(HouseEngine, InstancesNeedTheServerFile) {
    StatusCode status = 0;
    EXPECT_EQ(NewInstance(&status), nullptr);
    EXPECT_EQ(status, KT_ERR_FILE_NOT_FOUND);

    WriteServerIni("[KTDefault]\n");
    HouseInstance *instance = NewInstance(&status);
    EXPECT_EQ(status, KT_OK);
    ASSERT_NE(instance, nullptr);

    // Code 5 frees it and clears the instance place.
    instances_.clear();
    HouseRequest request = Request(KT_HOUSE_DESTROY, 5, {}, instance);
    EXPECT_EQ(Run(request), KT_OK);
    EXPECT_EQ(request.pvInstance, nullptr);
    // Destroying without an instance succeeds, unlike the other codes that work on one.
    HouseRequest none = Request(KT_HOUSE_DESTROY, 5, {});
    EXPECT_EQ(Run(none), KT_OK);
}

TEST_F(HouseEngine, PrepareWithoutAPlaceKeepsNoInstance) {
    WriteServerIni("[KTDefault]\n");
    // Code 1 needs the address of a pointer in which to leave the new instance. Without it the
    // caller could not reach the instance, so the call fails even though the server file is there.
    HouseRequest request = Request(KT_HOUSE_PREPARE, 5, {});
    EXPECT_EQ(Run(request), KT_ERR_HOUSE_NO_INSTANCE);
}

TEST_F(HouseEngine, CodesOnAnInstanceRefuseNone) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr\n");
    for (uint32_t code : {KT_HOUSE_READ_INI, KT_HOUSE_MATCH_FILES, KT_HOUSE_DATA_SPEC_NAME, KT_HOUSE_COUNTRY_LIST}) {
        // The slots carry usable texts, so the refusal can only come from the instance that is not
        // given.
        HouseRequest request = Request(code, 5, {F("x"), F("y"), 0, F("InstalledCountries")});
        EXPECT_EQ(Run(request), KT_ERR_HOUSE_NO_INSTANCE) << code;
    }
}

}  // namespace
}  // namespace kt::test
