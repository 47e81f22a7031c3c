// The realistic AUS set of engine_aus_real_set.h: its names, its tree and
// indexes, and the installation around them.
#include "support/datasets/engine_aus_real_set.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>

#include "kt_lld.h"
#include "support/datasets/aus_installation.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/gbr_set_order.h"
#include "support/datasets/sieve_dataset.h"

namespace kt::test {
namespace {

// Turns a list of places and streets into a repeatable set of addresses, then writes that set to
// disk as a complete installation. MakeEngineAusRealNames draws the streets, premises and PO boxes
// from one seeded generator, and its result is plain data linked by indexes into its own vectors.
// Address, Installed and InstalledPoBox read the expected answers back from that data without
// touching the files. WriteEngineAusRealInstallation passes the same data to WriteAusReal, which
// writes the tree first, because both indexes are built from node positions. The order of the
// vectors matters throughout: the writer walks premises street by street and streets locality by
// locality.
constexpr const char *kAusRealBase = "aus";
constexpr const char *kAusRealDataId = "AUS";
constexpr const char *kAusRealDate = "01/02/2024";
constexpr const char *kAusRealCopyright = "Sample data; no real addresses";

// A draw in [low, high] (std::mt19937 is the same everywhere; the standard
// distributions are not).
uint32_t Between(std::mt19937 &random, uint32_t low, uint32_t high) {
    // The remainder keeps the draw in range: for 2 to 8 it is random() % 7, from 0 to 6, plus 2.
    // When high does not exceed low no number is drawn at all, so equal bounds also shift every
    // later draw.
    return high <= low ? low : low + static_cast<uint32_t>(random() % (high - low + 1));
}

// The full text is what the street table and the fuzzy index use; a street without a type gets no
// trailing blank.
std::string StreetText(const EngineAusRealStreet &street) {
    return street.type.empty() ? street.name : street.name + " " + street.type;
}

// The street's tag: the name and the type as two sub-items of one text.
std::string StreetTagText(const EngineAusRealStreet &street) {
    return street.type.empty() ? street.name : street.name + '\x11' + street.type;
}

// Without a blank, find gives npos and substr returns the whole text.
std::string FirstWord(const std::string &text) { return text.substr(0, text.find(' ')); }

// The state's full name (its place's second form).
std::string StateName(const std::string &code) {
    static const std::map<std::string, std::string> names = {
        {"NSW", "NEW SOUTH WALES"}, {"VIC", "VICTORIA"},          {"QLD", "QUEENSLAND"},
        {"SA", "SOUTH AUSTRALIA"},  {"WA", "WESTERN AUSTRALIA"},  {"TAS", "TASMANIA"},
        {"ACT", "AUSTRALIAN CAPITAL TERRITORY"}, {"NT", "NORTHERN TERRITORY"}};
    // A code outside the table stands for itself.
    const auto found = names.find(code);
    return found == names.end() ? code : found->second;
}

bool IsLot(const EngineAusRealNames &names, size_t premise) {
    return names.streets[names.premises.at(premise).street].lots;
}

// Positions stored in the drill-down index pass through here to become 32 bits wide; the fuzzy
// index entries take Position() as it is.
uint32_t Pos32(uint64_t position) { return GbrIndexPosition(position, "EngineAusReal"); }

}  // namespace

const InstallationLayout &AusRealLayout() {
    // The codes must agree with those Installed and InstalledPoBox put in their elements. P11 and
    // P13 can share a line because an address fills just one of them.
    static const InstallationLayout layout = {{"P41", "P42"}, {"P11", "P13", "S11"}, {"B11"}, {"L21", "L11"}, {"C11"}};
    return layout;
}

std::string AusRealCountryKeys() {
    // The AUS keys judge the locality as the small set holds it (L11); here
    // the locality is the place below its state (L21).
    // Its tolerant stage corrects up to two letters of a word.
    std::string keys = AusCountryDataKeys("DEF:2");
    // An L11 stays as it is when DefaultItemOrder stands before it on the same line; every other
    // one becomes L21. The test looks back for the nearest DefaultItemOrder and checks whether a
    // line end lies between the two. Both codes have three characters, so the search can go on at
    // at + 3 after a replacement or a skip.
    for (size_t at = keys.find("L11"); at != std::string::npos; at = keys.find("L11", at + 3))
        if (keys.rfind("DefaultItemOrder", at) == std::string::npos || keys.find('\n', keys.rfind("DefaultItemOrder", at)) < at)
            keys.replace(at, 3, "L21");
    // The name is the same text InstalledPoBox writes before the box number.
    return keys + "POBoxName=PO BOX\n";
}

EngineAusRealAddress EngineAusRealNames::Address(size_t index) const {
    // Only the premise index is checked, and at() throws std::out_of_range; the street and
    // locality indexes are relied on to be as MakeEngineAusRealNames set them.
    const EngineAusRealPremise &premise = premises.at(index);
    const EngineAusRealStreet &street = streets[premise.street];
    const AusLocality &locality = localities[street.locality];
    EngineAusRealAddress a;
    // For a premise without units both unit fields stay empty.
    if (premise.unitKind != 0) {
        a.unitKind = premise.unitKind == 1 ? "UNIT" : "FLAT";
        a.unit = std::to_string(premise.unit);
    }
    a.premise = (street.lots ? "LOT " : "") + std::to_string(premise.number);
    a.street = StreetText(street);
    a.streetName = street.name;
    a.streetType = street.type;
    a.locality = locality.name;
    a.state = locality.state;
    a.postcode = locality.postcode;
    return a;
}

InstalledAddress EngineAusRealNames::Installed(size_t index) const {
    const EngineAusRealAddress a = Address(index);
    InstalledAddress installed;
    installed.premise = a.premise;
    installed.street = a.street;
    // Taken from the name without its type, as WriteAusReal does for its street word keys, so this
    // word can be looked up there.
    installed.streetWord = FirstWord(a.streetName);
    installed.place = a.locality;
    installed.postcode = a.postcode;
    const bool lot = IsLot(*this, index);
    // P41 and P42 are entered even when empty; a lot puts its whole text, such as "LOT 12", under
    // P13 instead of P11.
    installed.elements = {{"P41", a.unitKind},  {"P42", a.unit},   {lot ? "P13" : "P11", a.premise},
                          {"S11", a.street},    {"L21", a.locality}, {"L11", a.state}, {"C11", a.postcode}};
    return installed;
}

InstalledAddress EngineAusRealNames::InstalledPoBox(size_t index) const {
    const EngineAusRealPoBox &box = poBoxes.at(index);
    const AusLocality &locality = localities[box.locality];
    InstalledAddress installed;
    // The box text takes the premise's place, and street and streetWord are left unset.
    installed.premise = "PO BOX " + std::to_string(box.number);
    installed.place = locality.name;
    installed.postcode = locality.postcode;
    installed.elements = {{"B11", installed.premise},
                          {"L21", locality.name},
                          {"L11", locality.state},
                          {"C11", locality.postcode}};
    return installed;
}

EngineAusRealNames MakeEngineAusRealNames(const EngineAusRealOptions &options, const AusPlaceList &list) {
    if (list.localities.empty() || list.streets.size() < 8)
        throw std::invalid_argument("EngineAusReal: the list has too few localities or streets");
    // The upper bound also keeps the 16-bit premise counter further down well within its range.
    if (options.minStreetPremises < 1 || options.maxStreetPremises > 99 ||
        options.minStreetPremises > options.maxStreetPremises)
        throw std::invalid_argument("EngineAusReal: street premises must lie between 1 and 99");
    EngineAusRealNames names;
    names.options = options;
    const size_t taken =
        options.localities == 0 ? list.localities.size() : std::min<size_t>(options.localities, list.localities.size());
    // The first entries are taken in list order, before sorting, so a limited set depends on how
    // the list is arranged.
    names.localities.assign(list.localities.begin(), list.localities.begin() + static_cast<std::ptrdiff_t>(taken));
    // Postcodes of four digits sort as text just as they do as numbers ("0800" before "2000"). The
    // sort brings localities of one postcode together, which WriteAusReal needs to share a
    // postcode node, and being stable it keeps their list order, so the result is repeatable.
    std::stable_sort(names.localities.begin(), names.localities.end(),
                     [](const AusLocality &a, const AusLocality &b) { return a.postcode < b.postcode; });

    // Every draw comes from this one generator in a fixed order. Adding, dropping or moving a draw
    // changes all later names for the same seed, and then a set written earlier no longer matches
    // the names made again for it.
    std::mt19937 random(options.seed);
    // Street names by weight: a name of weight w is drawn w times as often.
    std::vector<uint32_t> byWeight;
    // Each street index is repeated weight times: weights 1 and 3 give {0, 1, 1, 1}, so the second
    // name comes up three times in four. Weights must be at least 1, since a name that cannot be
    // drawn would still count as free in the loop below.
    for (uint32_t s = 0; s < list.streets.size(); ++s) byWeight.insert(byWeight.end(), list.streets[s].weight, s);
    // Streets are dealt to the localities one round at a time until the
    // premises are enough; each locality's names are distinct.
    std::vector<std::set<uint32_t>> used(names.localities.size());
    // Streets are dealt across the localities in turn but must end up grouped by locality, so they
    // are collected here first and joined afterwards.
    std::vector<std::vector<EngineAusRealStreet>> streetsOf(names.localities.size());
    std::vector<std::vector<uint32_t>> premiseCounts(names.localities.size());
    uint64_t addresses = 0;
    // The count is of premise numbers, not units, so buildings of units push the final number of
    // addresses higher. For 100 wanted, streets of 40, 35 and 30 stop the dealing at 105, possibly
    // in the middle of a round.
    while (addresses < options.premises) {
        bool added = false;
        for (uint32_t l = 0; l < names.localities.size() && addresses < options.premises; ++l) {
            // A locality that already has every name must be passed over, or the redraw below
            // would never find an unused one.
            if (used[l].size() >= list.streets.size()) continue;
            uint32_t pick = byWeight[random() % byWeight.size()];
            while (used[l].count(pick) != 0) pick = byWeight[random() % byWeight.size()];
            used[l].insert(pick);
            EngineAusRealStreet street{list.streets[pick].name, list.streets[pick].type, l, false};
            // With lotStreetEvery at 0 the condition stops early and uses no draw.
            street.lots = options.lotStreetEvery != 0 && random() % options.lotStreetEvery == 0;
            const uint32_t count = Between(random, options.minStreetPremises, options.maxStreetPremises);
            streetsOf[l].push_back(street);
            premiseCounts[l].push_back(count);
            addresses += count;
            added = true;
        }
        // Every locality holds every street name, so the set ends with fewer premises than wanted.
        if (!added) break;
    }
    // Runs on across streets and localities and is never reset, so two buildings with the same
    // street number still differ.
    uint32_t building = 0;
    for (uint32_t l = 0; l < names.localities.size(); ++l) {
        for (size_t s = 0; s < streetsOf[l].size(); ++s) {
            // The street's index in the joined vector, which its premises refer to.
            const uint32_t street = static_cast<uint32_t>(names.streets.size());
            names.streets.push_back(streetsOf[l][s]);
            for (uint16_t number = 1; number <= premiseCounts[l][s]; ++number) {
                ++building;
                // Streets of lots never get units, and no draw is made for them.
                const bool units = !streetsOf[l][s].lots && options.unitBuildingEvery != 0 &&
                                   random() % options.unitBuildingEvery == 0;
                if (!units) {
                    names.premises.push_back({street, number, 0, 0, building});
                    continue;
                }
                // One building in four, on average, has flats; the others have units.
                const uint8_t kind = random() % 4 == 0 ? 2 : 1;
                const uint32_t count = Between(random, 2, 8);
                // Only the units are entered, not the building: number 7 with three units gives
                // three premises numbered 7, units 1 to 3, with one building value.
                for (uint16_t unit = 1; unit <= count; ++unit) names.premises.push_back({street, number, kind, unit, building});
            }
        }
        if (options.poBoxEvery != 0 && l % options.poBoxEvery == 0) {
            // The set makes the four numbers distinct and also puts them in ascending order.
            std::set<uint32_t> numbers;
            while (numbers.size() < 4) numbers.insert(Between(random, 1, 1999));
            for (uint32_t number : numbers) names.poBoxes.push_back({l, number});
        }
    }
    return names;
}

namespace {

void WriteAusReal(SieveDataSet &set, const EngineAusRealNames &names, std::vector<GbrIndexEntry> &words) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    // The last object written below each street, locality and postcode: its
    // subtree's end.
    std::vector<TreeWriter::Node> streets, localities, postcodes, streetLast, localityLast, postcodeLast;
    // Maps a locality to its node in postcodes. The values never fall as the locality index rises.
    std::vector<uint32_t> postcodeOf(names.localities.size());
    std::map<std::string, TreeWriter::Node> states, stateLast;
    // One place per state, made when its code first appears and found again by code for each of
    // its postcodes.
    for (const AusLocality &locality : names.localities)
        if (states.count(locality.state) == 0)
            states.emplace(locality.state,
                           tree.Root().Child(KT_OBJ_PLACE).Tag(0, {locality.state}).Tag(1, {StateName(locality.state)}));
    for (uint32_t l = 0; l < names.localities.size(); ++l) {
        const AusLocality &locality = names.localities[l];
        // A new postcode node starts when the postcode or the state differs from the locality
        // before, so a postcode reaching into two states has a node below each. The empty test
        // must come first, since locality 0 has none before it.
        if (postcodes.empty() || names.localities[l - 1].postcode != locality.postcode ||
            names.localities[l - 1].state != locality.state) {
            postcodes.push_back(states.at(locality.state).Child(KT_OBJ_POSTCODE).Tag(0, {locality.postcode}));
            postcodeLast.push_back(postcodes.back());
        }
        postcodeOf[l] = static_cast<uint32_t>(postcodes.size() - 1);
        localities.push_back(postcodes.back().Child(KT_OBJ_PLACE).Tag(0, {locality.name}));
        // Starts as the locality itself, so one without streets or boxes still has an end.
        localityLast.push_back(localities.back());
    }
    // Moves through all premises once over the whole street loop. This relies on premises being in
    // street order; one out of place would stop the walk there.
    size_t p = 0;
    for (uint32_t s = 0; s < names.streets.size(); ++s) {
        const EngineAusRealStreet &street = names.streets[s];
        streets.push_back(localities[street.locality].Child(KT_OBJ_STREET).Tag(0, {StreetTagText(street)}));
        TreeWriter::Node last = streets.back();
        std::optional<TreeWriter::Node> holder, unitParent;
        for (; p < names.premises.size() && names.premises[p].street == s; ++p) {
            const EngineAusRealPremise &premise = names.premises[p];
            // A new building starts a new premise node, while further units reuse the one they
            // have. The holder test comes first, so the street's first premise is never compared
            // with the one before it.
            if (!holder || names.premises[p - 1].building != premise.building) {
                const std::string number = std::to_string(premise.number);
                // The lot text goes to tag 2 and a plain number to tag 0, which keeps the
                // allotment apart from the street number.
                holder = street.lots ? streets.back().Child(KT_OBJ_PREMISE).Tag(2, {"LOT " + number})
                                     : streets.back().Child(KT_OBJ_PREMISE).Tag(0, {number});
                last = *holder;
                // Without this the next building's units would hang below the previous building.
                unitParent.reset();
            }
            // A unit stands at the premise's fourth level (its kind and
            // number); the building-name and floor levels between are empty.
            if (premise.unitKind != 0) {
                // The two empty levels are made once per building, at its first unit, and shared
                // by the rest.
                if (!unitParent) unitParent = holder->Child(KT_OBJ_PREMISE).EmptyTag(0).Child(KT_OBJ_PREMISE).EmptyTag(0);
                last = unitParent->Child(KT_OBJ_PREMISE)
                           .Tag(0, {premise.unitKind == 1 ? "UNIT" : "FLAT"})
                           .Tag(1, {std::to_string(premise.unit)});
            }
        }
        streetLast.push_back(last);
        localityLast[street.locality] = last;
        postcodeLast[postcodeOf[street.locality]] = last;
        stateLast.insert_or_assign(names.localities[street.locality].state, last);
    }
    std::vector<TreeWriter::Node> boxes;
    for (const EngineAusRealPoBox &box : names.poBoxes) {
        boxes.push_back(localities[box.locality].Child(KT_OBJ_POBOX).PoBox(0, std::to_string(box.number)));
        // Boxes are added after all streets, so a locality's last box replaces its last street
        // object as the end.
        localityLast[box.locality] = boxes.back();
        postcodeLast[postcodeOf[box.locality]] = boxes.back();
        stateLast.insert_or_assign(names.localities[box.locality].state, boxes.back());
    }
    // Node positions are known only after this, so everything that stores one comes below.
    set.WriteTree(tree);

