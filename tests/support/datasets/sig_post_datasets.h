// The small data sets on which the drill-down glue's post-processing is
// tested, both by direct calls and through the glue as a client reaches it.
// Each writer fills a SieveDataSet (tree, dictionary with its drill-down
// index, additional sets) and returns the positions of the records the
// tests name. No GoogleTest here.
#pragma once

#include <cstdint>
#include <vector>

#include "support/datasets/sieve_dataset.h"

namespace kt::test {

// The post town, for search results:
// root
//   place SPRINGFIELD
//     postcode 12345
//       postcode 6789
//       range 0100 .. 0199 (postcode)
//       range 0150 .. 0159 (postcode)
//     street MAIN / HIGH       (two forms)
//     street KINGS . WAY       (two parts)
//     street ORCHARD
//       postcode 23880
//     postcode 99999 / WEST    (two forms)
// Keys: 12345 {zip}, 23880 {orchard's postcode}, ELM {main, kings},
// ELM. {main, kings, orchard}, HIGH {main}, WAY {kings}, WEST {99999}.
struct PostTown {
    uint64_t place = 0, zip = 0, plus = 0, wide = 0, narrow = 0;
    uint64_t main = 0, kings = 0, orchard = 0, orchardZip = 0, westEnd = 0;
};

PostTown WritePostTown(SieveDataSet &set);

// The office, for steps:
//   root
//     place TOWN: streets A ST (nothing below), C ST (a person below, from
//       set staff), three keyless streets, B ST (premise 1 below);
//       organisations ACME (organisation SALES, then the person SMITH of
//       set staff, below it) and SOLO (nothing below); PO BOX 7 (nothing
//       below), PO BOX 9 (premises A and B below) and PO BOX 10 (premise C
//       below).
// Index (no PO box area: PO boxes are counted in the references and listed
// from the data store): key BEE (street bitmap {B ST}), key TOWN (streets
// {A ST, C ST and the keyless three}, organisations {ACME, SOLO}), key
// BOXES (3 PO boxes counted) and key MANY (800 PO boxes counted); all refer
// to TOWN. The additional set is kStepOfficeStaff.
struct StepOffice {
    uint64_t town = 0, aSt = 0, bSt = 0, cSt = 0, acme = 0, sales = 0, solo = 0;
    uint64_t box7 = 0, box9 = 0, box9a = 0, box9b = 0, box10 = 0, box10c = 0;
    std::vector<uint64_t> keyless;
};

inline constexpr const char *kStepOfficeStaff = "staff";
inline constexpr uint32_t kStepOfficeFewBoxes = 3;
inline constexpr uint32_t kStepOfficeManyBoxes = 800;

StepOffice WriteStepOffice(SieveDataSet &set);

}  // namespace kt::test
