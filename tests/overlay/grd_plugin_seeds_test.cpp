// The seed corpus of the grid-reference plugin's fuzz target, made with the
// GRD- block writer (DISABLED_Write puts them in fuzz/corpus/ovd_grd): each
// seed is a block with a record that fits it. Checks that the seeds on disk
// are these, and replays every file of the corpus through the fuzz driver,
// whole, cut short and with damaged bytes.
//
// A seed: byte 0 the bits dropped from the record's last byte, a u16 block
// length, the block, the record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/file_io_support.h"
#include "support/kernel_fixture.h"
#include "support/writers/ovd_grd_block_writer.h"
#include "support/fuzz/ovd_grd_fuzz_driver.h"
#include "support/fuzz/seed_corpus.h"

namespace {

using kt::test::BitWriter;
using kt::test::kGrdHiddenId;
using GrdSeedBytes = std::vector<uint8_t>;

// The outer remainder turns 8 into 0 when the record ends on a byte boundary: 11 bits give (8 - 3)
// % 8 = 5 dropped bits, 16 bits give 0. The block length goes low byte first and has only two
// bytes, so a block must stay below 65536 bytes for a reader to find where the record starts.
GrdSeedBytes GrdSeed(const GrdSeedBytes &block, const BitWriter &record) {
    GrdSeedBytes seed = {static_cast<uint8_t>((8 - record.BitCount() % 8) % 8), static_cast<uint8_t>(block.size()),
                         static_cast<uint8_t>(block.size() >> 8)};
    seed.insert(seed.end(), block.begin(), block.end());
    seed.insert(seed.end(), record.Bytes().begin(), record.Bytes().end());
    return seed;
}

// One language with one table, whose columns C0, C1 and so on share one length. The column count
// has to cover the highest column index that the seed's fields name.
std::vector<kt::test::GenLangSpec> GrdSeedLangs(uint32_t columns, uint16_t length) {
    kt::test::GenTableSpec table{"T", {}};
    for (uint32_t c = 0; c < columns; ++c) table.columns.push_back({"C" + std::to_string(c), length, {}, 0, 0});
    return {{"ENG", "G", {table}}};
}

std::vector<std::pair<std::string, GrdSeedBytes>> GrdSeeds() {
    std::vector<std::pair<std::string, GrdSeedBytes>> seeds;
    seeds.emplace_back("golden", GrdSeed(kt::test::GrdBlock({{0, {1, 1, 1}, {0, 100}}}, {{"STANDARD", 1}},
                                                            GrdSeedLangs(1, 4)),
                                         kt::test::GrdRecord(0, 0b101, 3)));
    // Field 1 has 2 decimals and field 2 has -3, so this one seed reaches both the placing of a
    // point and the padding with zeros. The block also lists type 1 ahead of the type 0 that the
    // record uses.
    seeds.emplace_back("decimals", GrdSeed(kt::test::GrdBlock({{1, {2, 2}, {}}, {0, {1, 1, 2}, {0, -12345, 7}}},
                                                              {{"", 1, 2}, {"", 2, -3, 0, 1}},
                                                              GrdSeedLangs(2, 8)),
                                           kt::test::GrdRecord(0, 0b011, 3)));
    {
        // The first 20 record bits belong to rawE and the next 20 to rawN, so the easting must be
        // put before the northing. Both numbers fit, since 20 bits reach 1048575. OSEASTING and
        // OSNORTHING link to these hidden fields by id, and LINKEDFIELD links to field 3, which is
        // itself linked. The six fields use columns 0 to 5, hence six columns.
        const uint32_t rawE = kGrdHiddenId | 1, rawN = kGrdHiddenId | 2;
        std::vector<uint32_t> bits(20, rawE);
        bits.insert(bits.end(), 20, rawN);
        BitWriter record = kt::test::GrdRecord(0, 523456, 20);
        record.Put(234567, 20);
        seeds.emplace_back("grid", GrdSeed(kt::test::GrdBlock({{0, bits, {}}},
                                                              {{"", rawE, 0, 0, 0},
                                                               {"", rawN, 0, 0, 1},
                                                               {"OSEASTING", 3, 0, 0, 2, rawE},
                                                               {"OSNORTHING", 4, 0, 0, 3, rawN},
                                                               {"OSLANDRANGER", 5, 0, 0, 4},
                                                               {"LINKEDFIELD", 6, 2, 0, 5, 3}},
                                                              GrdSeedLangs(6, 12)),
                                           record));
    }
    {
        // OSGRID names field 1 as its exclusion, and the record sets all three bits, one each for
        // hidden field 8, field 1 and field 2. The exclusion is therefore met by a field that the
        // record really marks.
        kt::test::GrdFieldSpec excluded{"OSGRID", 7};
        excluded.exclusions = {1};
        seeds.emplace_back("impute",
                           GrdSeed(kt::test::GrdBlock({{0, {kGrdHiddenId | 8, 1, 2}, {}}},
                                                      {{"IMPUTEALLFIELDS", kGrdHiddenId | 8},
                                                       {"", 1, 0, 0, 0, 0, 8, "f", 1},
                                                       excluded,
                                                       {"", 2, 0, 0, 1, 0, 8}},
                                                      GrdSeedLangs(2, 3)),
                                   kt::test::GrdRecord(0, 0b111, 3)));
    }
    return seeds;
}

class GrdPluginSeeds : public kt::test::KernelTest {};

// GoogleTest skips a test with the DISABLED_ prefix unless disabled tests are asked for, so an
// ordinary run never rewrites the corpus. Run it after a change to GrdSeeds or to the block
// writer, or SeedsOnDiskAreTheWriters fails.
TEST_F(GrdPluginSeeds, DISABLED_Write) {
    const std::filesystem::path dir = kt::test::SeedCorpusDir("ovd_grd");
    std::filesystem::create_directories(dir);
    for (const auto &[name, bytes] : GrdSeeds()) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

// Looks up only the names that GrdSeeds makes, so further files in the corpus directory do not
// disturb it.
TEST_F(GrdPluginSeeds, SeedsOnDiskAreTheWriters) {
    for (const auto &[name, bytes] : GrdSeeds()) {
        const std::string onDisk = kt::test::FileBytes((kt::test::SeedCorpusDir("ovd_grd") / name).string());
        EXPECT_EQ(GrdSeedBytes(onDisk.begin(), onDisk.end()), bytes) << name;
    }
}

// Each seed reaches an evaluation that succeeds.
TEST_F(GrdPluginSeeds, EachSeedEvaluates) {
    for (const auto &[name, bytes] : GrdSeeds()) {
        SCOPED_TRACE(name);
        // Reads back the length GrdSeed wrote, low byte first. The cast applies to the byte before
        // the shift, and the shift binds tighter than the "or".
        const size_t blockSize = bytes[1] | static_cast<size_t>(bytes[2]) << 8;
        const int file = kt::test::GrdFuzzWriteFile(bytes.data() + 3, blockSize);
        ASSERT_GE(file, 0);
        OverlayDataSet set{};
        set.hFile = file;
        set.qwPluginDataOffset = kt::test::kGrdFuzzBlockOffset;
        set.qwFileSize = kt::test::kGrdFuzzBlockOffset + 4 + blockSize;
        // A failure is only recorded here, so the loop body still goes on to release the set and
        // close the file.
        EXPECT_EQ(GrdPlugin(&set, KT_OVD_PLUGIN_INITIALISE, "GRD-SEED"), KT_OK);
        const GrdSeedBytes record(bytes.begin() + 3 + static_cast<ptrdiff_t>(blockSize), bytes.end());
        // Takes the dropped bits off again: a two-byte record with 5 dropped bits is 11 bits long.
        set.qwBitLength = record.size() * 8 - bytes[0];
        EXPECT_EQ(GrdPlugin(&set, KT_OVD_PLUGIN_EVALUATE, record.data()), KT_OK);
        EXPECT_EQ(set.qwItemCount, 1u);
        GrdPlugin(&set, KT_OVD_PLUGIN_CLEAR, nullptr);
        // The name is freed here and set to null before the release, so that the release finds no
        // pointer to freed memory. The definition is tested first because it may be null after a
        // failed initialise.
        if (set.ptDefinition != nullptr) KTFreeFixed(set.ptDefinition->psName);
        if (set.ptDefinition != nullptr) set.ptDefinition->psName = nullptr;
        GrdPlugin(&set, KT_OVD_PLUGIN_RELEASE, nullptr);
        close(file);
    }
}

TEST_F(GrdPluginSeeds, CorpusReplaysThroughTheDriver) {
    // The count may exceed the number of seeds, as the directory can hold other inputs, but a
    // corpus that lacks seeds cannot pass as a full replay.
    EXPECT_GE(kt::test::ReplaySeedCorpus("ovd_grd", kt::test::DriveGrdPlugin, 3, 1), GrdSeeds().size());
}

}  // namespace
