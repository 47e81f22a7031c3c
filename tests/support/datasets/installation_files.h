// The pieces that every country's installation writer shares (the AUS and
// FRX writers of aus_installation.h and frx_installation.h): the tail
// blocks that make a written tree and dictionary a data set, the
// configuration files a batch host finds beside it, the stage lists and
// street types of a country data text, the layout and postcode formats of
// batch keys, and the record of one address a set holds with the lines a
// layout prints of it (the truth that tests and benchmarks judge cleaned
// addresses against).
//   <base>.dts    tail block: [dataId], Date, Copyright, CountryName, the
//                 country data keys, then [KTDefault] with the Date
//   <base>.tpx    tail block: [dataId], Date, Copyright
//   ktxserve.ini  [KTDefault] InstalledCountries=dataId,countryName,base
//   country.ini   the tokeniser's country file naming the country
//   ktfarol.ini   [KTDefault]: the in-process server and the batch keys, so
//                 that a host naming no section cleans with them
// No GoogleTest here: benchmarks use it too. Runs inside the library's
// start-up (the blocks are saved through the library).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace kt::test {

struct InstallationFiles {
    std::string dir;  // no trailing '/'
    std::string base;
    std::string dataId;
    std::string date = "01/02/2024";
    std::string copyright = "Sample data; no real addresses";
    std::string countryName;
    std::string countryKeys;       // the country data keys (no section line)
    std::string tokeniserCountry;  // the code country.ini lists
    std::string batchKeys;         // the batch keys (no section line)
};

// The section of ktfarol.ini that holds the batch keys.
inline constexpr const char *kInstallationBatchSection = "KTDefault";

// Saves the tail blocks of <base>.dts and <base>.tpx, which must exist.
// Throws std::runtime_error when a block cannot be saved.
void WriteInstallationDataSetBlocks(const InstallationFiles &files);
// Writes ktxserve.ini, country.ini and ktfarol.ini into files.dir. Throws
// std::runtime_error when a file cannot be written.
void WriteInstallationConfiguration(const InstallationFiles &files);

// The street types of a country as country data keys: StreetDesc names
// each type and each abbreviation for pre-processing, searching and
// matching (PSM), Equivalences makes each type and its abbreviation one
// word. A type whose abbreviation is empty stands alone. attribute, when
// given ("[32768],"), leads each equivalence line: its forms' match
// attribute.
struct StreetType {
    const char *type;
    const char *abbreviation;
};
std::string StreetTypeKeys(const std::vector<StreetType> &types, const std::string &attribute = "");

// One search stage of a country data text: the texts of the stage-script
// keys for it.
struct StageScript {
    std::string engines = "SVi";
    std::string terms = "A";
    std::string termFilters = "DEF:NF";
    std::string editDistance = "DEF:0";
    std::string necessaryTerms = "NULL";
    std::string termsNotPresent = "NULL";
    std::string minTerms = "1";
    std::string stoppingConfidence = "0";
    std::string stopAt = "S11m";
};

// The stage-script keys (Engines, Terms, ..., StopAt), each a value line
// for the first stage and a '+' line for each further one.
std::string StageScriptKeys(const std::vector<StageScript> &stages);

// One shape of a postcode for the tokeniser: its pattern (n a digit, a a
// letter, '!' where a blank may stand) and its output form.
struct PostcodeShape {
    std::string pattern;  // e.g. "nnnn"
    std::string out;      // e.g. "NNNN"
};

// The tokeniser's postcode formats of the data id, each mapped to the
// postcode element C11: <dataId>PostcodeFormats=n, then per shape
// <dataId>PostcodeFormat<i>=PAT:<pattern> +OLT:C11 +OUT:<out>.
std::string PostcodeFormatKeys(const std::string &dataId, const std::vector<PostcodeShape> &shapes);

// A layout: the elements of each formatted line, in order (e.g.
// {{"P11", "S11"}, {"L11"}, {"C11"}}).
using InstallationLayout = std::vector<std::vector<std::string>>;

// AddressLineCount and AddressLine1..n of the layout.
std::string LayoutKeys(const InstallationLayout &layout);

// One address of a written set: the parts a host writes it with, and what
// the data holds of it, element by element as a layout prints them (e.g.
// {"P11", "7"}, {"S11", "BARKLY"}, {"L11", "ST KILDA"}, {"C11", "3182"}).
struct InstalledAddress {
    std::string premise;     // empty: the data holds the street without premises
    std::string street;      // as a host writes it, e.g. "BARKLY STREET"
    std::string streetWord;  // the word of street that names it, e.g. "BARKLY"
    std::string place;
    std::string postcode;
    std::map<std::string, std::string> elements;
};

// The lines the layout prints of the address: on each line the values of
// its elements that the address holds, blank-separated (empty when none).
std::vector<std::string> InstalledLines(const InstallationLayout &layout, const InstalledAddress &address);

// The lines of InstalledLines that are not empty, in order: what a batch
// answer's lines hold for the address.
std::vector<std::string> PrintedLines(const InstallationLayout &layout, const InstalledAddress &address);

}  // namespace kt::test
