// The seed corpus of the country file fuzz target, made with the country
// file writer (DISABLED_Write puts them in fuzz/corpus/tok_country_file),
// the check that the seeds on disk are these, and every seed replayed
// through the fuzz driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/fuzz/country_file_fuzz_driver.h"
#include "support/writers/country_file_writer.h"
#include "support/kernel_fixture.h"
#include "support/fuzz/seed_corpus.h"
#include "tests/tokeniser/tok_spot_fixture.h"

namespace tok_country_file_seeds_test {

using kt::test::CountryFileWriter;

// Holds the seeds as texts built in code, with one function feeding both the test that writes them
// to disk and the one that compares the disk with them. A changed seed therefore fails the
// comparison until the write test is run again, which GoogleTest does only when disabled tests are
// asked for.
const std::filesystem::path kCountrySeedDir = kt::test::SeedCorpusDir("tok_country_file");

// Each pair is a file name and its exact bytes. The long city line is 140 + 1 + 140 = 281
// characters, and its two long descriptors differ only by a final A. In bad_euro the second euro
// line, D, has no comma, which makes a load fail as a whole; no_country_list has its CountryList
// only under KTDefault, where the reader does not look.
std::vector<std::pair<std::string, std::string>> CountrySeeds() {
    const std::string longText(140, 'Q');
    return {
        {"sample", kt::test::SpotSampleCountryFile().Text()},
        {"variants", CountryFileWriter()
                         .Country("fra", {"France", "Fran-ce!", "R\xC9PUBLIQUE"})
                         .Country("FRX", {"FRANCE"})
                         .Country("ZZZZ", {"ZEDLAND"})
                         .Cities("FRA", {"LONDON,GBR", "NOWHERE", ",", "BERLIN,"})
                         .Conflicts("FRA", {" A , B ,,", ","})
                         .EuroRules("FRA", {"F,NNNNN,x", "FR-,\\F?NNNNN", ",", "F,"})
                         .Text()},
        {"long_lines", CountryFileWriter()
                           .Country(longText, {longText, longText + "A"})
                           .Cities("QQQ", {longText + "," + longText})
                           .EuroRules("QQQ", {longText + "," + longText})
                           .Text()},
        {"bad_euro", CountryFileWriter().Country("DEU", {"GERMANY"}).EuroRules("DEU", {"D,NNNNN", "D"}).Text()},
        {"no_country_list", "[Euro postcodes]\nEuroPostcodeList=FRA\nFRAEuroPostcode=F,NNNNN\n[KTDefault]\n"
                            "CountryList=FRA\nFRADescriptor=FRANCE\n"},
    };
}

TEST(CountryFileSeeds, DISABLED_Write) {
    std::filesystem::create_directories(kCountrySeedDir);
    for (const auto &[name, text] : CountrySeeds()) {
        // Binary mode keeps each newline a single byte on Windows too, so the files match the
        // texts byte for byte.
        std::ofstream out(kCountrySeedDir / name, std::ios::binary);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

class CountryFileSeedsTest : public kt::test::KernelTest {};

TEST_F(CountryFileSeedsTest, SeedsOnDiskAreTheWritersAndReplay) {
    for (const auto &[name, text] : CountrySeeds()) {
        SCOPED_TRACE(name);
        std::ifstream in(kCountrySeedDir / name, std::ios::binary);
        // A file that can't be opened reads as an empty string and so fails the comparison, as no
        // seed is empty. The extra parentheses keep this from being parsed as a function
        // declaration.
        const std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(onDisk, text);
    }
    kt::test::ReplaySeedCorpus("tok_country_file", kt::test::DriveCountryFile, 0, 0);
}

}  // namespace tok_country_file_seeds_test
