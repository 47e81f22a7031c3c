// The seed corpus of the Overlay data file reader's fuzz target, made with
// the .ovd writer (DISABLED_Write puts them in fuzz/corpus/ovd_reader): the
// hand-worked golden file and files with every record kind, each behind
// the driver's control byte and three data positions. Checks that the
// seeds on disk are these, and replays every file of the corpus through the
// fuzz driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/kernel_fixture.h"
#include "support/writers/ovd_gen_block_writer.h"
#include "support/fuzz/ovd_reader_fuzz_driver.h"
#include "support/writers/ovd_writer.h"
#include "support/fuzz/seed_corpus.h"
#include "tests/overlay/gen_plugin_fixture.h"

namespace {

using kt::test::OvdRecord;
using kt::test::OvdWriter;
using Bytes = std::vector<uint8_t>;
using Seeds = std::vector<std::pair<std::string, Bytes>>;

const std::filesystem::path kSeedDir = kt::test::SeedCorpusDir("ovd_reader");

// Control bits of the driver (ovd_reader_fuzz_driver.h).
constexpr uint8_t kThroughEntry = 1;
constexpr uint8_t kRangeOffset1 = 2;
constexpr uint8_t kByReference = 8;

Bytes Seed(uint8_t control, std::vector<uint8_t> positions, const OvdWriter &writer) {
    positions.resize(3, 0);
    Bytes seed{control, positions[0], positions[1], positions[2]};
    const Bytes file = writer.Build();
    seed.insert(seed.end(), file.begin(), file.end());
    return seed;
}

// The golden file: position 0 empty step 2, 2 data step 3, 5 data step 0.
OvdWriter Golden() {
    OvdWriter writer;
    writer.SetCode("GRIDTEST", "Grid test");
    writer.SetTables({{"0", 0, 0}, {"1", 3, 1}}, {{"0", 0, 40}, {"10", 0, 0xFFFFFFFE}, {"11", 0, 0xFFFFFFFF}});
    OvdRecord root = writer.NewRecord();
    root.Empty(2).Data(3, kt::test::OvdHexBits("161d4a6122")).Data(0, kt::test::OvdHexBits("26091a3136"));
    writer.SetRoot(root);
    return writer;
}

// Tables for every entry kind: steps 0 to 255, lengths 0 to 65535 and the
// four markers.
OvdWriter Rich(const std::string &code) {
    OvdWriter writer;
    writer.SetCode(code, "");
    writer.SetTables({{"0", 0, 0}, {"10", 4, 1}, {"11", 8, 0}},
                     {{"00", 8, 0}, {"01", 16, 0}, {"100", 0, 0xFFFFFFFC}, {"101", 0, 0xFFFFFFFD},
                      {"110", 0, 0xFFFFFFFE}, {"111", 0, 0xFFFFFFFF}});
    return writer;
}

std::string BitString(const kt::test::GenRecordWriter &record) {
    std::string bits;
    for (uint8_t byte : record.Bytes()) bits += kt::test::OvdBits(byte, 8);
    return bits.substr(0, record.BitCount());
}

Seeds OvdSeeds() {
    Seeds seeds;
    seeds.emplace_back("golden", Seed(0, {2, 5, 3}, Golden()));
    seeds.emplace_back("golden_grid", Seed(kThroughEntry, {2, 5}, Golden()));
    {
        OvdWriter writer = Golden();
        writer.LongHeader(2, 0x8000, "MAINADS");
        seeds.emplace_back("long_header", Seed(kByReference, {2, 5}, writer));
    }
    {
        OvdWriter writer = Rich("RANGES");
        OvdRecord root = writer.NewRecord();
        root.Empty(1).Range(1, root.RangeFlag0(3, "1011")).Range(1, root.RangeFlag1({"01", "111", "-"}, "0000"))
            .EmptyRange(0);
        writer.SetRoot(root);
        seeds.emplace_back("ranges", Seed(kRangeOffset1, {1, 2, 3}, writer));
    }
    {
        OvdWriter writer = Rich("LINKS");
        OvdRecord sub = writer.NewRecord();
        for (int i = 0; i < 5; ++i) sub.Data(1, kt::test::OvdBits(static_cast<uint64_t>(10 + i), 8));
        const int subIndex = writer.AddSubRecord(sub);
        OvdRecord root = writer.NewRecord();
        root.Empty(10).Link(5, subIndex).Escaped(1, "101").Link(1, -1).Data(0, "1100");
        writer.SetRoot(root);
        seeds.emplace_back("links", Seed(0, {12, 15, 17}, writer));
    }
    {
        // A generic set: a field program of a padded number and a number,
        // one record at position 1.
        OvdWriter writer = Rich("GEN-FZ");
        writer.SetPluginBlock(kt::test::GenBlock(kt::test::GenProgramWriter().Padded(0, 5).Number(0).End().Bytes(),
                                                 kt::test::GenSampleLangs()));
        OvdRecord root = writer.NewRecord();
        root.Empty(1).Data(0, BitString(kt::test::GenRecordWriter().Number(3).Number(200)));
        writer.SetRoot(root);
        seeds.emplace_back("gen", Seed(kThroughEntry, {1}, writer));
    }
    return seeds;
}

class OvdReaderSeeds : public kt::test::KernelTest {};

TEST_F(OvdReaderSeeds, DISABLED_Write) {
    std::filesystem::create_directories(kSeedDir);
    for (const auto &[name, bytes] : OvdSeeds()) {
        std::ofstream out(kSeedDir / name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

Bytes ReadSeed(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(OvdReaderSeeds, SeedsOnDiskAreTheWriters) {
    for (const auto &[name, bytes] : OvdSeeds()) EXPECT_EQ(ReadSeed(kSeedDir / name), bytes) << name;
}

TEST_F(OvdReaderSeeds, CorpusReplaysThroughTheDriver) {
    EXPECT_GE(kt::test::ReplaySeedCorpus("ovd_reader", kt::test::DriveOvdReader, 0, 0), OvdSeeds().size());
}

}  // namespace
