// The server configuration file: where it is found (program directory,
// else KTXSERVE's directory), its Locked key taken and released through the
// ini environment codes 8 and 10, and code 9 saving a caller's environment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "housekeeping/house_internal.h"
#include "kt_api.h"
#include "kt_file.h"
#include "kt_house.h"
#include "kt_ini.h"
#include "support/hosts/house_fixture.h"

namespace kt::test {
namespace {

// Exercises the life of the server configuration file: finding it, reading it into an environment,
// locking, saving and releasing it. Tests put a ktxserve.ini into a directory of their own, open
// it directly or go through the codes by way of ReadIniEnv and SimpleCode, then compare both the
// status and the bytes on disk. The lock is the Locked key in the file itself, so it outlives the
// environment that took it and lasts until a release rewrites it. Value and EnvText look inside an
// environment, which shows whether memory and file agree.
class HouseConfig : public HouseTest {
protected:
    // The value of a key of an environment.
    static std::string Value(HINI env, const char *section, const char *key) {
        char value[256];
        // Zero becomes a marker text before the buffer is read, so uninitialised characters are
        // not turned into a string and a missing key shows plainly in a failed comparison.
        if (KTIniGetStrEx(env, section, key, nullptr, value, sizeof value) == 0) return "<absent>";
        return value;
    }
    // The text of an environment.
    static std::string EnvText(HINI env) { return std::string(env->psText, env->qwTextLength); }
};

TEST_F(HouseConfig, OpensTheFileOfTheProgramDirectory) {
    const std::string path = WriteServerIni("[KTDefault]\nInstalledCountries=GBR,One,gbr\n");
    IniEnv *env = nullptr;
    char name[KT_PATH_SIZE];
    EXPECT_EQ(kt::house::OpenServerConfiguration(&env, name, 0), KT_OK);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(std::string(name), path);
    EXPECT_EQ(Value(env, "KTDefault", "InstalledCountries"), "GBR,One,gbr");
    kt::house::CloseServerConfiguration(&env);
    // The close takes the address of the pointer and sets it to null, so the caller is not left
    // holding a closed environment.
    EXPECT_EQ(env, nullptr);
}

TEST_F(HouseConfig, FallsBackToTheDirectoryOfKtxserve) {
    // Nothing is written to the program directory in this test: a file there would be found first
    // and the fallback would not be reached.
    TempDir serverDir;
    ASSERT_TRUE(serverDir.ok());
    serverDir.WriteFile("ktxserve.ini", "[KTDefault]\nInstalledCountries=FRA,x,fra\n");
    PointServerAt(serverDir.path());

    IniEnv *env = nullptr;
    char name[KT_PATH_SIZE];
    EXPECT_EQ(kt::house::OpenServerConfiguration(&env, name, 0), KT_OK);
    // The name has no extension; the opens and saves add it.
    EXPECT_EQ(std::string(name), serverDir.Join("ktxserve"));
    kt::house::CloseServerConfiguration(&env);

    // Every operation uses that file.
    HouseInstance *instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    HouseRequest list = Request(KT_HOUSE_COUNTRY_LIST, 3, {F("044")}, instance);
    EXPECT_EQ(Run(list), KT_OK);
    // The entry joins code and label and leaves out the third part: "FRA,x,fra" is listed as
    // "FRAx".
    EXPECT_EQ(TextsField(list, 1, 2), std::vector<std::string>{"FRAx"});
    EXPECT_EQ(WriteIni(instance, "KTDefault", "Extra", {"1"}), KT_OK);
    EXPECT_EQ(ReadFileBytes(serverDir.Join("ktxserve.ini")),
              "[KTDefault]\nInstalledCountries=FRA,x,fra\nExtra=1\n");
    // A save that created a copy in the program directory would hide the file used so far, because
    // that directory is searched first.
    EXPECT_FALSE(KTFileExists(nullptr, prog_.path().c_str(), "ktxserve", "ini"));

    // The lock is rewritten in that file too.
    StatusCode status = 0;
    HINI locked = ReadIniEnv(KT_HOUSE_OPT_LOCK, &status);
    EXPECT_EQ(status, KT_OK);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(Value(locked, "KTDefault", "Locked"), "Yes");
    FreeEnv(locked);
    EXPECT_EQ(SimpleCode(KT_HOUSE_RELEASE_INI_ENV), KT_OK);
    // The lock had added Locked after Extra; the release changes its value on that same line and
    // leaves the other keys as they were.
    EXPECT_EQ(ReadFileBytes(serverDir.Join("ktxserve.ini")),
              "[KTDefault]\nInstalledCountries=FRA,x,fra\nExtra=1\nLocked=No\n");
    EXPECT_FALSE(KTFileExists(nullptr, prog_.path().c_str(), "ktxserve", "ini"));
}

TEST_F(HouseConfig, WithoutKtxserveTheHomeDirectoryIsTried) {
    TempDir home;
    ASSERT_TRUE(home.ok());
    home.WriteFile("ktxserve.ini", "[KTDefault]\nA=home\n");
    SetDir(gsHomeDir, home.path());
    PointServerAt(nullptr);
    IniEnv *env = nullptr;
    char name[KT_PATH_SIZE];
    EXPECT_EQ(kt::house::OpenServerConfiguration(&env, name, 0), KT_OK);
    EXPECT_EQ(std::string(name), home.Join("ktxserve"));
    EXPECT_EQ(Value(env, "KTDefault", "A"), "home");
    kt::house::CloseServerConfiguration(&env);
}

TEST_F(HouseConfig, MissingEverywhereGivesFileNotFound) {
    IniEnv *env = nullptr;
    char name[KT_PATH_SIZE];
    EXPECT_EQ(kt::house::OpenServerConfiguration(&env, name, 0), KT_ERR_FILE_NOT_FOUND);
    // The name is filled in although the open failed, and the logged message carries the same
    // path.
    EXPECT_EQ(std::string(name), elsewhere_.Join("ktxserve"));
    char detail[400];
    ASSERT_EQ(KTErrorLogGetEx(KT_ERRQUERY_ALL, 0, detail, sizeof detail), 1);
    EXPECT_NE(std::string(detail).find("Error opening server configuration file " + elsewhere_.Join("ktxserve")),
              std::string::npos)
        << detail;
    kt::house::CloseServerConfiguration(&env);

    StatusCode status = 0;
    EXPECT_EQ(ReadIniEnv(0, &status), nullptr);
    EXPECT_EQ(status, KT_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(SimpleCode(KT_HOUSE_RELEASE_INI_ENV), KT_ERR_FILE_NOT_FOUND);
    // The argument is 1 cast to a pointer, with no object behind it, so the missing file has to be
    // reported before anything reads through it.
    EXPECT_EQ(SimpleCode(KT_HOUSE_SET_DATA, reinterpret_cast<void *>(1)), KT_ERR_FILE_NOT_FOUND);
}

TEST_F(HouseConfig, SystemInformationShowsTheKtxserveNameWithoutExtension) {
    TempDir serverDir;
    serverDir.WriteFile("ktxserve.ini", "[KTDefault]\n");
    PointServerAt(serverDir.path());
    HLIST list = KTListSysInfo();
    ASSERT_NE(list, nullptr);
    bool found = false;
    for (uint64_t i = 0;; ++i) {
        const auto *line = static_cast<const char *>(KTListLock(list, i));
        // A null entry marks the end of the list. The loop leaves before the unlock, so only
        // entries that were really locked are unlocked.
        if (line == nullptr) break;
        found = found || std::string(line) == "Server-side INI file:\t" + serverDir.Join("ktxserve");
        KTListUnLock(list, i);
    }
    KTListDelete(list);
    EXPECT_TRUE(found);
}

TEST_F(HouseConfig, ReadingForUpdateTwiceFailsUntilReleased) {
    const std::string original = "[KTDefault]\nInstalledCountries=GBR,a,gbr\n";
    WriteServerIni(original);

    StatusCode status = 0;
    HINI env = ReadIniEnv(KT_HOUSE_OPT_LOCK, &status);
    EXPECT_EQ(status, KT_OK);
    ASSERT_NE(env, nullptr);
    // The environment holds the file as rewritten.
    EXPECT_EQ(Value(env, "KTDefault", "Locked"), "Yes");
    const std::string locked = ServerIniText();
    EXPECT_EQ(locked, "[KTDefault]\nInstalledCountries=GBR,a,gbr\nLocked=Yes\n");
    EXPECT_EQ(EnvText(env), locked);
    // Freeing the environment does not release the lock: Locked=Yes stays in the file, which is
    // why the next request is refused.
    FreeEnv(env);

    // A second lock fails and leaves the file as it was.
    EXPECT_EQ(ReadIniEnv(KT_HOUSE_OPT_LOCK, &status), nullptr);
    EXPECT_EQ(status, KT_ERR_HOUSE_LOCK_STATE);
    EXPECT_EQ(ServerIniText(), locked);

    // With force it succeeds.
    env = ReadIniEnv(KT_HOUSE_OPT_LOCK | KT_HOUSE_OPT_FORCE, &status);
    EXPECT_EQ(status, KT_OK);
    EXPECT_NE(env, nullptr);
    FreeEnv(env);
    // The forced lock gives the same text again, so Locked is not added a second time.
    EXPECT_EQ(ServerIniText(), locked);

    // Code 10 releases; then the lock succeeds again.
    EXPECT_EQ(SimpleCode(KT_HOUSE_RELEASE_INI_ENV), KT_OK);
    EXPECT_EQ(ServerIniText(), "[KTDefault]\nInstalledCountries=GBR,a,gbr\nLocked=No\n");
    env = ReadIniEnv(KT_HOUSE_OPT_LOCK, &status);
    EXPECT_EQ(status, KT_OK);
    EXPECT_NE(env, nullptr);
    FreeEnv(env);
    EXPECT_EQ(ServerIniText(), locked);
}

TEST_F(HouseConfig, ReleaseRewritesLockedAlways) {
    WriteServerIni("[KTDefault]\nLocked=No\n");
    // No lock is held here, yet the release succeeds; below, another spelling such as TRUE is also
    // replaced by No.
    EXPECT_EQ(SimpleCode(KT_HOUSE_RELEASE_INI_ENV), KT_OK);
    EXPECT_EQ(ServerIniText(), "[KTDefault]\nLocked=No\n");
    WriteServerIni("[KTDefault]\nLocked=TRUE\n");
    EXPECT_EQ(SimpleCode(KT_HOUSE_RELEASE_INI_ENV), KT_OK);
    EXPECT_EQ(ServerIniText(), "[KTDefault]\nLocked=No\n");
}

TEST_F(HouseConfig, LockedIsAddedToAMissingDefaultSection) {
    WriteServerIni("[kttest]\nA=1\n");
    StatusCode status = 0;
    HINI env = ReadIniEnv(KT_HOUSE_OPT_LOCK, &status);
    EXPECT_EQ(status, KT_OK);
    FreeEnv(env);
    // The file is read back by key and not compared as text, so the test does not depend on where
    // the new section is placed.
    IniEnv check{};
    ASSERT_EQ(KTIniOpenEx(&check, ServerIniPath().c_str()), KT_OK);
    EXPECT_EQ(Value(&check, "KTDefault", "Locked"), "Yes");
    EXPECT_EQ(Value(&check, "kttest", "A"), "1");
    KTIniCloseEx(&check);
}

TEST_F(HouseConfig, ReadingWithoutLockNeverChangesTheFile) {
    // The carriage returns expose a hidden rewrite: loading drops them, so a file saved again
    // would differ even with the same keys. Locked=Yes is there from the start to show that a
    // plain read is not refused by a held lock.
    const std::string original = "[KTDefault]\r\nLocked=Yes\r\nInstalledCountries=GBR,a,gbr\r\n";
    WriteServerIni(original);
    StatusCode status = 0;
    // The second pass shows that the first reads left nothing behind that blocks later ones.
    for (int i = 0; i < 2; ++i) {
        HINI env = ReadIniEnv(0, &status);
        EXPECT_EQ(status, KT_OK);
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(Value(env, "KTDefault", "Locked"), "Yes");
        FreeEnv(env);
        HINI forced = ReadIniEnv(KT_HOUSE_OPT_FORCE, &status);  // force alone: no lock operation
        EXPECT_EQ(status, KT_OK);
        FreeEnv(forced);
        EXPECT_EQ(ServerIniText(), original);
    }
}

TEST_F(HouseConfig, ALockRewriteThatShortensLeavesNoStaleText) {
    // Carriage returns are dropped when the text is loaded, so the
    // rewritten file is shorter than the old one.
    WriteServerIni("[KTDefault]\r\nLocked=Yes\r\nInstalledCountries=GBR,a,gbr\r\n+FRA,b,fra\r\n");
    // The new text is five bytes shorter: four carriage returns go, and Yes becomes No. If the
    // file were overwritten without being cut to length, the old last five bytes, "fra" and its
    // line end, would remain after the new text.
    EXPECT_EQ(SimpleCode(KT_HOUSE_RELEASE_INI_ENV), KT_OK);
    EXPECT_EQ(ServerIniText(), "[KTDefault]\nLocked=No\nInstalledCountries=GBR,a,gbr\n+FRA,b,fra\n");
}

TEST_F(HouseConfig, WriteIniEnvSavesExactlyTheCallersText) {
    WriteServerIni("[KTDefault]\nLocked=No\nOld=1\n");
    IniEnv env{};
    // With a null name the environment starts with no file behind it, so its text comes only from
    // the keys set below.
    ASSERT_EQ(KTIniOpenEx(&env, nullptr), KT_OK);
    ASSERT_EQ(KTIniSetStrEx(&env, "KTDefault", "Locked", "Yes"), KT_OK);
    ASSERT_EQ(KTIniSetStrEx(&env, "kttest", "InstalledCountries", "GBR,a,gbr"), KT_OK);
    const std::string text = EnvText(&env);
    // The save replaces the whole file and merges nothing: Old=1 disappears, and the caller's
    // Locked=Yes is stored as it stands.
    EXPECT_EQ(SimpleCode(KT_HOUSE_WRITE_INI_ENV, nullptr, {F(&env)}), KT_OK);
    EXPECT_EQ(ServerIniText(), text);
    // The environment stays the caller's.
    EXPECT_EQ(EnvText(&env), text);
    KTIniCloseEx(&env);
}

TEST_F(HouseConfig, WriteIniEnvNeedsTheServerFile) {
    IniEnv env{};
    ASSERT_EQ(KTIniOpenEx(&env, nullptr), KT_OK);
    ASSERT_EQ(KTIniSetStrEx(&env, "KTDefault", "A", "1"), KT_OK);
    // Code 9 replaces an existing file but does not create one, so both directories must still be
    // without it afterwards.
    EXPECT_EQ(SimpleCode(KT_HOUSE_WRITE_INI_ENV, nullptr, {F(&env)}), KT_ERR_FILE_NOT_FOUND);
    EXPECT_FALSE(KTFileExists(nullptr, prog_.path().c_str(), "ktxserve", "ini"));
    EXPECT_FALSE(KTFileExists(nullptr, elsewhere_.path().c_str(), "ktxserve", "ini"));
    KTIniCloseEx(&env);
}

TEST_F(HouseConfig, AdministratorEditRunsLockChangeSaveRelease) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr\n");
    StatusCode status = 0;
    HINI env = ReadIniEnv(KT_HOUSE_OPT_LOCK, &status);
    ASSERT_EQ(status, KT_OK);
    // The edit is made in the environment the lock returned, which already contains Locked=Yes.
    // Saving it therefore keeps the lock in the file; an environment read before the lock would
    // lack that key, and saving it would drop the lock.
    ASSERT_EQ(KTIniSetStrEx(env, "KTDefault", "InstalledCountries", "GBR,b,gbr2"), KT_OK);
    EXPECT_EQ(SimpleCode(KT_HOUSE_WRITE_INI_ENV, nullptr, {F(env)}), KT_OK);
    FreeEnv(env);
    // Another administrator is refused while the lock is held.
    EXPECT_EQ(ReadIniEnv(KT_HOUSE_OPT_LOCK, &status), nullptr);
    EXPECT_EQ(status, KT_ERR_HOUSE_LOCK_STATE);
    // The release comes after the save and changes only Locked, so the edited country line
    // survives it.
    EXPECT_EQ(SimpleCode(KT_HOUSE_RELEASE_INI_ENV), KT_OK);
    EXPECT_EQ(ServerIniText(), "[KTDefault]\nInstalledCountries=GBR,b,gbr2\nLocked=No\n");
}

}  // namespace
}  // namespace kt::test
