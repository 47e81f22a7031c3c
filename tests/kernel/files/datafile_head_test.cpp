// Head ini blocks of data files: writing exactly IniReserve bytes, reading
// the block back with the offset of the data, and files without a block.
#include <gtest/gtest.h>

#include <string>

#include "kernel/ini_test_env.h"
#include "kernel/files/kt_datafile_internal.h"
#include "kt_dataset.h"
#include "kt_file.h"
#include "kt_status_kernel.h"
#include "support/writers/datafile_writer.h"
#include "support/temp_dir.h"

namespace {

using kt::test::ReadFileBytes;
using kt::test::ScopedIni;

// Writes small files with an ini block at the front and reads them back, checking the bytes, the
// text loaded and the offset where the data begins. The fixture gives each test a temporary
// directory, and Read opens a file, loads its block and closes the file again. The block's size
// comes from its IniReserve line; without one the data starts right behind the [End] line. A file
// that does not open with the wanted section still reads as KT_OK, with offset 0.
class DataFileHeadTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(dir_.ok());
    }

    // Reads the head block of a file into ini (closed first).
    StatusCode Read(const std::string &path, ScopedIni &ini, const char *section, uint64_t *start,
                    uint64_t flags = 0) {
        KTIniCloseEx(ini.get());
        int file = -1;
        // ASSERT macros return without a value, so a function that returns a status has to use
        // EXPECT here.
        EXPECT_EQ(KTFileOpen(nullptr, nullptr, path.c_str(), nullptr, flags, &file), KT_OK);
        StatusCode status = KTFileReadIniEx(ini.get(), file, section, start);
        KTFileClose(file);
        return status;
    }

    kt::test::TempDir dir_;
};

TEST_F(DataFileHeadTest, WriteFillsExactlyTheReserveAndReadFindsTheData) {
    const std::string path = dir_.Join("head.dat");
    ASSERT_EQ(kt::test::WriteHeadBlockFile(path, "[Hdr]\nName=x\n", 64, "DATA"), KT_OK);
    const std::string text = "[Hdr]\nName=x\nIniReserve=64\n";
    // The text is 27 characters, since the writer appends the IniReserve line; with 6 for
    // "[End]\n", 30 spaces and the last newline that makes 64.
    const std::string block = text + "[End]\n" + std::string(64 - text.size() - 7, ' ') + "\n";
    EXPECT_EQ(ReadFileBytes(path), block + "DATA");

    ScopedIni ini;
    uint64_t start = 0;
    // The lower-case name finds [Hdr]; a section that did not match would give offset 0.
    EXPECT_EQ(Read(path, ini, "hdr", &start), KT_OK);
    EXPECT_EQ(start, 64u);
    EXPECT_EQ(ini.Text(), text);
    EXPECT_EQ(ini.Get("Hdr", "Name"), "x");
}

TEST_F(DataFileHeadTest, TheReserveInTheTextWinsOverTheArgument) {
    const std::string path = dir_.Join("head.dat");
    // 0x30 is read as hexadecimal, so the block takes 48 bytes; with an empty payload that is the
    // whole file.
    ASSERT_EQ(kt::test::WriteHeadBlockFile(path, "[Hdr]\nIniReserve=0x30\n", 512, ""), KT_OK);
    EXPECT_EQ(ReadFileBytes(path).size(), 48u);
}

TEST_F(DataFileHeadTest, ABlockThatDoesNotFitWritesNothing) {
    struct Case {
        const char *name;
        std::string text;
        uint64_t reserve;
        StatusCode status;
    };
    // "[End]\n" and the closing newline cost 7 characters on top of the text, so 20 + 7 = 27 fits
    // a reserve of 27 but not one of 26. The -5 fails although the argument of 64 would be large
    // enough.
    const Case cases[] = {
        {"600 characters in 512", "[Hdr]\nPad=" + std::string(590, 'p') + "\n", 512, KT_ERR_HEAD_BLOCK_SIZE},
        {"no reserve", "[Hdr]\nName=x\n", 0, KT_ERR_HEAD_BLOCK_SIZE},
        {"negative reserve", "[Hdr]\nIniReserve=-5\n", 64, KT_ERR_HEAD_BLOCK_SIZE},
        {"exactly full", "[Hdr]\nIniReserve=27\n", 0, KT_OK},  // 20 characters, "[End]\n" and "\n"
        {"one short", "[Hdr]\nIniReserve=26\n", 0, KT_ERR_HEAD_BLOCK_SIZE},
    };
    for (const Case &c : cases) {
        const std::string path = dir_.WriteFile("fit.dat", "");
        EXPECT_EQ(kt::test::WriteHeadBlockFile(path, c.text, c.reserve, ""), c.status) << c.name;
        if (c.status != KT_OK) {
            EXPECT_EQ(ReadFileBytes(path), "") << c.name;
        }
    }
    EXPECT_EQ(ReadFileBytes(dir_.Join("fit.dat")), "");

    int file = -1;
    ASSERT_EQ(KTFileOpen(nullptr, nullptr, dir_.Join("fit.dat").c_str(), nullptr, KT_FILE_READWRITE, &file), KT_OK);
    // An environment without text has no block to write and gets its own status, not the size
    // error.
    IniEnv none{};
    EXPECT_EQ(KTFileWriteIniEx(&none, file, 64), KT_ERR_FILE_NOT_FOUND);
    KTFileClose(file);
}