    // The position just past a node.
    auto end = [](const TreeWriter::Node &node) { return node.Position() + node.Size(); };
    // The drill-down index: the street table in key order, a street step
    // table per locality and per postcode.
    SieveIndexWriter index;
    // A copy with the same indexes whose names hold name and type together. The original stays as
    // it is because the word keys need the bare name.
    std::vector<EngineAusRealStreet> named(names.streets);
    for (EngineAusRealStreet &street : named) street.name = StreetText(street);
    const std::vector<uint32_t> order = GbrStreetTableOrder(named);
    std::vector<uint32_t> entryOf(names.streets.size());
    // Entries are added in table order but looked up by street: with order {2, 0, 1}, street 2
    // gets the first entry.
    for (uint32_t s : order) entryOf[s] = index.AddEntry(kSieveStreet, {named[s].name, Pos32(streets[s].Position())});
    std::vector<std::vector<uint32_t>> localityEntries(names.localities.size()), postcodeEntries(postcodes.size());
    std::map<std::string, std::vector<SieveObjectRefSpec>> wordRefs;
    for (uint32_t s = 0; s < names.streets.size(); ++s) {
        const uint32_t l = names.streets[s].locality;
        localityEntries[l].push_back(entryOf[s]);
        postcodeEntries[postcodeOf[l]].push_back(entryOf[s]);
        // Streets with the same first word gather under one key, with one reference each.
        wordRefs[FirstWord(names.streets[s].name)].push_back({Pos32(streets[s].Position())});
    }
    // Entries arrive in street order, which is not table order, so they are sorted before use. A
    // locality or postcode without streets gets kSieveNone instead of an empty table.
    auto bitmap = [&](std::vector<uint32_t> entries) {
        if (entries.empty()) return kSieveNone;
        std::sort(entries.begin(), entries.end());
        return index.AddBitmap(kSieveStreet, {std::move(entries), 1, {}, std::nullopt, std::nullopt});
    };
    // Different objects can share a text: a locality name found in four states has four links
    // under one key, and a street word equal to it adds another.
    std::map<std::string, std::vector<SieveLinkSpec>> links;  // one key per text, a link per object
    // A locality's link names the place and its PO boxes, which no street
    // step table holds.
    std::vector<std::vector<SieveObjectRefSpec>> localityRefs(names.localities.size());
    for (uint32_t l = 0; l < names.localities.size(); ++l) localityRefs[l].push_back({Pos32(localities[l].Position())});
    for (size_t b = 0; b < names.poBoxes.size(); ++b)
        localityRefs[names.poBoxes[b].locality].push_back({Pos32(boxes[b].Position())});
    for (uint32_t l = 0; l < names.localities.size(); ++l)
        links[names.localities[l].name].push_back(
            {bitmap(localityEntries[l]), kSieveNone, kSieveNone, std::move(localityRefs[l])});
    for (const auto &[code, state] : states) {
        // The code and the full name both lead to the same state node, without a street step
        // table.
        links[code].push_back({kSieveNone, kSieveNone, kSieveNone, {{Pos32(state.Position())}}});
        links[StateName(code)].push_back({kSieveNone, kSieveNone, kSieveNone, {{Pos32(state.Position())}}});
    }
    for (auto &[word, refs] : wordRefs) links[word].push_back({kSieveNone, kSieveNone, kSieveNone, std::move(refs)});
    for (uint32_t c = 0; c < postcodes.size(); ++c) {
        // Finds the first locality of postcode c to read its text. There always is one, as a
        // postcode node is made only for a locality.
        const std::string text = names.localities[std::find(postcodeOf.begin(), postcodeOf.end(), c) - postcodeOf.begin()].postcode;
        links[text].push_back({bitmap(postcodeEntries[c]), kSieveNone, kSieveNone, {{Pos32(postcodes[c].Position())}}});
    }
    std::vector<SieveKeySpec> keys;
    // The map hands the keys over in ascending text order, each text once.
    for (auto &[text, textLinks] : links) keys.push_back({text, std::move(textLinks)});
    index.AddKeys(std::move(keys), 64);
    // Comes last for this set because the index must be complete by now.
    set.WriteDictionary(dict, &index);

