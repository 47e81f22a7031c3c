// Taking file names apart: directory, name and extension; the base name;
// shortening for display; wildcard specifications.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/file_fixture.h"
#include "support/temp_dir.h"

namespace {

using kt::test::FileTest;

// Most tests here split a path through Parse, which runs KTParseFileName on local buffers and
// returns the status and the three pieces as one value. The result depends on the disk as well as
// on the text: an existing directory is returned whole, while other paths are cut at the last
// slash. The fixture therefore creates a real directory to parse against. The later tests, on base
// names, display shortening and wildcards, work on text alone and use no fixture.
struct Parts {
    StatusCode status;
    std::string dir, name, ext;
};

Parts Parse(const std::string &path) {
    // The buffers start uninitialised and are copied into strings whatever the status, so the
    // parser must terminate all three even when it fails.
    char dir[KT_PATH_SIZE], name[KT_NAME_SIZE], ext[KT_EXT_SIZE];
    StatusCode status = KTParseFileName(path.c_str(), dir, name, ext);
    return {status, dir, name, ext};
}

class FileNameParse : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        dir_ = tmp_.MakeDir("d");
        SetField(gsHomeDir, tmp_.path());
    }
    std::string dir_;
};

TEST_F(FileNameParse, ExistingDirectoryIsTheDirectory) {
    Parts p = Parse(dir_);
    EXPECT_EQ(p.status, KT_OK);
    EXPECT_EQ(p.dir, dir_);
    EXPECT_EQ(p.name, "");
    EXPECT_EQ(p.ext, "");

    kt::test::ScopedCwd inside(tmp_.path());
    // The relative path with its trailing slash comes back as the full directory name without the
    // slash.
    p = Parse("d/");  // relative to the working directory
    EXPECT_EQ(p.dir, dir_);
    EXPECT_EQ(p.name, "");
}

TEST_F(FileNameParse, SplitsFileNames) {
    struct Case {
        const char *relative;
        // The name keeps its extension and the extension is given again without the dot. Only the
        // last dot counts, so archive.tar.gz yields gz.
        const char *name;
        const char *ext;
        StatusCode status;
    } cases[] = {
        {"d/file.txt", "file.txt", "txt", KT_OK},
        {"d/archive.tar.gz", "archive.tar.gz", "gz", KT_OK},
        {"d/noext", "noext", "", KT_OK},
        {"d/x.abcdefghijk", "x.abcdefghijk", "abcdefgh", KT_OK},  // the extension keeps 8 characters
        {"d/*.dts", "*.dts", "dts", KT_OK},
        // A leading '.' is no extension; such a name is not taken for a file
        // in a directory, so the failure to name it a directory stands.
        {"d/.hidden", ".hidden", "", KT_ERR_NO_DIRECTORY},
    };
    for (const Case &c : cases) {
        Parts p = Parse(tmp_.Join(c.relative));
        EXPECT_EQ(p.status, c.status) << c.relative;
        EXPECT_EQ(p.dir, dir_) << c.relative;
        EXPECT_EQ(p.name, c.name) << c.relative;
        EXPECT_EQ(p.ext, c.ext) << c.relative;
    }
    // A name in the root keeps the root as its directory.
    gdwAppMode |= KT_APPMODE_NO_DIR_CHANGE;
    Parts root = Parse("/kt-no-such-file.x");
    // Cutting at the only slash would leave an empty directory, so the slash itself is returned.
    EXPECT_EQ(root.dir, "/");
    EXPECT_EQ(root.name, "kt-no-such-file.x");
}

TEST_F(FileNameParse, MissingDirectory) {
    Parts p = Parse(tmp_.Join("missing/file.txt"));
    EXPECT_EQ(p.status, KT_ERR_NO_DIRECTORY);
    // The pieces are filled in although the status reports the missing directory, so a caller can
    // still use them in a message.
    EXPECT_EQ(p.dir, tmp_.Join("missing"));
    EXPECT_EQ(p.name, "file.txt");

    // A long name keeps its first 64 characters.
    p = Parse(tmp_.Join("d/" + std::string(80, 'x')));
    // Cutting 80 characters down to 64 is not reported: the status stays KT_OK.
    EXPECT_EQ(p.status, KT_OK);
    EXPECT_EQ(p.name, std::string(64, 'x'));
}

