// Tail ini blocks of data files: the bytes the save function writes (checked
// against a block worked out by hand), sizes over repeated saves, filler
// after the trailer, and damaged or truncated blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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

// The payload "DATA" and the text "[A]\nB=1" saved with a room of 10.
const std::vector<uint8_t> kGolden = {
    0x44, 0x41, 0x54, 0x41,              // payload "DATA"; the block starts at H = 4
    0x00, 0x00, 0xFF, 0xA5, 0x5A, 0xFF,  // check id
    0x07, 0x00, 0x00, 0x00,              // text length 7
    0xF6, 0x0D, 0x55, 0xF9,              // CRC register 0xF9550DF6 over "[A]\nB=1" and 0A 5B 00, not inverted
    0xA4, 0xBE, 0xA2, 0xF5,              // "[A]\n" inverted
    0xBD, 0xC2, 0xCE,                    // "B=1" inverted
    0x00, 0x00, 0x00,                    // padding up to the room of 10
    0x00, 0x00, 0xFF, 0xA5, 0x5A, 0xFF,  // check id of the trailer
    0xFB, 0xFF, 0xFF, 0xFF,              // NOT 4
};
constexpr uint64_t kGoldenTrailer = 28;

std::string AsString(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

class DataFileTailTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(dir_.ok());
    }

    // Loads the tail block of a file into ini (closed first); gives the status.
    StatusCode Load(const std::string &path, ScopedIni &ini, uint64_t *start) {
        KTIniCloseEx(ini.get());
        int file = -1;
        EXPECT_EQ(KTFileOpen(nullptr, nullptr, path.c_str(), nullptr, 0, &file), KT_OK);
        StatusCode status = KTFileLoadIniEx(ini.get(), nullptr, file, start);
        KTFileClose(file);
        return status;
    }

    kt::test::TempDir dir_;
};

TEST_F(DataFileTailTest, SaveWritesTheBlockWorkedOutByHand) {
    const std::string path = dir_.Join("golden.dat");
    ASSERT_EQ(kt::test::WriteTailBlockFile(path, "DATA", "[A]\nB=1", 10), KT_OK);
    EXPECT_EQ(ReadFileBytes(path), AsString(kGolden));

    ScopedIni ini;
    uint64_t start = 0;
    EXPECT_EQ(Load(path, ini, &start), KT_OK);
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(ini.Text(), "[A]\nB=1");
    EXPECT_EQ(ini.Get("A", "B"), "1");

    int file = -1;
    ASSERT_EQ(KTFileOpen(nullptr, nullptr, path.c_str(), nullptr, 0, &file), KT_OK);
    uint64_t position = 0;
    EXPECT_EQ(SeekIniTail(file, kGolden.size(), &position), KT_OK);
    EXPECT_EQ(position, kGoldenTrailer);
    KTFileClose(file);
}

TEST_F(DataFileTailTest, LaterSavesReuseTheRoomAndGrowOnlyWhenNeeded) {
    const std::string path = dir_.Join("sizes.dat");
    const std::string payload = "payload bytes";
    const uint64_t base = payload.size();
    struct Step {
        size_t textLength;
        uint64_t fileSize;
    };
    const Step steps[] = {{100, base + 14 + 100 + 10}, {60, base + 124}, {150, base + 124 + 50}, {10, base + 174}};
    ASSERT_EQ(kt::test::WriteTailBlockFile(path, payload, "", 0), KT_OK);  // an empty text: 24 bytes
    EXPECT_EQ(ReadFileBytes(path).size(), base + 24);
    ASSERT_EQ(kt::test::WriteTailBlockFile(path, payload, std::string(100, 'x'), 0), KT_OK);
    for (const Step &step : steps) {
        const std::string text = "[S]\nK=" + std::string(step.textLength - 6, 'a' + step.textLength % 26);
        ASSERT_EQ(kt::test::SaveTailBlock(path, text), KT_OK) << step.textLength;
        const std::string bytes = ReadFileBytes(path);
        EXPECT_EQ(bytes.size(), step.fileSize) << step.textLength;
        EXPECT_EQ(bytes.substr(0, base), payload);
        // Zero padding fills the room behind a shorter text.
        const size_t textEnd = base + 14 + step.textLength;
        EXPECT_EQ(bytes.substr(textEnd, bytes.size() - 10 - textEnd), std::string(bytes.size() - 10 - textEnd, '\0'));
        ScopedIni ini;
        uint64_t start = 0;
        EXPECT_EQ(Load(path, ini, &start), KT_OK);
        EXPECT_EQ(start, base);
        EXPECT_EQ(ini.Text(), text);
    }
}