    // The fuzzy dictionary index: streets, localities, postcodes.
    for (uint32_t s = 0; s < names.streets.size(); ++s)
        words.push_back({named[s].name, KT_OBJ_STREET, 0, {{streets[s].Position(), end(streetLast[s])}}});
    for (const auto &[code, state] : states) {
        const TreeWriter::Node &last = stateLast.at(code);
        // States and localities are both KT_OBJ_PLACE; the third value, 0 here and 1 for
        // localities, tells them apart.
        words.push_back({code, KT_OBJ_PLACE, 0, {{state.Position(), end(last)}}});
        words.push_back({StateName(code), KT_OBJ_PLACE, 0, {{state.Position(), end(last)}}});
    }
    for (uint32_t l = 0; l < names.localities.size(); ++l)
        words.push_back({names.localities[l].name, KT_OBJ_PLACE, 1, {{localities[l].Position(), end(localityLast[l])}}});
    for (uint32_t c = 0; c < postcodes.size(); ++c) {
        const uint32_t l = static_cast<uint32_t>(std::find(postcodeOf.begin(), postcodeOf.end(), c) - postcodeOf.begin());
        words.push_back({names.localities[l].postcode, KT_OBJ_POSTCODE, 0, {{postcodes[c].Position(), end(postcodeLast[c])}}});
    }
}

}  // namespace

void WriteEngineAusRealInstallation(const std::string &dir, const EngineAusRealNames &names) {
    SieveDataSet set(dir, kAusRealBase);
    std::vector<GbrIndexEntry> words;
    // Fills words with tree positions, so it must run before WriteTreeIndexFiles uses them.
    WriteAusReal(set, names, words);
    InstallationFiles files;
    files.dir = dir;
    files.base = kAusRealBase;
    files.dataId = kAusRealDataId;
    files.date = kAusRealDate;
    files.copyright = kAusRealCopyright;
    files.countryName = "Australia (sample)";
    files.countryKeys = AusRealCountryKeys();
    files.tokeniserCountry = kAusRealDataId;
    // Built from the same layout that callers get, so batch output and expected elements use the
    // same codes.
    files.batchKeys = AusBatchKeys(AusRealLayout());
    WriteInstallationDataSetBlocks(files);
    WriteTreeIndexFiles(dir, kAusRealBase, kAusRealDataId, kAusRealDate, kAusRealCopyright, words, {"NNNN"});
    WriteInstallationConfiguration(files);
}

}  // namespace kt::test