TEST_F(FileNameParse, DirectoryMayBeThePathBuffer) {
    char buffer[KT_PATH_SIZE];
    std::snprintf(buffer, sizeof buffer, "%s", tmp_.Join("d/file.txt").c_str());
    char name[KT_NAME_SIZE];
    // Input and directory output share one buffer, so the name must be taken out before the path
    // is overwritten. The null argument shows that the extension may be left out.
    EXPECT_EQ(KTParseFileName(buffer, buffer, name, nullptr), KT_OK);
    EXPECT_EQ(std::string(buffer), dir_);
    EXPECT_STREQ(name, "file.txt");
}

TEST_F(FileNameParse, WithFlag0x80EvenADirectoryIsSplit) {
    gdwAppMode |= KT_APPMODE_NO_DIR_CHANGE;
    Parts p = Parse(dir_);
    EXPECT_EQ(p.status, KT_OK);
    EXPECT_EQ(p.dir, tmp_.path());
    // The directory exists, but with the flag set its last component is treated as a file name.
    EXPECT_EQ(p.name, "d");
}

TEST(FileNameBase, AfterTheLastSlash) {
    EXPECT_STREQ(KTBaseFileName("/a/b/c.txt"), "c.txt");
    EXPECT_STREQ(KTBaseFileName("c.txt"), "c.txt");
    // After a trailing slash the result is the empty string, not the component before the slash.
    EXPECT_STREQ(KTBaseFileName("/a/b/"), "");
    EXPECT_EQ(KTBaseFileName(nullptr), nullptr);
}

TEST(FileNameFormatDir, ShortensForDisplay) {
    struct Case {
        const char *path;
        // The width counts characters without the terminator, so a path of 24 characters fits
        // width 24 and the buffer needs 25 bytes.
        uint32_t width;
        const char *expected;
        // 1 means the text was shortened. At width 17 the form /../data/file.dat fits exactly; at
        // 16 data is dropped too, leaving the 12 characters of /../file.dat.
        int result;
    } cases[] = {
        {"/home/user/data/file.dat", 24, "/home/user/data/file.dat", 0},  // fits exactly
        {"/home/user/data/file.dat", 100, "/home/user/data/file.dat", 0},
        {"/home/user/data/file.dat", 16, "/../file.dat", 1},
        {"/home/user/data/file.dat", 17, "/../data/file.dat", 1},
        {"/home/user/data/file.dat", 23, "/../user/data/file.dat", 1},
        {"/home/user/data/file.dat", 11, "file.dat", 1},             // "/../file.dat" is 12
        {"/home/user/data/verylongname.dat", 6, "verylo", 1},      // not even the last component fits
        {"", 0, "", 0},
    };
    for (const Case &c : cases) {
        char out[128];
        // The filler makes a missing terminator visible, because the string would then run on into
        // the Z characters.
        std::memset(out, 'Z', sizeof out);
        EXPECT_EQ(KTFormatDirStr(c.path, out, c.width), c.result) << c.path << " " << c.width;
        EXPECT_STREQ(out, c.expected) << c.path << " " << c.width;
        EXPECT_LE(std::strlen(out), c.width);
    }
}

TEST(FileNameWildSpec, StarOrQuestionMark) {
    EXPECT_EQ(KTWildFileSpec("/a/*.dts"), 1);
    // A wildcard counts anywhere in the text, not just at the start of the name.
    EXPECT_EQ(KTWildFileSpec("a?c"), 1);
    EXPECT_EQ(KTWildFileSpec("/a/b.dts"), 0);
    EXPECT_EQ(KTWildFileSpec(nullptr), 0);
}

}  // namespace
