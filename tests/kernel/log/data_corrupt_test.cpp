// The corruption funnel: files of three formats, written good by their
// fixture writers and then damaged, reach their reader's corruption status
// through kt::DataCorrupt (seen by the test observer), and the good files
// never do.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/ini_test_env.h"
#include "kernel/files/kt_datafile_internal.h"
#include "kernel/locale/kt_locale_internal.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/resources/kt_res_image.h"
#include "kt_status_kernel.h"
#include "support/temp_dir.h"
#include "support/writers/datafile_writer.h"
#include "support/writers/locale_writer.h"
#include "support/writers/resource_writer.h"

// A named namespace: the kernel tests are compiled several files to a unit.
namespace data_corrupt_test {

using Bytes = std::vector<uint8_t>;

struct Seen {
    StatusCode status;
    std::string what;
};
std::vector<Seen> g_seen;

void Observe(StatusCode status, const char *what) { g_seen.push_back({status, what != nullptr ? what : ""}); }

class DataCorruptTest : public kt::test::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_TRUE(dir_.ok());
        g_seen.clear();
        previous_ = kt::SetDataCorruptObserver(&Observe);
    }
    void TearDown() override {
        kt::SetDataCorruptObserver(previous_);
        KernelTest::TearDown();
    }

    kt::test::TempDir dir_;
    kt::DataCorruptObserver previous_ = nullptr;
};

// Each format: its writer's good file, a damage, and its reader over the
// bytes, giving the reader's status.
struct Case {
    const char *name;
    std::function<Bytes(const kt::test::TempDir &)> write;
    std::function<void(Bytes &)> damage;
    std::function<StatusCode(const Bytes &)> read;
    StatusCode status;       // the damaged file's status
    const char *what;        // a part of the text the funnel is given
};

Bytes ResourceFile(const kt::test::TempDir &) {
    return kt::test::ResourceWriter("T").AddNumbered("N", "a 1", {"Hi", ""}).Build();
}

StatusCode ReadResource(const Bytes &bytes) {
    kt::res::HeaderFault fault = kt::res::HeaderFault::kNone;
    return kt::res::ResourceImage::Create(bytes, fault) != nullptr ? KT_OK : KT_ERR_RESOURCE_FILE;
}

Bytes LocaleFile(const kt::test::TempDir &) { return kt::test::WriteLocaleFile(kt::test::SampleLocaleFile()); }

StatusCode ReadLocaleHeader(const Bytes &bytes) {
    kt::locale::FileCounts counts{};
    return kt::locale::ParseFileHeader(bytes, "ktlcl.dat", counts);
}

// The payload "DATA" and the text "[A]\nB=1": the block header starts at 4,
// its CRC 10 bytes after it (the layout of datafile_tail_test's golden file).
Bytes TailBlockFile(const kt::test::TempDir &dir) {
    const std::string path = dir.Join("tail.dat");
    EXPECT_EQ(kt::test::WriteTailBlockFile(path, "DATA", "[A]\nB=1"), KT_OK);
    const std::string bytes = kt::test::ReadFileBytes(path);
    return Bytes(bytes.begin(), bytes.end());
}

StatusCode ReadTailBlock(const Bytes &bytes) {
    kt::datafile::MemoryBlockFile file(bytes.data(), bytes.size());
    kt::test::ScopedIni ini;
    uint64_t start = 0;
    return kt::datafile::LoadTailBlock(file, ini.get(), &start);
}

const Case kCases[] = {
    {"resource file, magic", ResourceFile, [](Bytes &b) { b[0] = 'X'; }, ReadResource, KT_ERR_RESOURCE_FILE,
     "magic"},
    {"resource file, cut inside its header", ResourceFile, [](Bytes &b) { b.resize(60); }, ReadResource,
     KT_ERR_RESOURCE_FILE, "short"},
    {"locale file, magic", LocaleFile, [](Bytes &b) { b[0] ^= 0xFF; }, ReadLocaleHeader, KT_ERR_LOCALE_FILE_BAD,
     "wrong magic"},
    {"locale file, cut inside its header", LocaleFile, [](Bytes &b) { b.resize(3); }, ReadLocaleHeader,
     KT_ERR_LOCALE_FILE_BAD, "header cut short"},
    {"data-file tail block, CRC", TailBlockFile, [](Bytes &b) { b[4 + 10] ^= 0x01; }, ReadTailBlock,
     KT_ERR_READ_SEEK, "CRC mismatch"},
    {"data-file tail block, trailer cut short", TailBlockFile, [](Bytes &b) { b.pop_back(); }, ReadTailBlock,
     KT_ERR_READ_SEEK, "data-file ini block"},
};

TEST_F(DataCorruptTest, DamagedFilesOfThreeFormatsPassThroughTheFunnelWithTheirStatus) {
    for (const Case &c : kCases) {
        Bytes bytes = c.write(dir_);
        ASSERT_FALSE(bytes.empty()) << c.name;
        g_seen.clear();
        EXPECT_EQ(c.read(bytes), KT_OK) << c.name;
        EXPECT_TRUE(g_seen.empty()) << c.name << ": a good file passed through the funnel";

        c.damage(bytes);
        g_seen.clear();
        EXPECT_EQ(c.read(bytes), c.status) << c.name;
        ASSERT_FALSE(g_seen.empty()) << c.name << ": the damage did not pass through the funnel";
        EXPECT_EQ(g_seen.front().status, c.status) << c.name;
        EXPECT_NE(g_seen.front().what.find(c.what), std::string::npos) << c.name << ": " << g_seen.front().what;
    }
}

// The funnel hands back the status it is given, signalled or not.
TEST_F(DataCorruptTest, GivesBackTheStatusItIsGiven) {
    EXPECT_EQ(kt::DataCorrupt(KT_ERR_LOCALE_FILE_BAD, "bare"), KT_ERR_LOCALE_FILE_BAD);
    EXPECT_EQ(kt::DataCorruptSignal(KT_ERR_READ_SEEK, "signalled", 1), KT_ERR_READ_SEEK);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].what, "bare");
    EXPECT_EQ(g_seen[1].status, KT_ERR_READ_SEEK);
    EXPECT_EQ(g_seen[1].what, "signalled");
}

}  // namespace data_corrupt_test