TEST_F(DataFileTailTest, FillerAfterTheTrailerMustLeaveItInTheLastBytes) {
    struct Case {
        const char *payload;
        size_t filler;
        uint8_t byte;
        bool found;
    };
    const Case cases[] = {
        {"DATA", 0, 0, true},       {"DATA", 300, 0x1A, true},   {"DATA", 4095, 0x1A, true},
        {"DATA", 4096, 0x1A, false}, {"DATA", 5000, 0x1A, false}, {"", 300, 0xFF, true},  // the trailer's last five bytes equal the filler
        {"DATA", 1, 0xFF, true},
    };
    for (const Case &c : cases) {
        const std::string path = dir_.Join("filler.dat");
        ASSERT_EQ(kt::test::WriteTailBlockFile(path, c.payload, "[A]\nB=1"), KT_OK);
        const std::string block = ReadFileBytes(path);
        dir_.WriteFile("filler.dat", block + std::string(c.filler, static_cast<char>(c.byte)));
        ScopedIni ini;
        uint64_t start = 0;
        EXPECT_EQ(Load(path, ini, &start), KT_OK) << c.filler;
        EXPECT_EQ(start, c.found ? std::strlen(c.payload) : block.size() + c.filler) << c.filler;
        EXPECT_EQ(ini.Text(), c.found ? "[A]\nB=1" : "") << c.filler;
        if (!c.found) continue;
        // Saving over it takes the filler into the room: the file keeps its length.
        ASSERT_EQ(kt::test::SaveTailBlock(path, "[A]\nB=2"), KT_OK);
        EXPECT_EQ(ReadFileBytes(path).size(), block.size() + c.filler) << c.filler;
        EXPECT_EQ(Load(path, ini, &start), KT_OK);
        EXPECT_EQ(ini.Get("A", "B"), "2");
    }
}

// Damaged blocks, driven through the in-memory reader; the outcome is the
// status, the text and the start offset.
TEST_F(DataFileTailTest, DamagedOrTruncatedBlocksGiveAStatusAndNoStrayText) {
    struct Case {
        const char *name;
        size_t offset;   // byte to change (or, with truncate, the new size)
        uint8_t value;
        bool truncate;
        StatusCode status;
        const char *text;
        bool atHeader;   // start at H = 4, else the file size
    };
    const Case cases[] = {
        {"intact", 0, 0x44, false, KT_OK, "[A]\nB=1", true},
        {"CRC changed", 14, 0xF7, false, KT_ERR_READ_SEEK, "[A]\nB=1", true},
        {"text changed", 24, 0xCD, false, KT_ERR_READ_SEEK, "[A]\nB=2", true},
        {"length past the room", 10, 0x0B, false, KT_ERR_READ_SEEK, "", false},
        {"length far past the file", 13, 0x7F, false, KT_ERR_READ_SEEK, "", false},
        {"trailer cut short", 35, 0, true, KT_ERR_READ_SEEK, "", false},
        {"header id damaged", 7, 0x00, false, KT_OK, "", false},
        {"offset behind the trailer", 34, 0xE0, false, KT_OK, "", false},
        {"offset leaves no room for a header", 34, 0xE6, false, KT_OK, "", false},
        {"24 bytes", 24, 0, true, KT_OK, "", false},
        {"empty", 0, 0, true, KT_OK, "", false},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = kGolden;
        if (c.truncate) {
            bytes.resize(c.offset);
        } else {
            bytes[c.offset] = c.value;
        }
        kt::datafile::MemoryBlockFile file(bytes.data(), bytes.size());
        ScopedIni ini;
        uint64_t start = 12345;
        EXPECT_EQ(kt::datafile::LoadTailBlock(file, ini.get(), &start), c.status) << c.name;
        EXPECT_EQ(ini.Text(), c.text) << c.name;
        EXPECT_TRUE(ini.SentinelIntact()) << c.name;
        EXPECT_EQ(start, c.atHeader ? 4u : bytes.size()) << c.name;
    }
}

TEST_F(DataFileTailTest, TheFileLayerPathReportsACrcMismatchWithTheText) {
    std::vector<uint8_t> bytes = kGolden;
    bytes[15] ^= 0x01;
    const std::string path = dir_.WriteFile("crc.dat", AsString(bytes));
    ScopedIni ini;
    uint64_t start = 0;
    EXPECT_EQ(Load(path, ini, &start), KT_ERR_READ_SEEK);
    EXPECT_EQ(ini.Get("A", "B"), "1");
    EXPECT_EQ(start, 4u);
}

TEST_F(DataFileTailTest, SaveRefusesATrailerWithoutItsHeaderAndAnEmptyEnvironment) {
    std::vector<uint8_t> bytes = kGolden;
    bytes[6] = 0x00;  // the header's check id no longer matches
    const std::string path = dir_.WriteFile("bad.dat", AsString(bytes));
    EXPECT_EQ(kt::test::SaveTailBlock(path, "[A]\nB=2"), KT_ERR_READ_SEEK);
    EXPECT_EQ(ReadFileBytes(path), AsString(bytes));

    bytes = kGolden;
    bytes[34] = 0xE0;  // names an offset behind the trailer
    dir_.WriteFile("bad.dat", AsString(bytes));
    EXPECT_EQ(kt::test::SaveTailBlock(path, "[A]\nB=2"), KT_ERR_READ_SEEK);
    EXPECT_EQ(ReadFileBytes(path), AsString(bytes));

    const std::string good = dir_.WriteFile("good.dat", AsString(kGolden));
    int file = -1;
    ASSERT_EQ(KTFileOpen(nullptr, nullptr, good.c_str(), nullptr, KT_FILE_READWRITE, &file), KT_OK);
    IniEnv none{};
    EXPECT_EQ(KTFileSaveIniEx(&none, file, 0), KT_ERR_NO_MEMORY);
    KTFileClose(file);
    EXPECT_EQ(ReadFileBytes(good), AsString(kGolden));
}

}  // namespace
