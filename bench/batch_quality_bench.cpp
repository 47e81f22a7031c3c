// How well the batch road cleans realistic inputs: graded inputs made from
// a data writer's own records go through the public batch API as a host
// sends them, and every answer is judged against the record it was made
// from. Prints one table row per class of input; it measures quality (the
// rate column is only a guide to how long a class took).
//
// The data: the bulk GBR set (support/datasets/engine_gbr_bulk_set.h, 50,000 streets
// of 40 premises in 5 places) written as a whole installation by
// WriteEngineGbrBulkInstallation into batch_quality_cache/ below
// $KT_BENCH_CACHE (or the working directory), and reused while its stamp
// (generator, options, country data and batch keys) matches
// (bench_bulk_installation.h). Then the realistic GBR set
// (support/datasets/engine_gbr_real_set.h: 200 real towns with their
// localities, street names repeated across towns, the largest town with
// 3,000 streets, every postcode shape, numbered and named buildings, suffix
// letters, flats, organisations; about 500,000 premises) written by
// WriteEngineGbrRealInstallation into batch_quality_real/ and reused while
// its stamp matches (bench_real_installation.h; the road benchmark shares
// it). Then the realistic AUS set (support/datasets/engine_aus_real_set.h:
// 277 real localities under their states, about 130,000 premises with
// units, lots and PO boxes) written by WriteEngineAusRealInstallation into
// batch_quality_aus_real/ and reused while its stamp matches; its classes
// (quality/quality_aus_real_set.h) are the small sets' classes on a sample
// of its numbered premises and the Australian shapes. Then the
// small hand-made AUS and FRX sets (support/datasets/engine_aus_set.h, the French
// street set of support/datasets/engine_frx_set.h), each written with its country's
// installation writer (support/datasets/aus_installation.h, frx_installation.h)
// into batch_quality_aus/ and batch_quality_frx/ anew on every run, their
// inputs made from the writer's own list of addresses.
//
// The host: the library begun with the installation's ktfarol.ini as its
// main configuration (the language file ktbench.044 copied beside it from
// this program's directory), KTBatchGX_Startup, KTBatchGX_Open of that file's
// batch section; per input KTBatchGX_Clean, the formatted lines and the
// unused input lines read, KTBatchGX_EndSearch.
//
// The truth: the record the input was made from (premise, street name,
// place, postcode; on the realistic set also organisation O11, flat P22 P21,
// building name P12, locality L21), laid out by the layout lines that the written
// configuration holds (AddressLine1..n, elements P11 premise, S11 street,
// L11 place, C11 postcode for GBR; the small sets' addresses name their own
// elements, e.g. L21 the French commune; any other element is empty). A line is the
// blank-separated values of its elements that are not empty.
// Outcomes of one answer:
//   right         every formatted line is the true line, and the postcode
//                 given is the true one
//   conf. wrong   a returned line or the postcode disagrees with the truth
//                 and the match code's confidence (its second character)
//                 is 9
//   other wrong   a disagreement at a lower confidence
//   partial       not everything returned, but every returned line is its
//                 true line with some elements left out (e.g. the premise)
//                 and a postcode given is the true one
//   no match      no line and no postcode returned
//   failed        KTBatchGX_Clean or a read of its results failed
// In the classes whose address is not in the data, the parts that the data
// lacks are unknown and returning anything for them is a disagreement;
// there "right" counts the honest answers (partial or no match) and a
// confident wrong is the failure that matters.
// Checked on every answer whatever its outcome, each a column of its own:
//   lost          a typed word is nowhere in the answer: neither in its
//                 lines, its postcode nor its unused input (as typed, as the
//                 correction the input was made with, e.g. RD for ROAD,
//                 a word of five letters or more within one letter of
//                 its typed form (a correction the answer made),
//                 joined with its neighbour, or split in two); an answer
//                 that returns nothing at all loses nothing
//   prem9         confidence 9 while the country bits hold 0x1000 (the
//                 premise not taken as typed): must never happen
// The match codes column: the codes' first four characters (match type,
// confidence, postcode action, address action), most frequent first.
//
// Classes (each a sample drawn with its own fixed seed: the same inputs on
// every run): exact; a typo in the street's first word (substitution, swap
// of neighbouring letters, deletion, insertion, at any position, never
// giving another street's word or a place) and their combined row; a typo in
// the place; no postcode; one postcode character replaced by another of its
// kind; lines reordered (place first, postcode first); all on one line
// (quoted, with its commas, and without commas); lower case with extra
// punctuation and blanks; not in the data: a premise number above the
// street's premises (with the postcode of its last premises), an invented
// street word (with letters no word of the set has) with a real place and
// postcode, a real street with another place and no postcode (moving the
// street to its own place counts as wrong).
// New shapes on the bulk set: the street type abbreviated (RD) or left out;
// a postcode alone (right: what the postcode names, its street and place
// with the postcode and no premise; a premise returned is a guess) and a
// number with a postcode ("12, AB1C 2DE"); a misspelt street word with the
// postcode and no place; the premise and street with one inward character
// of the postcode wrong and no place. Premise shapes the bulk set
// lacks, judged as not in the data (right: the known part alone, no
// premise invented): "6TH FLOOR, <street>, <place>" and a floor of a
// numbered building; "26 D, ..." (a suffix letter apart from its number;
// the set has no suffix letters); "22 ROSE HOUSE, <street>, <place>" (the
// number of a named building); "FLAT 3, <street>, <place>" and a flat in a
// numbered building.
// The realistic set runs the same classes on its records (the typo in the
// street's key word: its first word, the second after THE) and these:
// flats in a named and in a numbered building, a building name alone and
// with its number, a suffix letter joined (26A) and apart ("26 A, ..."),
// an organisation's address (organisation first), a postcode alone (right:
// what all its premises share), a number and postcode unique in it,
// one-word streets on one line without postcode, a street whose name
// another street of its town has with its postcode one character wrong
// (the typed postcode at least two characters from the other's), and
// addresses of the largest town with and without postcode. Its not-in-the-
// data classes: a number above the street's, an invented street word, a
// street with a town that lacks its name, floors, a separated suffix letter
// the street lacks, a building name the street lacks, a flat without a
// building number, and a flat in a building without flats. Where an input
// names only a street and town the truth is what all premises of the
// town's streets of that name share; where it lacks its postcode, what all
// the addresses it then names share (a town may have two streets of one
// name).
// The small sets (a handful of addresses) run every class over each of
// their addresses: once where the class writes an address one way, a few
// drawn inputs each where it draws them (typos, a postcode digit, premise
// numbers above the set's, invented words); their French addresses carry
// the postcode and the commune on one line, so they are reordered by that
// line; they have no class of a street in another place (one place each).
// Their n is small: a row points at faults rather than measures a rate.
// The realistic FRX set (support/datasets/engine_frx_real_set.h: the 234
// real communes of support/datasets/frx_places with their departements and
// postcodes, communes of one name in several departements, street names
// repeated across communes, lieux-dits, BIS, TER and QUATER; about 140,000
// premises) is written by WriteEngineFrxRealInstallation into
// batch_quality_frx_real/ and reused while its stamp matches. Its classes
// (bench/quality/quality_frx_real_set.h) are those of the small sets over a
// fixed sample of its addresses, one input each, and its own shapes: the
// suffixes written apart, joined and as a letter, lieux-dits, CEDEX after
// the commune, a building and staircase line, a same-named commune without
// postcode; not in the data, a suffix the premise lacks and a street with a
// commune that has none of its name.
// The realistic SGP set (support/datasets/engine_sgp_real_set.h: real
// Singapore streets with their postal sectors, housing blocks with lettered
// pairs, named buildings, a postcode per building; about 12,500 buildings)
// and the realistic DEU set (support/datasets/engine_deu_real_set.h: 87
// real towns under their Laender with postcodes and Ortsteile, street names
// repeated across towns, lettered house numbers; about 14,400 addresses)
// are written into batch_quality_sgp_real/ and batch_quality_deu_real/ and
// reused while their stamps match. Their classes
// (bench/quality/quality_sgp_real_set.h, quality_deu_real_set.h) are those
// of the small sets over a fixed sample (the German ones street first) and
// each country's own shapes: BLK, floor-unit numbers, SINGAPORE and the
// postcode on one line, a postcode alone, building names; STR., lettered
// numbers apart and in lower case, an Ortsteil for its town.
// The truth, the judgement, the class table and the report know no country:
// another data set gives its installation and its classes as a table of
// QualityClass rows, as GbrQualitySet, GbrRealQualitySet and
// SmallQualitySet do.
//
// The parts live in bench/quality/: the layout and text helpers, the truth
// and judgement, the input makers, the host, the run and report, and each
// set's classes; this file prepares the installations and runs the sets.
//
// Run (Release):
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKT_BUILD_TESTS=OFF -DKT_BUILD_BENCH=ON
//   cmake --build build/release --target batch_quality_bench
//   cd build/release/bench && ./batch_quality_bench
// Options (environment):
//   KT_QUALITY_STREETS=n   streets of the GBR set (default 50000; its own cache),
//                          e.g. 5000 for a quick check
//   KT_QUALITY_RECORDS=n   inputs per class of the GBR sets (default 1000)
//   KT_QUALITY_SEED=n      seed of the samples (default 20240201)
//   KT_QUALITY_ONE_LETTER_AREAS=1  the GBR set with every other outward
//                          code of a one-letter area (E1, B12, W1A; its own
//                          cache, batch_quality_cache_one_letter)
//   KT_QUALITY_EXAMPLES=n  print up to n answers per class that are not
//                          right to standard error (default 0)
//   KT_QUALITY_CLASSES=a|b only the classes whose name holds a or b
//   KT_QUALITY_SETS=list   the sets to run, of GBR, GBRREAL, AUSREAL, AUS,
//                          FRX, FRXREAL, SGPREAL, DEUREAL (default all)
//   KT_QUALITY_SGP_PREMISES=n, KT_QUALITY_DEU_PREMISES=n  addresses of the
//                          realistic SGP and DEU sets (default 12000 each;
//                          their own caches)
//   KT_QUALITY_AUS_PREMISES=n  addresses of the realistic AUS set (default
//                          100000; its own cache)
//   KT_QUALITY_FRX_PREMISES=n  addresses of the realistic FRX set (default
//                          110000; its own cache)
//   KT_QUALITY_PREMISES=n  addresses of the realistic set (default 500000;
//                          its own cache)
//   KT_QUALITY_ANSWERS=path write every answer in full (class, input, status,
//                          whole match code, postcode, lines) to path, one a
//                          line, to check that a change keeps every answer
//                          (diff two runs' files)
// Exit status 0 when every class ran (whatever its figures), 1 when the
// installation, the library or the batch API could not be started.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <sstream>
#include <string>

