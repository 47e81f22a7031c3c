// A GBR installation as a batch host finds it, written in one place for the
// sample command, the benchmarks and the tests: the country data a real GBR
// data set carries (element model, stage scripts, street descriptors,
// equivalences, priority rules, partial-match rules), the batch
// configuration (base country, a four-line layout, every shape of a GBR
// postcode), the fuzzy dictionary index (base.mvx) built from the set's own
// words, and the configuration files around the data set:
//   base.dts      tail block: the data set's section, Date, copyright line
//                 and the country data keys (plus extraCountryKeys)
//   base.tpx      tail block: section and Date
//   base.mvx      the dictionary index of the words given
//   base.mvb      the place index: the places among them
//   ktxserve.ini  the server configuration installing the data id
//   country.ini   the tokeniser's country file
//   ktfarol.ini   the main configuration: the in-process server, and the
//                 batch keys in section KTDefault (so that a host that names
//                 no section cleans with them)
// The tree and dictionary files (base.dts, base.tpx) must be written before
// (their tail blocks are saved here). No GoogleTest here: benchmarks and
// ktsample use it too. Runs inside the library's start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/datasets/installation_files.h"

namespace kt::test {

// One word (or several, blank-separated) of the dictionary index, and the
// tree objects it names: each a range [start, end) of data positions, from
// the object's position to the end of its subtree.
struct GbrIndexEntry {
    std::string text;
    uint8_t object = 0;  // KT_OBJ_STREET, KT_OBJ_PLACE, KT_OBJ_POSTCODE, ...
    uint8_t level = 0;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
};

// Writes <base>.mvx, the dictionary index of the entries (the postcodes
// that fit one of the templates, A a letter, N a digit, ? any blanks; then
// the words of every other object), and <base>.mvb, the places alone, into
// dir, each with its tail block ([dataId], Date, Copyright). Entries of one
// text make one word. Throws std::runtime_error when a file cannot be
// written.
void WriteTreeIndexFiles(const std::string &dir, const std::string &base, const std::string &dataId,
                         const std::string &date, const std::string &copyright,
                         const std::vector<GbrIndexEntry> &entries, const std::vector<std::string> &postcodeTemplates);

struct GbrInstallation {
    std::string dir;          // no trailing '/'
    std::string base = "gbr";
    std::string dataId = "GBR";
    std::string date = "01/02/2024";
    std::string copyright = "Sample data; no real addresses";
    std::string countryName = "Great Britain (sample)";
    // More country data keys for the tree's block (e.g. OVFiles=...).
    std::string extraCountryKeys;
    // The batch layout (empty: GbrLayout()).
    InstallationLayout layout;
    std::vector<GbrIndexEntry> index;
};

// The text of a street's tag as a GBR data set holds it: the name and, when
// its last word is one of the set's street descriptors, that descriptor as
// a second sub-item ("DOWNING STREET" -> "DOWNING" 0x11 "STREET"), as the
// element model's thoroughfare (name, descriptor) lays it out. The index
// and drill-down keys keep the street's whole text.
std::string GbrStreetTagText(const std::string &street);
// The country data keys of a GBR data set (without its section line).
std::string GbrCountryDataKeys();
// The layout of a GBR host: premise and street, then locality levels, then
// the postcode.
const InstallationLayout &GbrLayout();
// The batch configuration keys of a GBR host (without a section line),
// formatting with the layout given.
std::string GbrBatchKeys(const InstallationLayout &layout = GbrLayout());
// The batch section ktfarol.ini holds the batch keys in.
inline constexpr const char *kGbrBatchSection = kInstallationBatchSection;

// Writes what the header lists into install.dir. Throws std::runtime_error
// when a file cannot be written.
void WriteGbrInstallation(const GbrInstallation &install);
// Writes the data set's own files alone (the tail blocks of base.dts and
// base.tpx, base.mvx and base.mvb), for hosts whose configuration files
// lie elsewhere. Throws as WriteGbrInstallation.
void WriteGbrDataSetFiles(const GbrInstallation &install);

}  // namespace kt::test