TEST_F(DataFileHeadTest, FilesWithoutAHeadBlockGiveAnEmptySection) {
    struct Case {
        const char *contents;
        const char *section;
        const char *text;
    };
    const Case cases[] = {
        {"binary data\n[Hdr]\n", nullptr, "[KTDefault]\n"},
        {"", "Hdr", "[Hdr]\n"},
        {"[Other]\nk=v\n[End]\n", "Hdr", "[Hdr]\n"},
        {"[no close\n[End]\n", nullptr, "[KTDefault]\n"},
    };
    for (const Case &c : cases) {
        const std::string path = dir_.WriteFile("none.dat", c.contents);
        ScopedIni ini;
        uint64_t start = 99;
        EXPECT_EQ(Read(path, ini, c.section, &start), KT_OK) << c.contents;
        EXPECT_EQ(start, 0u) << c.contents;
        EXPECT_EQ(ini.Text(), c.text) << c.contents;
        char name[16];
        EXPECT_EQ(KTIniGetSectionEx(ini.get(), 1, name, sizeof name), 1);
    }
}

TEST_F(DataFileHeadTest, ReadStopsAtTheEndLineInAnyCaseAndLineEnd) {
    struct Case {
        const char *contents;
        const char *text;
        uint64_t start;
    };
    // The offset counts bytes of the file, not of the converted text: the first case has 7 + 5 +
    // 10 = 22 bytes up to the end of its [end] line, but only 10 characters of text. A lone CR
    // ends a line and is dropped from the text.
    const Case cases[] = {
        {"[Hdr]\r\nk=v\r\n[end]   \r\nDATA", "[Hdr]\nk=v\n", 22},
        {"[Hdr]\rk=v\r[END]\rDATA", "[Hdr]k=v", 16},
        {"[Hdr]\nk=v\n", "[Hdr]\nk=v\n", 10},  // no "[End]": all of it
        {"[Hdr]\nk=v\n[Ende]\nx=1\n[End]\nrest", "[Hdr]\nk=v\n[Ende]\nx=1\n", 27},
    };
    for (const Case &c : cases) {
        const std::string path = dir_.WriteFile("lines.dat", c.contents);
        ScopedIni ini;
        uint64_t start = 0;
        EXPECT_EQ(Read(path, ini, nullptr, &start), KT_OK) << c.contents;
        EXPECT_EQ(ini.Text(), c.text) << c.contents;
        EXPECT_EQ(start, c.start) << c.contents;
    }
}

TEST_F(DataFileHeadTest, AShortFileIsFilledUpToItsReserve) {
    const std::string path = dir_.WriteFile("short.dat", "[Hdr]\nIniReserve=40\n[End]\n");
    ScopedIni ini;
    uint64_t start = 0;
    // Filling writes to the file, so it is opened for writing too; the 26 bytes present get 14
    // spaces.
    EXPECT_EQ(Read(path, ini, "Hdr", &start, KT_FILE_READWRITE), KT_OK);
    EXPECT_EQ(start, 40u);
    EXPECT_EQ(ReadFileBytes(path), "[Hdr]\nIniReserve=40\n[End]\n" + std::string(14, ' '));

    // Data-file offsets are 32-bit: a larger reserve is corrupt, and nothing is written.
    const std::string huge = dir_.WriteFile("huge.dat", "[Hdr]\nIniReserve=0x100000000\n[End]\n");
    EXPECT_EQ(Read(huge, ini, "Hdr", &start, KT_FILE_READWRITE), KT_ERR_READ_SEEK);
    EXPECT_EQ(ReadFileBytes(huge).size(), 35u);
}

}  // namespace
