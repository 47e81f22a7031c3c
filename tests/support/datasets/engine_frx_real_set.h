// A realistic FRX data set: real communes with their departements and
// postcodes (a FrxPlaceList), street names repeated across communes with
// their weight, lieux-dits, premise numbers with BIS, TER and QUATER, and a
// CEDEX form of every commune that has several postcodes. Written as the
// French street set of engine_frx_set.h (WriteEngineFrxRoadSet) lays a
// commune out, over a whole FRX installation (frx_installation.h):
//   root
//     postcode <NNNNN>                      C11, in ascending order
//       place <DEPARTEMENT>                 L11
//         place <COMMUNE> / <COMMUNE CEDEX> L21 (tag 0) and its CEDEX form
//                                           (tag 2), one object per commune
//                                           and postcode
//           street <NAME>                   S11: a street, or a lieu-dit
//                                           (no descriptor)
//             premise <NUMBER> [BIS|TER|QUATER]  P11 (tag 0), P12 (tag 1)
// Index keys of the drill-down index: every postcode {its object}, every
// commune name and CEDEX form {its objects}, every street's key word {its
// streets}. The
// fuzzy dictionary index (<base>.mvx): every street's whole name and its
// key word, each with the subtrees of its streets (and the leading words of
// an entry of several), as the French street search looks a street up by
// the whole text of its component, descriptor included;
// the place index (<base>.mvb): every commune name and CEDEX form with the
// subtrees of its objects. A street's key word is its name without its leading descriptor
// and the prepositions after it (RUE DE LA GARE: GARE; RUE VICTOR HUGO:
// VICTOR HUGO); a lieu-dit's key is its whole name, hyphens as blanks.
//
// The names and every address are made by MakeEngineFrxRealNames alone,
// deterministic for the options and the list. No GoogleTest here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/datasets/frx_place_list.h"
#include "support/datasets/installation_files.h"

namespace kt::test {

struct EngineFrxRealOptions {
    uint32_t premises = 110000;       // addresses wanted: at least these, a few percent more
    uint32_t communes = 0;            // taken from the list in its order (0: all)
    uint32_t minStreetPremises = 2;   // premise numbers of a street, drawn between these
    uint32_t maxStreetPremises = 40;
    uint32_t seed = 111;
};

// One commune within one postcode (a commune of several postcodes has one
// area per postcode).
struct EngineFrxRealArea {
    uint32_t commune = 0;  // into the list's communes
    std::string postcode;
    bool cedex = false;  // the commune has a CEDEX form
};

struct EngineFrxRealStreet {
    std::string name;
    std::string key;  // the key word(s), see above
    uint32_t area = 0;
    bool lieuDit = false;
};

// suffix: 0 none, 1 BIS, 2 TER, 3 QUATER.
struct EngineFrxRealPremise {
    uint32_t street = 0;
    uint16_t number = 0;
    uint8_t suffix = 0;
};

struct EngineFrxRealNames {
    EngineFrxRealOptions options;
    std::vector<FrxCommune> communes;          // the list's, those taken
    std::vector<EngineFrxRealArea> areas;      // by postcode, then commune
    std::vector<EngineFrxRealStreet> streets;  // area by area
    std::vector<EngineFrxRealPremise> premises;  // street by street, in the order written

    const std::string &CommuneName(uint32_t area) const { return communes[areas[area].commune].name; }
    // The address as an installed address of the layout's elements (P11,
    // P12, S11, L21, C11); premise "12 BIS" when suffixed, streetWord the
    // last word of the key.
    InstalledAddress Installed(size_t premise) const;
};

// "BIS", "TER", "QUATER" for 1 to 3, else empty.
const char *FrxSuffixText(uint8_t suffix);

// The names and addresses for the options and list (throws
// std::invalid_argument when the list has too few communes or streets).
EngineFrxRealNames MakeEngineFrxRealNames(const EngineFrxRealOptions &options, const FrxPlaceList &list);

// Writes the names into dir (which must exist) as a whole FRX installation
// (frx_installation.h): a batch host opens dir + "/ktfarol.ini", section
// kInstallationBatchSection. Throws std::runtime_error or
// std::invalid_argument when it cannot.
void WriteEngineFrxRealInstallation(const std::string &dir, const EngineFrxRealNames &names);

}  // namespace kt::test
