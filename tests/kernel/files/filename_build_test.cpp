// Building full file names: prefixes, joining, normalisation, the directory
// check, default extensions and the length limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/file_fixture.h"
#include "support/temp_dir.h"

namespace {

using kt::test::FileTest;

class FileNameBuild : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        tmp_.MakeDir("srv");
        home_ = tmp_.MakeDir("srv/app");
        tmp_.MakeDir("srv/app/data");
        other_ = tmp_.MakeDir("other");
        SetField(gsHomeDir, home_);
    }
    std::string home_;
    std::string other_;
};

struct NameCase {
    const char *dir;   // "@" stands for the other directory
    const char *name;
    const char *ext;
    const char *expected;  // below the home directory ("~") or the other one ("@")
};

std::string Expand(const std::string &text, const std::string &home, const std::string &other) {
    if (!text.empty() && text[0] == '~') return home + text.substr(1);
    if (!text.empty() && text[0] == '@') return other + text.substr(1);
    return text;
}

TEST_F(FileNameBuild, NamingRules) {
    const NameCase cases[] = {
        {nullptr, "data/x", "ini", "~/data/x.ini"},
        {nullptr, "x.cfg", "ini", "~/x.cfg"},       // a name keeps its own extension
        {nullptr, "x.cfg", "!ini", "~/x.ini"},      // '!' forces the extension
        {nullptr, "x.cfg", "!.ini", "~/x.ini"},
        {nullptr, "x.", "ini", "~/x"},              // a final '.' means no extension
        {nullptr, "x", ".dat", "~/x.dat"},
        {nullptr, "x", "!dts", "~/x.dts"},
        {nullptr, "x", nullptr, "~/x"},
        {nullptr, "x", "", "~/x"},
        {nullptr, "  \tx", "ini", "~/x.ini"},       // leading blanks are skipped
        {"", "x", "ini", "~/x.ini"},                // an empty directory is the home directory
        {"@", "y", nullptr, "@/y"},
        {"@", "!y", nullptr, "~/y"},                // '!' drops the directory argument
        {"@", "!/y", nullptr, "~/y"},
        {nullptr, "sub/..", "ini", "~"},            // '..' is a directory, not a file part
        {nullptr, "data/.", nullptr, "~/data"},
        {nullptr, "data/./x", nullptr, "~/data/x"},
        {nullptr, ".//data//x", nullptr, "~/data/x"},
        {nullptr, "data/../x", nullptr, "~/x"},
        {"@/../srv/app/", "data/x", nullptr, "~/data/x"},
    };
    for (const NameCase &c : cases) {
        std::string dir = c.dir == nullptr ? std::string() : Expand(c.dir, home_, other_);
        StatusCode status = 1;
        std::string full = Name(c.dir == nullptr ? nullptr : dir.c_str(), c.name, c.ext, &status);
        EXPECT_EQ(status, KT_OK) << c.name;
        EXPECT_EQ(full, Expand(c.expected, home_, other_)) << "name '" << c.name << "' ext '" << (c.ext ? c.ext : "(null)") << "'";
    }
}

TEST_F(FileNameBuild, AbsoluteNamesIgnoreTheDirectory) {
    EXPECT_EQ(Name(home_.c_str(), (other_ + "/y").c_str(), nullptr), other_ + "/y");
    EXPECT_EQ(Name(home_.c_str(), ("/" + other_ + "/y").c_str(), nullptr), other_ + "/y");  // two leading '/'
    EXPECT_EQ(Name(home_.c_str(), "/", nullptr), "/");
    EXPECT_EQ(Name(nullptr, "/y", "txt"), "/y.txt");
}

TEST_F(FileNameBuild, RelativeDirectoriesAndTheWorkingDirectory) {
    kt::test::ScopedCwd inside(tmp_.path());
    EXPECT_EQ(Name("srv", "app/x", nullptr), home_ + "/x");
    SetField(gsHomeDir, "");  // empty home: the working directory
    EXPECT_EQ(Name(nullptr, "x", "ini"), tmp_.path() + "/x.ini");
    EXPECT_EQ(Name(nullptr, "", nullptr), tmp_.path());
    EXPECT_EQ(Name(nullptr, nullptr, "ini"), tmp_.path());  // no file part: no extension
}

TEST_F(FileNameBuild, DataDirectoryPrefix) {
    std::string data = tmp_.MakeDir("data1");
    ASSERT_EQ(KTSetDataDirEx(data.c_str(), 0), KT_OK);
    EXPECT_EQ(Name(other_.c_str(), "$x", "!dts"), data + "/x.dts");
    EXPECT_EQ(Name(nullptr, "$/x", "tpx"), data + "/x.tpx");

    // With several data directories the name keeps the '$' for the file
    // layer to search, and the directory is not checked.
    std::string second = tmp_.MakeDir("data2");
    ASSERT_EQ(KTSetDataDirEx(second.c_str(), 0), KT_OK);
    StatusCode status = 1;
    EXPECT_EQ(Name(nullptr, "$x", "!dts", &status), "$/x.dts");
    EXPECT_EQ(status, KT_OK);
    EXPECT_EQ(Name(nullptr, "$sub/x", "ads"), "$/sub/x.ads");
}

