// The seed corpora of the names and Australian plugins' fuzz targets, made
// with the names block writer and the code table layout (DISABLED_Write
// puts them in fuzz/corpus/ovd_names and fuzz/corpus/ovd_aus). Checks that
// the seeds on disk are these, and replays every file of each corpus
// through its fuzz driver, whole, cut short and with damaged bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/file_io_support.h"
#include "support/kernel_fixture.h"
#include "support/fuzz/ovd_aus_fuzz_driver.h"
#include "support/writers/ovd_names_block_writer.h"
#include "support/fuzz/ovd_names_fuzz_driver.h"
#include "support/fuzz/seed_corpus.h"

namespace {

using NamesSeedBytes = std::vector<uint8_t>;
using NamesSeeds = std::vector<std::pair<std::string, NamesSeedBytes>>;

// A names seed: skip and limit, the record, the block at the driver's offset.
NamesSeedBytes NamesSeed(uint8_t skip, uint8_t limit, uint32_t record, const kt::test::NamesBlockSpec &spec) {
    // The skip takes the low four bits and the limit the high four, so each must stay below 16: a
    // skip of 1 and a limit of 3 give 0x31. The record number follows with its high byte first.
    // NamesSeedsListPersons takes these five bytes apart again, so the two must change together.
    NamesSeedBytes seed = {static_cast<uint8_t>(skip | limit << 4), static_cast<uint8_t>(record >> 24),
                           static_cast<uint8_t>(record >> 16), static_cast<uint8_t>(record >> 8),
                           static_cast<uint8_t>(record)};
    const std::vector<uint8_t> block = kt::test::NamesBlock(spec, kt::test::kNamesFuzzBlockOffset);
    seed.insert(seed.end(), block.begin(), block.end());
    return seed;
}

// Both seeds carry the same block, with two lists in one tree. They differ only in the five
// leading bytes, which choose the list to start at and how much of it to take.
NamesSeeds NamesSeedList() {
    using Ref = kt::test::NamesRefSpec;
    kt::test::NamesStringArea strings;
    const uint32_t smith = strings.Add("SMITH"), flat = strings.Add("FLAT 1");
    const uint32_t john = strings.Add({{2, "HN", false, false}, {0, "JO", true, true}});
    const uint32_t mary = strings.Add("MARY");
    kt::test::NamesBlockSpec spec;
    spec.frequent = {smith};
    kt::test::BitWriter tree;
    kt::test::PutNamesList(tree, {{std::nullopt, {{Ref::Frequent(0), {{Ref::Direct(john), 15}}}}}}, 16);
    // Taken between the two lists, this bit count is where the second one starts, and it becomes
    // the record number of the "walk" seed. Read any later, it would point past that list.
    const uint32_t second = static_cast<uint32_t>(tree.BitCount());
    // The entries mix direct, frequent, previous and absent references. There are 3 + 1 + 1 = 5
    // forename entries, so the skip of 1 and limit of 3 in "walk" fit inside the list.
    kt::test::PutNamesList(tree,
                           {{Ref::Direct(flat),
                             {{Ref::Frequent(0), {{Ref::Direct(john), -1}, {Ref::None(), 2}, {Ref::Previous(), -1}}},
                              {Ref::None(), {{Ref::Direct(mary), 0}}}}},
                            {Ref::Previous(), {{Ref::Direct(smith), {{Ref::Direct(mary), 12}}}}}},
                           16);
    spec.tree = tree.Bytes();
    spec.strings = strings.Bytes();
    return {{"golden", NamesSeed(0, 0, 0, spec)}, {"walk", NamesSeed(1, 3, second, spec)}};
}

// An Australian seed: the record bytes, then the code table block.
NamesSeeds AusSeedList() {
    const std::vector<uint8_t> table = {7, 0, 'S', 'e', 'v', 'e', 'n', 0, 9, 0, 'N', 'i', 'n', 'e', 0,
                                        0x2C, 0x01, 'X', 0, 9, 0, 'N', 'e', 'w', 0};
    NamesSeedBytes codes = {7, 0, 0, 6, 0x80, 0x01, 0x02, 0x03, 0x04, 0x05};
    codes.insert(codes.end(), table.begin(), table.end());
    std::vector<uint8_t> accounts = {9, 0, 0, 4, 0xC3, 0x5A, 0x10, 0x20, 0x30, 0x40};
    std::vector<uint8_t> text = {'D', 'X', '1', 0};
    // The resize counts the four bytes already there, so 46 fillers are added and the block ends
    // at byte 50 without a closing zero.
    text.resize(50, 'y');
    accounts.insert(accounts.end(), text.begin(), text.end());
    return {{"codes", codes}, {"accounts", accounts}};
}

// Files of the same name are replaced, while other files in the corpus directory stay and are
// still replayed.
void WriteNamesSeeds(const char *corpus, const NamesSeeds &seeds) {
    const std::filesystem::path dir = kt::test::SeedCorpusDir(corpus);
    std::filesystem::create_directories(dir);
    for (const auto &[name, bytes] : seeds) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

class FixedPluginSeeds : public kt::test::KernelTest {};

// The DISABLED_ prefix keeps this out of normal runs. Run it after changing either seed list, or
// SeedsOnDiskAreTheWriters fails.
TEST_F(FixedPluginSeeds, DISABLED_Write) {
    WriteNamesSeeds("ovd_names", NamesSeedList());
    WriteNamesSeeds("ovd_aus", AusSeedList());
}

TEST_F(FixedPluginSeeds, SeedsOnDiskAreTheWriters) {
    // Both pairs deduce to the same type, which the braced list needs for the loop to compile.
    for (const auto &[corpus, seeds] : {std::pair{"ovd_names", NamesSeedList()}, std::pair{"ovd_aus", AusSeedList()}}) {
        for (const auto &[name, bytes] : seeds) {
            const std::string onDisk = kt::test::FileBytes((kt::test::SeedCorpusDir(corpus) / name).string());
            EXPECT_EQ(NamesSeedBytes(onDisk.begin(), onDisk.end()), bytes) << corpus << "/" << name;
        }
    }
}

// Each names seed lists persons.
TEST_F(FixedPluginSeeds, NamesSeedsListPersons) {
    for (const auto &[name, bytes] : NamesSeedList()) {
        SCOPED_TRACE(name);
        // Only the block goes into the file; the five leading bytes are passed through the set and
        // the record pointer instead.
        const int file = kt::test::NamesFuzzWriteFile(bytes.data() + 5, bytes.size() - 5);
        ASSERT_GE(file, 0);
        OverlayDataSet set = kt::test::NamesFuzzSet(file, bytes.size() - 5);
        ASSERT_EQ(NamesPlugin(&set, KT_OVD_PLUGIN_INITIALISE, "NAMES"), KT_OK);
        // The record is the four bytes after the first, hence 32 bits.
        set.qwBitLength = 32;
        set.qwItemsToSkip = bytes[0] & 0x0F;
        set.qwItemLimit = bytes[0] >> 4;
        EXPECT_EQ(NamesPlugin(&set, KT_OVD_PLUGIN_EVALUATE, bytes.data() + 1), KT_OK);
        // This holds for "golden" too, whose limit is 0.
        EXPECT_GE(set.qwItemCount, 1u);
        NamesPlugin(&set, KT_OVD_PLUGIN_RELEASE, nullptr);
        close(file);
    }
}

TEST_F(FixedPluginSeeds, CorporaReplayThroughTheDrivers) {
    // At least, not exactly, because a corpus may hold more files than its list writes.
    EXPECT_GE(kt::test::ReplaySeedCorpus("ovd_names", kt::test::DriveNamesPlugin, 3, 1), NamesSeedList().size());
    EXPECT_GE(kt::test::ReplaySeedCorpus("ovd_aus", kt::test::DriveAusPlugins, 3, 1), AusSeedList().size());
}

}  // namespace
