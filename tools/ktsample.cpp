// ktsample: writes a small, deterministic GBR installation into a directory,
// ready for ktclean (or any batch host) to clean addresses against:
//   gbr.dts       the store tree, its tail block carrying the country data
//                 of a GBR data set (support/datasets/gbr_installation.h) and the
//                 data set's Date
//   gbr.tpx       the dictionary with its drill-down index
//   gbr.mvx       the fuzzy dictionary index of its streets, place and
//                 postcodes
//   gridgb.ovd    an Overlay set of grid references (code "GRIDGB") for
//                 10 DOWNING STREET and the first 12 HIGH STREET, named
//                 by the key OVFiles of gbr.dts's block
//   country.ini   the tokeniser's country file
//   ktxserve.ini  the server configuration installing GBR
//   ktfarol.ini   the main configuration: in-process server, and the batch
//                 configuration (CountryBase GBR, a four-line layout, the
//                 GBR postcode shapes) in its section KTDefault
//   ktclean.044   the language file of the application "ktclean"
//   addresses.txt the sample addresses, one per line
// The same bytes on every run: the writers take no time, random number or
// path into what they write.
//
//   ktsample <directory>      (the directory is made when missing)
//
// Exit status 0, or 1 with the failing step on standard error.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/datasets/engine_gbr_set.h"
#include "support/datasets/gbr_installation.h"
#include "support/writers/ovd_writer.h"
#include "support/writers/resource_source.h"
#include "support/writers/resource_writer.h"
#include "support/datasets/sieve_dataset.h"

#ifndef KT_SAMPLE_LANGUAGE_SOURCE
#error "KT_SAMPLE_LANGUAGE_SOURCE names the readable source of the language file"
#endif

namespace {

constexpr const char *kSampleDate = "01/02/2024";
constexpr const char *kSampleCopyright = "Sample data written by ktsample; no real addresses";

// The Overlay files of the data set, as the key OVFiles of its block
// names them (file names without ".ovd").
constexpr const char *kSampleOverlayFiles = "OVFiles=gridgb\n";

// The grid set's tables: steps 1 or 0 to 4095 (0 ends the record), or
// any 32-bit step; every data entry is the grid plugin's 40 bits.
const kt::test::OvdTable kSampleGridStep = {{"0", 0, 1}, {"10", 12, 0}, {"11", 32, 0}};
const kt::test::OvdTable kSampleGridLength = {
    {"0", 0, 40}, {"10", 0, kt::test::kOvdEmpty}, {"11", 0, kt::test::kOvdLink}};

// The grid set: an easting and northing for two premises, as the grid
// plugin packs them (digit k of each interleaved in byte k):
// 10 DOWNING STREET 30047 79951, the first 12 HIGH STREET 34012 81544.
kt::test::OvdWriter SampleGridSet(const kt::test::EngineGbrSet &positions) {
    struct Entry {
        uint64_t position;
        const char *hex;
    };
    Entry first{positions.downing10, "1f4141312b"};
    Entry second{positions.highFirst12, "4a21111218"};
    if (second.position < first.position) std::swap(first, second);
    kt::test::OvdWriter writer;
    writer.SetCode("GRIDGB", "Grid reference (sample)");
    writer.SetTables(kSampleGridStep, kSampleGridLength);
    kt::test::OvdRecord root = writer.NewRecord();
    root.Empty(first.position)
        .Data(second.position - first.position, kt::test::OvdHexBits(first.hex))
        .Data(0, kt::test::OvdHexBits(second.hex));
    writer.SetRoot(root);
    return writer;
}

// The data set's addresses as a host might receive them: exact, misspelt,
// a premise the street lacks, a flat before the premise, without postcode,
// a street two places hold, and text found nowhere.
constexpr const char *kSampleAddresses =
    "10 DOWNING STREET, LONDON, SW1A 2AA\n"
    "10 DOWNIGN STREET, LONDON, SW1A 2AA\n"
    "5 HAMPSTEDA LANE, LONDON, NW3A 7JR\n"
    "99 DOWNING STREET, LONDON, SW1A 2AA\n"
    "FLAT 3, 10 DOWNING STREET, LONDON, SW1A 2AA\n"
    "10 DOWNING STREET, LONDON\n"
    "12 HIGH STREET, LONDON\n"
    "XYZZY\n";

bool SampleWriteText(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "ktsample: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool SampleStatus(StatusCode status, const std::string &what) {
    if (status == KT_OK) return true;
    std::fprintf(stderr, "ktsample: %s failed (status %d)\n", what.c_str(), static_cast<int>(status));
    return false;
}

// The language file compiled from the project's readable source.
bool SampleWriteLanguageFile(const std::string &path) {
    std::ifstream input(KT_SAMPLE_LANGUAGE_SOURCE, std::ios::binary);
    if (!input) {
        std::fprintf(stderr, "ktsample: cannot read %s\n", KT_SAMPLE_LANGUAGE_SOURCE);
        return false;
    }
    std::ostringstream source;
    source << input.rdbuf();
    kt::test::ResourceWriter writer;
    std::string error;
    if (!kt::test::ParseResourceSource(source.str(), writer, error)) {
        std::fprintf(stderr, "ktsample: %s: %s\n", KT_SAMPLE_LANGUAGE_SOURCE, error.c_str());
        return false;
    }
    try {
        if (writer.WriteFile(path)) return true;
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "ktsample: %s: %s\n", KT_SAMPLE_LANGUAGE_SOURCE, failure.what());
        return false;
    }
    std::fprintf(stderr, "ktsample: cannot write %s\n", path.c_str());
    return false;
}

bool SampleWriteAll(const std::string &dir) {
    kt::test::GbrInstallation install;
    install.dir = dir;
    install.date = kSampleDate;
    install.copyright = kSampleCopyright;
    install.extraCountryKeys = kSampleOverlayFiles;
    kt::test::SieveDataSet set(dir, install.base);
    const kt::test::EngineGbrSet positions = kt::test::WriteEngineGbrSet(set, &install.index);
    kt::test::WriteGbrInstallation(install);
    return SampleStatus(SampleGridSet(positions).Write(dir + "/gridgb.ovd", kSampleDate), "gridgb.ovd") &&
           SampleWriteText(dir + "/addresses.txt", kSampleAddresses) &&
           SampleWriteLanguageFile(dir + "/ktclean.044");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: ktsample <directory>\n"
                     "Writes the sample GBR data set with its Overlay set gridgb.ovd, its\n"
                     "configuration files (ktfarol.ini, ktxserve.ini, country.ini), the language\n"
                     "file of ktclean and addresses.txt into the directory (made when missing).\n"
                     "The same bytes on every run.\n");
        return argc == 2 ? 0 : 2;
    }
    std::string dir = argv[1];
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "ktsample: cannot make %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    // The writers save their blocks through the library; no configuration,
    // log or language file of its own is wanted.
    const StatusCode started = KTBeginLibrary("ktsample", "1.00", nullptr,
                                              KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_CONSOLE |
                                                  KT_APPMODE_NO_LOG_FILE | KT_APPMODE_PROGDIR_ONLY,
                                              nullptr, nullptr);
    bool ok = started == KT_OK || started == KT_ERR_RESOURCE_FILE;
    if (!ok) std::fprintf(stderr, "ktsample: cannot start the library (status %d)\n", static_cast<int>(started));
    if (ok) {
        try {
            ok = SampleWriteAll(dir);
        } catch (const std::exception &failure) {
            std::fprintf(stderr, "ktsample: %s\n", failure.what());
            ok = false;
        }
    }
    KTEndLibrary(0);
    return ok ? 0 : 1;
}