#include "bench_bulk_installation.h"
#include "bench_real_installation.h"
#include "quality/quality_aus_real_set.h"
#include "quality/quality_deu_real_set.h"
#include "quality/quality_frx_real_set.h"
#include "quality/quality_gbr_bulk_set.h"
#include "quality/quality_gbr_real_set.h"
#include "quality/quality_host.h"
#include "quality/quality_layout.h"
#include "quality/quality_report.h"
#include "quality/quality_sgp_real_set.h"
#include "quality/quality_small_set.h"
#include "support/datasets/aus_installation.h"
#include "support/datasets/aus_place_list.h"
#include "support/datasets/engine_aus_real_set.h"
#include "support/datasets/engine_deu_real_set.h"
#include "support/datasets/engine_frx_real_set.h"
#include "support/datasets/engine_gbr_bulk_set.h"
#include "support/datasets/engine_gbr_real_set.h"
#include "support/datasets/engine_sgp_real_set.h"
#include "support/datasets/place_table.h"
#include "support/datasets/gbr_place_list.h"
#include "support/datasets/frx_installation.h"
#include "support/datasets/frx_place_list.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/installation_files.h"

using namespace kt::quality;

namespace {

// Bumped whenever this program changes what it writes into its bulk set's
// cache (the writers' own part of the stamp: bench_bulk_installation.h; the
// realistic set's cache, shared with the road benchmark:
// RealInstallationSpec).
constexpr const char *kQualityGenerator = "batch_quality_bench 2";

// Writes the bulk installation into its cache directory unless the stamp
// there matches, and puts the language file beside its configuration.
// *dir gets the directory; false with *error set on failure.
bool QualityPrepareInstallation(const QualityOptions &options, const kt::test::EngineGbrBulkNames &names,
                                std::string *dir, std::string *error) {
    kt::bench::BulkInstallationSpec spec;
    spec.program = "batch_quality_bench";
    spec.generator = kQualityGenerator;
    spec.cacheName = options.oneLetterAreas ? "batch_quality_cache_one_letter" : "batch_quality_cache";
    spec.streetsAsked = options.streets;
    return kt::bench::PrepareBulkInstallation(spec, names, dir, error);
}

// Cleans every class through a host of the installation in dir, with the
// layout of its batch section in ktfarol.ini; heading prints the set's own
// line first. 0, or 1 with the failure on standard error.
int QualityRunInstalled(const std::string &dir, const char *section, const std::vector<QualityClass> &classes,
                        const QualityOptions &options, const std::function<void()> &heading) {
    const std::string config = dir + "/ktfarol.ini";
    QualityLayout layout;
    std::string error;
    if (!QualityReadLayout(config, section, &layout, &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    QualityHost host(config, section);
    if (!host.Failed().empty()) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", host.Failed().c_str());
        return 1;
    }
    heading();
    std::printf("installation %s, layout [%s] %s\n\n", dir.c_str(), section, QualityLayoutText(layout).c_str());
    QualityRunTable(host, layout, classes, options);
    return 0;
}

int QualityRunGbr(const QualityOptions &options) {
    kt::test::EngineGbrBulkOptions setOptions;
    if (options.streets != 0) setOptions.streets = options.streets;
    setOptions.oneLetterAreas = options.oneLetterAreas;
    kt::test::EngineGbrBulkNames names;
    try {
        names = kt::test::MakeEngineGbrBulkNames(setOptions);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", failure.what());
        return 1;
    }
    std::string dir, error;
    if (!QualityPrepareInstallation(options, names, &dir, &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    const GbrQualitySet set(names);
    if (!set.InventedWordsSafe()) {
        std::fprintf(stderr, "batch_quality_bench: the set holds J, Q or Z: invented street words could be real\n");
        return 1;
    }
    return QualityRunInstalled(dir, kt::test::kGbrBatchSection, set.Classes(), options, [&] {
        std::printf("GBR bulk set: %zu streets of %u premises in %zu places; %u inputs per class, seed %u\n",
                    names.streets.size(), names.options.premisesPerStreet, names.places.size(), options.records,
                    options.seed);
    });
}

// The realistic set: its names made from the vendored place list, its
// installation written into its cache directory unless the stamp there
// matches, and every class of GbrRealQualitySet cleaned through a host of
// it.
int QualityRunGbrReal(const QualityOptions &options) {
    kt::test::EngineGbrRealOptions setOptions;
    const uint32_t premises = kt::bench::BenchEnvNumber("KT_QUALITY_PREMISES", 0);
    if (premises != 0) setOptions.premises = premises;
    kt::test::GbrPlaceList list;
    kt::test::EngineGbrRealNames names;
    std::string dir, error;
    const kt::bench::BulkInstallationSpec spec = kt::bench::RealInstallationSpec("batch_quality_bench", premises);
    if (!kt::bench::MakeRealNames(setOptions, &list, &names, &error) ||
        !kt::bench::PrepareRealInstallation(spec, names, list, &dir, &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    const GbrRealQualitySet set(names);
    return QualityRunInstalled(dir, kt::test::kGbrBatchSection, set.Classes(), options, [&] {
        std::printf("\nGBR realistic set: %zu towns, %zu streets, %zu premises, %zu postcodes (largest town %s, "
                    "%zu streets); %u inputs per class, seed %u\n",
                    names.towns.size(), names.streets.size(), names.premises.size(), names.postcodes.size(),
                    names.towns[names.largeTown].name.c_str(), set.LargeTownStreets(), options.records, options.seed);
    });
}

// The realistic AUS set: its names made from the vendored place list, its
// installation written into batch_quality_aus_real/ below the cache root
// unless the stamp there matches, and every class of AusRealQualitySet
// cleaned through a host of it.
int QualityRunAusReal(const QualityOptions &options) {
    kt::test::EngineAusRealOptions setOptions;
    const uint32_t premises = kt::bench::BenchEnvNumber("KT_QUALITY_AUS_PREMISES", 0);
    if (premises != 0) setOptions.premises = premises;
    kt::test::AusPlaceList list;
    kt::test::EngineAusRealNames names;
    std::string dir, error;
    if (!kt::test::LoadAusPlaceList(kt::test::AusPlacesDir(), list, error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    try {
        names = kt::test::MakeEngineAusRealNames(setOptions, list);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", failure.what());
        return 1;
    }
    kt::bench::BulkInstallationSpec spec;
    spec.program = "batch_quality_bench";
    spec.generator = kQualityGenerator;
    spec.cacheName = "batch_quality_aus_real";
    spec.streetsAsked = premises;
    // The stamp: the writer's options, the list and a digest of the names.
    std::string made;
    for (const auto &l : names.localities) made += l.name + "|" + l.state + "|" + l.postcode + "\n";
    for (const auto &street : names.streets)
        made += street.name + "|" + street.type + "|" + std::to_string(street.locality) + (street.lots ? "L" : "") +
                "\n";
    for (const auto &p : names.premises)
        made += std::to_string(p.street) + " " + std::to_string(p.number) + " " + std::to_string(p.unit) + "\n";
    for (const auto &box : names.poBoxes) made += std::to_string(box.number) + "\n";
    const std::string stamp = std::string(kQualityGenerator) + " / engine_aus_real_set 4 premises " +
                              std::to_string(names.premises.size()) + " " +
                              std::to_string(std::hash<std::string>{}(made)) +
                              "\n" + kt::test::AusRealCountryKeys() + kt::test::AusBatchKeys(kt::test::AusRealLayout());
    if (!kt::bench::PrepareCachedInstallation(
            spec, stamp, [&](const std::string &into) { kt::test::WriteEngineAusRealInstallation(into, names); }, &dir,
            &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    const AusRealQualitySet set(names, options.records, options.seed);
    if (!set.InventedWordsSafe()) {
        std::fprintf(stderr, "batch_quality_bench: the AUS set leaves too few syllables for invented words\n");
        return 1;
    }
    return QualityRunInstalled(dir, kt::test::kInstallationBatchSection, set.Classes(), options, [&] {
        std::printf("\nAUS realistic set: %zu localities, %zu streets, %zu premises (%zu units, %zu lots), "
                    "%zu PO boxes; "
                    "%u inputs per class, seed %u\n",
                    names.localities.size(), names.streets.size(), names.premises.size(), set.Units(), set.Lots(),
                    names.poBoxes.size(), options.records, options.seed);
    });
}

// The realistic FRX set: its names made from the French place lists, its
// installation written into batch_quality_frx_real/ below the cache root
// unless the stamp there matches (the generator, the options, the lists, a
// digest of the names, the country data and batch keys), and every class of
// FrxRealQualitySet cleaned through a host of it.
int QualityRunFrxReal(const QualityOptions &options) {
    kt::test::EngineFrxRealOptions setOptions;
    const uint32_t premises = kt::bench::BenchEnvNumber("KT_QUALITY_FRX_PREMISES", 0);
    if (premises != 0) setOptions.premises = premises;
    kt::test::FrxPlaceList list;
    kt::test::EngineFrxRealNames names;
    std::string dir, error;
    if (!kt::test::LoadFrxPlaceList(kt::test::FrxPlacesDir(), list, error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    try {
        names = kt::test::MakeEngineFrxRealNames(setOptions, list);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "batch_quality_bench: making the FRX names: %s\n", failure.what());
        return 1;
    }
    std::string made;
    for (const auto &area : names.areas) made += names.communes[area.commune].name + area.postcode + "\n";
    for (const auto &street : names.streets) made += street.name + "|" + std::to_string(street.area) + "\n";
    for (const auto &premise : names.premises)
        made += std::to_string(premise.number) + kt::test::FrxSuffixText(premise.suffix) + ",";
    kt::bench::BulkInstallationSpec spec;
    spec.program = "batch_quality_bench";
    spec.generator = "batch_quality_bench 2 / engine_frx_real_set 3";
    spec.cacheName = "batch_quality_frx_real";
    spec.streetsAsked = premises;
    const std::string stamp = spec.generator + " premises " + std::to_string(names.premises.size()) + " seed " +
                              std::to_string(setOptions.seed) + " names " +
                              std::to_string(std::hash<std::string>{}(made)) + "\n" +
                              kt::test::FrxCountryDataKeys() + kt::test::FrxBatchKeys();
    if (!kt::bench::PrepareCachedInstallation(
            spec, stamp, [&](const std::string &into) { kt::test::WriteEngineFrxRealInstallation(into, names); },
            &dir, &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    const FrxRealQualitySet set(names, options.records, options.seed);
    if (!set.InventedWordsSafe()) {
        std::fprintf(stderr, "batch_quality_bench: the FRX set's words leave too few syllables for invented words\n");
        return 1;
    }
    return QualityRunInstalled(dir, kt::test::kInstallationBatchSection, set.Classes(), options, [&] {
        std::printf("\nFRX realistic set: %zu communes, %zu commune postcodes, %zu streets and lieux-dits, "
                    "%zu premises; "
                    "%u inputs per class, seed %u\n",
                    names.communes.size(), names.areas.size(), names.streets.size(), names.premises.size(),
                    options.records, options.seed);
    });
}

// The realistic SGP set: its names made from the Singapore lists, its
// installation written into batch_quality_sgp_real/ below the cache root
// unless the stamp there matches (the generator, a digest of the names, the
// country data and batch keys), and every class of SgpRealQualitySet
// cleaned through a host of it.
int QualityRunSgpReal(const QualityOptions &options) {
    kt::test::EngineSgpRealOptions setOptions;
    const uint32_t premises = kt::bench::BenchEnvNumber("KT_QUALITY_SGP_PREMISES", 0);
    if (premises != 0) setOptions.premises = premises;
    kt::test::EngineSgpRealNames names;
    std::string dir, error;
    if (!kt::test::MakeEngineSgpRealNames(setOptions, kt::test::PlaceTablesDir() + "/sgp_places", names, error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    std::string made;
    for (const auto &street : names.streets) made += street.name + "|" + street.sector + "\n";
    for (const auto &premise : names.premises)
        made += std::to_string(premise.street) + premise.number + "|" + premise.building + premise.postcode + ",";
    kt::bench::BulkInstallationSpec spec;
    spec.program = "batch_quality_bench";
    spec.generator = "batch_quality_bench 2 / engine_sgp_real_set 1";
    spec.cacheName = "batch_quality_sgp_real";
    spec.streetsAsked = premises;
    const std::string stamp = spec.generator + " premises " + std::to_string(names.premises.size()) + " names " +
                              std::to_string(std::hash<std::string>{}(made)) + "\n" +
                              kt::test::SgpRealCountryKeys() + kt::test::SgpRealBatchKeys();
    if (!kt::bench::PrepareCachedInstallation(
            spec, stamp, [&](const std::string &into) { kt::test::WriteEngineSgpRealInstallation(into, names); },
            &dir, &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    const SgpRealQualitySet set(names, options.records, options.seed);
    if (!set.InventedWordsSafe()) {
        std::fprintf(stderr, "batch_quality_bench: the SGP set's words leave too few syllables for invented words\n");
        return 1;
    }
    return QualityRunInstalled(dir, kt::test::kInstallationBatchSection, set.Classes(), options, [&] {
        std::printf("\nSGP realistic set: %zu streets, %zu buildings (%zu named, %zu lettered blocks); "
                    "%u inputs per class, seed %u\n",
                    names.streets.size(), names.premises.size(), set.Named(), set.Lettered(), options.records,
                    options.seed);
    });
}

// The realistic DEU set: its names made from the German lists, written
// into batch_quality_deu_real/ unless the stamp there matches, and every
// class of DeuRealQualitySet cleaned through a host of it.
int QualityRunDeuReal(const QualityOptions &options) {
    kt::test::EngineDeuRealOptions setOptions;
    const uint32_t premises = kt::bench::BenchEnvNumber("KT_QUALITY_DEU_PREMISES", 0);
    if (premises != 0) setOptions.premises = premises;
    kt::test::EngineDeuRealNames names;
    std::string dir, error;
    if (!kt::test::MakeEngineDeuRealNames(setOptions, kt::test::PlaceTablesDir() + "/deu_places", names, error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    std::string made;
    for (const auto &street : names.streets)
        made += street.name + "|" + std::to_string(street.town) + "|" + std::to_string(street.ortsteil) +
                street.postcode + "\n";
    for (const auto &premise : names.premises) made += std::to_string(premise.street) + premise.number + ",";
    kt::bench::BulkInstallationSpec spec;
    spec.program = "batch_quality_bench";
    spec.generator = "batch_quality_bench 2 / engine_deu_real_set 1";
    spec.cacheName = "batch_quality_deu_real";
    spec.streetsAsked = premises;
    const std::string stamp = spec.generator + " premises " + std::to_string(names.premises.size()) + " names " +
                              std::to_string(std::hash<std::string>{}(made)) + "\n" +
                              kt::test::DeuRealCountryKeys() + kt::test::DeuRealBatchKeys();
    if (!kt::bench::PrepareCachedInstallation(
            spec, stamp, [&](const std::string &into) { kt::test::WriteEngineDeuRealInstallation(into, names); },
            &dir, &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    const DeuRealQualitySet set(names, options.records, options.seed);
    if (!set.InventedWordsSafe()) {
        std::fprintf(stderr, "batch_quality_bench: the DEU set's words leave too few syllables for invented words\n");
        return 1;
    }
    return QualityRunInstalled(dir, kt::test::kInstallationBatchSection, set.Classes(), options, [&] {
        std::printf("\nDEU realistic set: %zu towns, %zu streets, %zu premises (%zu lettered numbers); "
                    "%u inputs per class, seed %u\n",
                    names.towns.size(), names.streets.size(), names.premises.size(), set.Lettered(),
                    options.records, options.seed);
    });
}

// Writes a small set's installation into its directory below the cache
// root (anew on every run: it takes a moment), then cleans every class of
// the set through a host of that installation.
int QualityRunSmall(const QualityOptions &options, const std::string &name, const std::string &title,
                    const std::function<void(const std::string &)> &writer, const SmallQualitySet &set) {
    std::string root, error;
    if (!kt::bench::BenchCacheRoot(&root, &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    const std::string dir = root + "/batch_quality_" + name;
    mkdir(dir.c_str(), 0777);
    if (!kt::bench::BenchWriteWithLibrary([&] { writer(dir); }, &error) ||
        !kt::bench::BenchCopyLanguageFile(dir, &error)) {
        std::fprintf(stderr, "batch_quality_bench: %s\n", error.c_str());
        return 1;
    }
    if (!set.InventedWordsSafe()) {
        std::fprintf(stderr, "batch_quality_bench: the %s set's words leave too few syllables for invented words\n",
                     name.c_str());
        return 1;
    }
    return QualityRunInstalled(dir, kt::test::kInstallationBatchSection, set.Classes(), options, [&] {
        std::printf("\n%s: %zu addresses; every class runs over each address (once, or %u drawn inputs each where "
                    "the class draws them): n is small, a guide to faults rather than a rate\n",
                    title.c_str(), set.Size(), kQualitySmallDraws);
    });
}

// Whether the comma-separated list names the set (any case).
bool QualitySetChosen(const std::string &list, const std::string &name) {
    std::istringstream names(QualityUpper(list));
    for (std::string item; std::getline(names, item, ',');)
        if (QualityTrim(item) == name) return true;
    return false;
}

}  // namespace

int main() {
    const QualityOptions options;
    const char *chosen = std::getenv("KT_QUALITY_SETS");
    const std::string sets = chosen != nullptr && chosen[0] != '\0' ? chosen : "GBR,GBRREAL,AUSREAL,AUS,FRX,FRXREAL,SGPREAL,DEUREAL";
    int status = 0;
    if (QualitySetChosen(sets, "GBR")) status |= QualityRunGbr(options);
    if (QualitySetChosen(sets, "GBRREAL")) status |= QualityRunGbrReal(options);
    if (QualitySetChosen(sets, "AUSREAL")) status |= QualityRunAusReal(options);
    if (QualitySetChosen(sets, "AUS"))
        status |= QualityRunSmall(
            options, "aus", "AUS set (engine_aus_set.h)",
            [](const std::string &dir) { kt::test::WriteAusInstallation({dir}); },
            SmallQualitySet(kt::test::AusInstalledAddresses(), false));
    if (QualitySetChosen(sets, "FRXREAL")) status |= QualityRunFrxReal(options);
    if (QualitySetChosen(sets, "FRX"))
        status |= QualityRunSmall(
            options, "frx", "FRX set (engine_frx_set.h, the French street set)",
            [](const std::string &dir) { kt::test::WriteFrxInstallation({dir}); },
            SmallQualitySet(kt::test::FrxInstalledAddresses(), true));
    if (QualitySetChosen(sets, "SGPREAL")) status |= QualityRunSgpReal(options);
    if (QualitySetChosen(sets, "DEUREAL")) status |= QualityRunDeuReal(options);
    return status;
}