TEST_F(FileNameBuild, MissingDirectoryFailsButWritesTheName) {
    StatusCode status = KT_OK;
    EXPECT_EQ(Name(nullptr, "nothere/x", "ini", &status), home_ + "/nothere/x.ini");
    EXPECT_EQ(status, KT_ERR_NO_DIRECTORY);

    std::string file = tmp_.WriteFile("plain");
    EXPECT_EQ(Name(file.c_str(), "x", nullptr, &status), file + "/x");  // a file is no directory
    EXPECT_EQ(status, KT_ERR_NO_DIRECTORY);

    EXPECT_EQ(Name("/", "../x", nullptr, &status), "/../x");  // '..' above the root
    EXPECT_EQ(status, KT_ERR_NO_DIRECTORY);
}

TEST_F(FileNameBuild, ApplicationFlagsOfTheDirectoryCheck) {
    // A known directory passes unchecked while a home directory is set...
    std::string gone = tmp_.Join("gone");
    SetField(gsProgDir, gone);
    StatusCode status = 1;
    Name(gone.c_str(), "x", nullptr, &status);
    EXPECT_EQ(status, KT_OK);
    // ...but with flag 0x10 every directory is checked.
    gdwAppMode |= KT_APPMODE_DIRCHECK_OK;
    Name(gone.c_str(), "x", nullptr, &status);
    EXPECT_EQ(status, KT_ERR_NO_DIRECTORY);
    gdwAppMode &= ~uint64_t{KT_APPMODE_DIRCHECK_OK};

    // Flag 0x80: nothing is checked.
    gdwAppMode |= KT_APPMODE_NO_DIR_CHANGE;
    EXPECT_EQ(Name(nullptr, "nothere/x", nullptr, &status), home_ + "/nothere/x");
    EXPECT_EQ(status, KT_OK);
}

TEST_F(FileNameBuild, ComponentsKeepTheirFirst64Characters) {
    const std::string name70(70, 'n');
    const std::string name64(64, 'n');
    EXPECT_EQ(Name(nullptr, name70.c_str(), "ini"), home_ + "/" + name64 + ".ini");

    // Directory components are cut too: the cut directory is the one used.
    const std::string dir70(70, 'd');
    tmp_.MakeDir(std::string(64, 'd'));
    StatusCode status = 1;
    EXPECT_EQ(Name((tmp_.path() + "/" + dir70).c_str(), "x", nullptr, &status), tmp_.path() + "/" + std::string(64, 'd') + "/x");
    EXPECT_EQ(status, KT_OK);
}

TEST_F(FileNameBuild, NameThatDoesNotFitIsRefused) {
    // Each component fits, the whole does not: the name is cut and
    // terminated, and the caller learns that it is not the one asked for.
    std::string name;
    for (int i = 0; i < 6; ++i) name += std::string(60, static_cast<char>('a' + i)) + "/";
    name += "file";
    char full[KT_PATH_SIZE + 8];
    std::memset(full, 'Z', sizeof full);
    gdwAppMode |= KT_APPMODE_NO_DIR_CHANGE;  // the directories need not exist
    EXPECT_EQ(KTCreateFileName(full, nullptr, name.c_str(), "ini"), KT_ERR_NAME_TOO_LONG);
    EXPECT_EQ(std::strlen(full), 255u);
    EXPECT_EQ(full[KT_PATH_SIZE], 'Z');  // nothing written past the buffer

    // A long extension cannot overrun either.
    std::string ext(400, 'e');
    EXPECT_EQ(KTCreateFileName(full, nullptr, "x", ext.c_str()), KT_ERR_NAME_TOO_LONG);
    EXPECT_EQ(std::strlen(full), 255u);

    // A directory argument far longer than any work buffer.
    std::string dir;
    for (int i = 0; i < 100; ++i) dir += "/" + std::string(40, 'q');
    EXPECT_EQ(KTCreateFileName(full, dir.c_str(), "x", nullptr), KT_ERR_NAME_TOO_LONG);
    EXPECT_EQ(std::strlen(full), 255u);
}

TEST_F(FileNameBuild, OutputMayBeTheDirectoryBuffer) {
    char buffer[KT_PATH_SIZE];
    std::snprintf(buffer, sizeof buffer, "%s", other_.c_str());
    EXPECT_EQ(KTCreateFileName(buffer, buffer, "data/../y", "txt"), KT_OK);
    EXPECT_EQ(std::string(buffer), other_ + "/y.txt");
}

}  // namespace
