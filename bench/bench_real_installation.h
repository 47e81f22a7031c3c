// The realistic GBR installation of the benchmarks (support/datasets/
// engine_gbr_real_set.h): the vendored place list read from the source
// tree, the names made from it, and the installation written once into a
// cache directory below $KT_BENCH_CACHE (or the working directory) and
// reused while the stamp there matches (the program's generator, this
// header's generator, the options, the list's contents, a digest of the
// names made, the country data and batch keys), as bench_bulk_installation.h keeps the bulk set.
// Header-only: every benchmark source is a program of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>

#include "bench_bulk_installation.h"
#include "support/datasets/engine_gbr_real_set.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/gbr_place_list.h"

namespace kt::bench {

// Bumped whenever the realistic set's writer or the installation's writers
// change what they write.
inline constexpr const char *kRealInstallationGenerator = "engine_gbr_real_set 4 / gbr_installation 4";

// Where the benchmarks that open the realistic installation (the quality and
// the road benchmark) keep it: one cache directory that both share, with
// one stamp (its programs' part the value the quality benchmark first
// wrote, so that a cache written before stays valid). premisesAsked: the
// premises asked for in the environment (0: the set's default; any other,
// a cache of its own). program names the program in messages.
inline BulkInstallationSpec RealInstallationSpec(const std::string &program, uint32_t premisesAsked) {
    BulkInstallationSpec spec;
    spec.program = program;
    spec.generator = "batch_quality_bench 2";
    spec.cacheName = "batch_quality_real";
    spec.streetsAsked = premisesAsked;
    return spec;
}

// The stamp of the installation of the names made from list.
inline std::string RealInstallationStamp(const BulkInstallationSpec &spec, const kt::test::EngineGbrRealNames &names,
                                         const kt::test::GbrPlaceList &list) {
    const kt::test::EngineGbrRealOptions &o = names.options;
    std::string listText;
    for (const auto &t : list.towns) listText += t.postTown + "|" + t.county + "|" + t.area + "\n";
    for (const auto &l : list.localities) listText += l.name + "|" + l.postTown + "|" + l.area + "\n";
    for (const auto &s : list.streets) listText += s.name + "|" + std::to_string(s.count) + "\n";
    // A digest of what the names hold, so that a change of the writer that
    // its generator version misses still writes the set again.
    std::string made;
    for (const auto &street : names.streets) made += street.name + "|" + std::to_string(street.district) + "\n";
    for (const auto &postcode : names.postcodes) made += postcode + "\n";
    for (const auto &box : names.poBoxes) made += std::to_string(box.number) + "\n";
    std::ostringstream stamp;
    stamp << spec.generator << " / " << kRealInstallationGenerator << " towns " << o.towns << " premises " << o.premises
          << " large " << o.largeTownStreets << " PO boxes " << o.poBoxEvery << " street premises "
          << o.minStreetPremises << "-" << o.maxStreetPremises << " seed " << o.seed << " list "
          << std::hash<std::string>{}(listText) << " " << listText.size() << " names " << names.premises.size() << " "
          << std::hash<std::string>{}(made) << "\n"
          << kt::test::GbrCountryDataKeys() << kt::test::GbrBatchKeys(kt::test::GbrRealLayout());
    return stamp.str();
}

// Reads the vendored list and makes the names of the options; false with
// *error set when the list cannot be read or the names cannot be made.
inline bool MakeRealNames(const kt::test::EngineGbrRealOptions &options, kt::test::GbrPlaceList *list,
                          kt::test::EngineGbrRealNames *names, std::string *error) {
    if (!kt::test::LoadGbrPlaceList(kt::test::GbrPlacesDir(), *list, *error)) return false;
    try {
        *names = kt::test::MakeEngineGbrRealNames(options, *list);
    } catch (const std::exception &failure) {
        *error = std::string("making the realistic names: ") + failure.what();
        return false;
    }
    return true;
}

// The realistic installation of the names in its cache directory
// (PrepareCachedInstallation).
inline bool PrepareRealInstallation(const BulkInstallationSpec &spec, const kt::test::EngineGbrRealNames &names,
                                    const kt::test::GbrPlaceList &list, std::string *dir, std::string *error) {
    return PrepareCachedInstallation(
        spec, RealInstallationStamp(spec, names, list),
        [&](const std::string &into) { kt::test::WriteEngineGbrRealInstallation(into, names); }, dir, error);
}

}  // namespace kt::bench
