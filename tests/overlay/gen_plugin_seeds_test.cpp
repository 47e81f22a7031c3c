// The seed corpus of the generic plugin's fuzz target, made with the block
// writer (DISABLED_Write puts them in fuzz/corpus/gen_plugin), and the check
// that the seeds on disk are these and that each one decodes.
//
// A seed: byte 0 the bits dropped from the record's last byte, a u16 block
// length, the block, the record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/overlay/gen_plugin_fixture.h"

namespace {

using kt::test::GenProgramWriter;
using kt::test::GenRecordWriter;

// Builds fuzz seeds in memory and either writes them to this directory or compares them with the
// files there and decodes them. GenSeeds is the single source for both tests, so a change to it,
// to the block or record writers or to the sample languages makes the comparison fail until
// DISABLED_Write has been run again. The comparison reads the files, but decoding uses the bytes
// in memory, so a stale file does not hide whether the new seed decodes.
const std::filesystem::path kGenSeedDir = std::filesystem::path(KT_TEST_SOURCE_DIR) / "fuzz/corpus/gen_plugin";

std::vector<uint8_t> GenSeed(const std::vector<uint8_t> &program, const GenRecordWriter &record) {
    const std::vector<uint8_t> block = kt::test::GenBlock(program, kt::test::GenSampleLangs());
    // The outer % 8 turns 8 into 0 for a record that ends on a byte boundary: 13 bits give 3, 16
    // bits give 0. The block length is stored low byte first and has only two bytes, so a block
    // must stay under 65536 bytes.
    std::vector<uint8_t> seed = {static_cast<uint8_t>((8 - record.BitCount() % 8) % 8),
                                 static_cast<uint8_t>(block.size()), static_cast<uint8_t>(block.size() >> 8)};
    seed.insert(seed.end(), block.begin(), block.end());
    seed.insert(seed.end(), record.Bytes().begin(), record.Bytes().end());
    return seed;
}

// Programs with records that fit them.
std::vector<std::pair<std::string, std::vector<uint8_t>>> GenSeeds() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    // Covers a padded number, a missing number, an ordinary one and one written in the 60-bit
    // form.
    seeds.emplace_back("numbers", GenSeed(GenProgramWriter().Padded(0, 5).Number(0).Number(1).Number(1).End().Bytes(),
                                          GenRecordWriter().Number(3).NoNumber().Number(200).Number60(1ull << 40)));
    seeds.emplace_back("tables", GenSeed(GenProgramWriter().CodeText(0, 3).RegisterText(1, 2).RegisterText(1, 4)
                                             .End().Bytes(),
                                         GenRecordWriter().Bits(2, 2).Number(1)));
    // Seven letters need 4-bit codes: 1 is "A", 7 is "G", 8 announces a number that picks a code
    // text, and 0 ends the text. In the Numeric field 15 plays the part of that 8.
    seeds.emplace_back("texts", GenSeed(GenProgramWriter().Alphabet(0, "ABCDEFG").Numeric(0).Bytes(1).End().Bytes(),
                                        GenRecordWriter()
                                            .Bits(1, 4).Bits(8, 4).Number(2).Bits(7, 4).Bits(0, 4)
                                            .Bits(2, 4).Bits(11, 4).Bits(15, 4).Number(1).Bits(0, 4)
                                            .Text8("Main St")));
    // A day of 0 and a second of 60 lie at the edge of what a date or time can hold; both must
    // still decode with KT_OK.
    seeds.emplace_back("dates", GenSeed(GenProgramWriter().Date(0, "dd/mm/yyyy").Date(0, "").Time(1).Time(1)
                                            .End().Bytes(),
                                        GenRecordWriter().Date(2003, 1, 9).Date(2003, 1, 0).Time(7, 5, 59)
                                            .Time(7, 5, 60)));
    // The number before each value is its count of decimals, so 2 and 51501 stand for 515.01; 15
    // means no decimal point.
    seeds.emplace_back("pairs", GenSeed(GenProgramWriter().Pair(0).Pair(1).End().Bytes(),
                                        GenRecordWriter().Pair(false, 2, 51501, true, 3, 127).Pair(true, 15, 9, false,
                                                                                                   0, 1)));
    seeds.emplace_back("marks", GenSeed(GenProgramWriter().ImputeNext(0).Number(0).ImputeSet(0).Number(0)
                                            .ImputeClear(1).Number(1).End().Bytes(),
                                        GenRecordWriter().Bits(1, 2).Number(1).Bits(1, 2).Number(2).Number(3)));
    return seeds;
}

class GenPluginSeeds : public kt::test::GenPluginTest {};

// GoogleTest skips a test with this prefix unless disabled tests are asked for, so an ordinary run
// does not change the source tree.
TEST_F(GenPluginSeeds, DISABLED_Write) {
    std::filesystem::create_directories(kGenSeedDir);
    for (const auto &[name, bytes] : GenSeeds()) {
        std::ofstream out(kGenSeedDir / name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

TEST_F(GenPluginSeeds, SeedsOnDiskAreTheWritersAndDecode) {
    for (const auto &[name, bytes] : GenSeeds()) {
        SCOPED_TRACE(name);
        std::ifstream in(kGenSeedDir / name, std::ios::binary);
        // The extra parentheses stop this from being read as a function declaration. A missing
        // file gives an empty vector and fails the comparison.
        const std::vector<uint8_t> onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(onDisk, bytes);
        // The shift binds tighter than the |, so bytes 0x34 and 0x02 give 0x234, or 564.
        const size_t blockSize = bytes[1] | static_cast<size_t>(bytes[2]) << 8;
        const std::vector<uint8_t> block(bytes.begin() + 3, bytes.begin() + 3 + blockSize);
        const std::vector<uint8_t> record(bytes.begin() + 3 + blockSize, bytes.end());
        // Repeats the steps of Load, which cannot be used because it would build a block of its
        // own. The old program goes first, as its texts point into block_.
        kt::overlay::FreeGenProgram(&program_);
        DestroyTableStructure(&structure_);
        block_ = block;
        ASSERT_EQ(kt::overlay::ParseGenProgram(block_, &program_), KT_OK);
        ASSERT_EQ(CreateTableStructure(block_.data() + program_.size, block_.size() - program_.size, &structure_),
                  KT_OK);
        lang_ = FindLangEntry(nullptr, &structure_);
        ASSERT_EQ(kt::overlay::CheckGenProgram(program_, lang_), KT_OK);
        // Byte 0 takes the padding off again: 2 bytes with 3 bits dropped are a record of 13 bits.
        const kt::test::GenDecoded decoded = DecodeBits(record, record.size() * 8 - bytes[0]);
        EXPECT_EQ(decoded.status, KT_OK);
        // Mark instructions add nothing to fieldCount, so every field must have produced exactly
        // one value.
        EXPECT_EQ(decoded.values.size(), program_.fieldCount);
    }
}

}  // namespace
