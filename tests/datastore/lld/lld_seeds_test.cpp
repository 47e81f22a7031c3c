// The seed strings of the LLDString fuzz target: written from records built
// here (run the disabled test to write them again), and checked to read and
// pack back to the same bytes, so that the seeds keep up with the format.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "datastore/lld/lld_wire.h"
#include "kt_lld.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"

namespace {

using kt::test::LLDBuilder;
using Bytes = std::vector<uint8_t>;

// Both tests share this directory in the source tree: one writes the seeds into it, the other
// reads whatever files it holds, without consulting Seeds().
const std::filesystem::path kLldSeedDir = std::filesystem::path(KT_TEST_SOURCE_DIR) / "fuzz/corpus/lld_string";

class LLDStringSeeds : public kt::test::KernelTest {};

// Each name becomes a file name, and the order matters because "two" is joined from entries 1 and
// 2.
std::vector<std::pair<std::string, Bytes>> Seeds() {
    std::vector<std::pair<std::string, Bytes>> seeds;
    seeds.emplace_back("rich", kt::test::PackedBytes(kt::test::RichSampleLLD().get()));
    {
        LLDBuilder b("ADS");
        b.Object(KT_OBJ_STREET).Level(0, 500).Merged(700, 5).Ancillary("\x01\x02").Tag(0, "HI", 2);
        // The match limit of 4 packs only "0123", so the limit itself is not in the seed.
        b.Object(KT_OBJ_RANGE)
            .Level(0, 600)
            .Range(2)
            .Item()
            .Letter('B')
            .Tag(5, "X")
            .Match("0123456789", 4)
            .Suffixes("A", "");
        seeds.emplace_back("letter", kt::test::PackedBytes(b.Build().get()));
    }
    {
        LLDBuilder b;
        auto range = b.Object(KT_OBJ_RANGE).Level(2, 0x01020304).Range(1, 2, true);
        range.Item().Numeric(10, 3).Step(2).Element(KT_OBJ_STREET, 1, 7).Fractions(1, 2, 3, 4);
        range.Item().Numeric(20, 3).Step(2);
        seeds.emplace_back("numeric", kt::test::PackedBytes(b.Build().get()));
    }
    // Written by hand: the id "E" with its terminator, then a two-byte object count of zero.
    seeds.emplace_back("empty", Bytes{'E', 0x00, 0x00, 0x00});
    // Strings follow each other with no separator; the second begins at the offset where reading
    // the first ended.
    Bytes two = seeds[1].second;
    two.insert(two.end(), seeds[2].second.begin(), seeds[2].second.end());
    seeds.emplace_back("two", two);
    return seeds;
}

TEST_F(LLDStringSeeds, DISABLED_Write) {
    std::filesystem::create_directories(kLldSeedDir);
    for (const auto &[name, bytes] : Seeds()) {
        std::ofstream out(kLldSeedDir / name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

TEST_F(LLDStringSeeds, ReadAndPackBackUnchanged) {
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(kLldSeedDir)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Bytes packed;
        uint64_t offset = 0;
        LLD *lld = nullptr;
        while (offset < bytes.size()) {
            // Each read advances offset past one string and replaces the record in lld, so a
            // single destroy after the loop is enough.
            ASSERT_EQ(kt::store::UnpackLLDString(bytes.data(), bytes.size(), &offset, &lld), KT_OK);
            const Bytes one = kt::test::PackedBytes(lld);
            packed.insert(packed.end(), one.begin(), one.end());
        }
        KTLL2_DestroyData(&lld);
        EXPECT_EQ(packed, bytes);
        ++files;
    }
    // Seeds() yields five entries. Without this check an empty directory would pass, while further
    // corpus files are welcome.
    EXPECT_GE(files, 5);
}

}  // namespace
