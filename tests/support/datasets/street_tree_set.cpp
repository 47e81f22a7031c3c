/*
 * Turns a list of places, streets and premises into a tree, its drill-down index and the entries
 * of a fuzzy index. WriteStreetTreeSet builds the tree first, checking the input as it goes, so
 * bad input throws before anything is handed to the set. Keys and word ranges are then made from
 * the positions that exist once the tree is written. Vectors indexed by the input's own order tie
 * places, streets and premises to their nodes and index entries. WriteStreetTreeInstallation runs
 * this for a whole installation and passes the collected words on to the index files.
 */
#include "support/datasets/street_tree_set.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

#include "kt_lld.h"
#include "support/datasets/gbr_set_order.h"

namespace kt::test {

namespace {

uint32_t StreetTreePos32(uint64_t position) { return GbrIndexPosition(position, "StreetTreeSet"); }

// A name as the fuzzy dictionary index holds it: hyphens as blanks.
std::string StreetTreeIndexText(std::string name) {
    // The drill-down keys do not pass through here and keep their hyphens.
    std::replace(name.begin(), name.end(), '-', ' ');
    return name;
}

uint8_t StreetTreeDepth(const StreetTreeSet &names, uint32_t place) {
    uint8_t depth = 0;
    // A place directly below the root has depth 0, its child 1. The walk ends because
    // WriteStreetTreeSet rejects a parent that does not come earlier in the list.
    for (int32_t p = names.places[place].parent; p >= 0; p = names.places[static_cast<size_t>(p)].parent) ++depth;
    return depth;
}

}  // namespace

void WriteStreetTreeSet(SieveDataSet &set, const StreetTreeSet &names, std::vector<GbrIndexEntry> &words) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    std::vector<TreeWriter::Node> places, streets, leaves;
    for (uint32_t p = 0; p < names.places.size(); ++p) {
        const int32_t parent = names.places[p].parent;
        // The parent's node must already be in places: place 3 may name 0, 1 or 2, or a negative
        // number for the root.
        if (parent >= static_cast<int32_t>(p)) throw std::invalid_argument("StreetTreeSet: a place before its parent");
        const TreeWriter::Node above = parent < 0 ? tree.Root() : places[static_cast<size_t>(parent)];
        places.push_back(above.Child(KT_OBJ_PLACE).Tag(0, {names.places[p].name}));
    }
    std::vector<size_t> lastLeaf(names.streets.size());
    leaves.reserve(names.premises.size());
    size_t n = 0;
    for (uint32_t s = 0; s < names.streets.size(); ++s) {
        if (names.streets[s].place >= places.size()) throw std::invalid_argument("StreetTreeSet: no such place");
        streets.push_back(places[names.streets[s].place].Child(KT_OBJ_STREET).Tag(0, {names.streets[s].name}));
        const size_t first = n;
        // n runs on across the streets, so premises must be grouped in street order. Premises of
        // streets 0, 0, 1 give lastLeaf 1 and 2; with 0, 1, 0 the third is not taken and the check
        // after the loop throws.
        for (; n < names.premises.size() && names.premises[n].street == s; ++n) {
            const StreetTreePremise &premise = names.premises[n];
            TreeWriter::Node node = streets.back().Child(KT_OBJ_PREMISE);
            if (!premise.number.empty()) node.Tag(0, {premise.number});
            if (!premise.name.empty()) node.Tag(1, {premise.name});
            // Each premise gets a postcode object of its own, even for a repeated code, so
            // leaves[p] belongs to premises[p].
            leaves.push_back(node.Child(KT_OBJ_POSTCODE).Tag(0, {premise.postcode}));
        }
        // Without this check lastLeaf would name a leaf of an earlier street, or wrap below 0 for
        // the first.
        if (n == first) throw std::invalid_argument("StreetTreeSet: a street without premises");
        lastLeaf[s] = n - 1;
    }
    if (n != names.premises.size()) throw std::invalid_argument("StreetTreeSet: premises out of street order");
    set.WriteTree(tree);
    // The last leaf of a street is also the last object in its subtree, so its end is the street's
    // end.
    auto end = [](const TreeWriter::Node &last) { return last.Position() + last.Size(); };

    // The street table in key order, and the streets below each place and
    // of each postcode.
    SieveIndexWriter index;
    std::vector<uint32_t> entryOf(names.streets.size());
    // Table order can differ from input order, and the bitmaps name table entries, so entryOf
    // translates.
    for (uint32_t s : GbrStreetTableOrder(names.streets))
        entryOf[s] = index.AddEntry(kSieveStreet, {names.streets[s].name, StreetTreePos32(streets[s].Position())});
    std::vector<std::vector<uint32_t>> placeEntries(names.places.size());
    std::vector<uint64_t> placeEnd(names.places.size(), 0);
    std::map<std::string, std::vector<SieveObjectRefSpec>> keyRefs;
    for (uint32_t s = 0; s < names.streets.size(); ++s) {
        const uint64_t streetEnd = end(leaves[lastLeaf[s]]);
        // The street counts for its own place and for each place above it. Streets may name places
        // in any order, so the furthest end is kept by max.
        for (int32_t p = static_cast<int32_t>(names.streets[s].place); p >= 0;
             p = names.places[static_cast<size_t>(p)].parent) {
            placeEntries[static_cast<size_t>(p)].push_back(entryOf[s]);
            placeEnd[static_cast<size_t>(p)] = std::max(placeEnd[static_cast<size_t>(p)], streetEnd);
        }
        std::vector<std::string> texts = names.streets[s].keys;
        // The name may also be one of the keys and would then enter words twice without the
        // removal of duplicates. A name that is not a key gets a fuzzy word but no drill-down key.
        texts.push_back(names.streets[s].name);
        std::sort(texts.begin(), texts.end());
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        for (const std::string &key : names.streets[s].keys)
            keyRefs[key].push_back({StreetTreePos32(streets[s].Position())});
        for (const std::string &text : texts)
            words.push_back({StreetTreeIndexText(text), KT_OBJ_STREET, 0, {{streets[s].Position(), streetEnd}}});
    }
    std::map<std::string, std::pair<std::vector<uint32_t>, std::vector<SieveObjectRefSpec>>> postcodes;
    std::map<std::string, GbrIndexEntry> postcodeWords;
    for (size_t p = 0; p < names.premises.size(); ++p) {
        const StreetTreePremise &premise = names.premises[p];
        auto &[entries, refs] = postcodes[premise.postcode];
        // Two premises of one street with the same code add its entry twice. The bitmap lambda
        // drops the second, while refs and ranges keep one per premise.
        entries.push_back(entryOf[premise.street]);
        refs.push_back({StreetTreePos32(leaves[p].Position())});
        GbrIndexEntry &word = postcodeWords[premise.postcode];
        word.text = premise.postcode;
        word.object = KT_OBJ_POSTCODE;
        word.ranges.emplace_back(leaves[p].Position(), end(leaves[p]));
    }
    auto bitmap = [&](std::vector<uint32_t> entries) {
        std::sort(entries.begin(), entries.end());
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
        return index.AddBitmap(kSieveStreet, {std::move(entries), 1, {}, std::nullopt, std::nullopt});
    };
    std::map<std::string, std::vector<SieveLinkSpec>> links;  // one key per text, a link per object
    for (uint32_t p = 0; p < names.places.size(); ++p) {
        // A place with no street below it stays in the tree but gets no key and no word, as it has
        // neither entries nor an end.
        if (placeEntries[p].empty()) continue;
        links[names.places[p].name].push_back(
            {bitmap(placeEntries[p]), kSieveNone, kSieveNone, {{StreetTreePos32(places[p].Position())}}});
        words.push_back({StreetTreeIndexText(names.places[p].name), KT_OBJ_PLACE, StreetTreeDepth(names, p), {{places[p].Position(), placeEnd[p]}}});
    }
    for (auto &[key, refs] : keyRefs) links[key].push_back({kSieveNone, kSieveNone, kSieveNone, std::move(refs)});
    for (auto &[code, found] : postcodes)
        links[code].push_back({bitmap(found.first), kSieveNone, kSieveNone, std::move(found.second)});
    std::vector<SieveKeySpec> keys;
    for (auto &[text, textLinks] : links) keys.push_back({text, std::move(textLinks)});
    index.AddKeys(std::move(keys), 64);
    set.WriteDictionary(dict, &index);
    for (auto &[code, word] : postcodeWords) words.push_back(std::move(word));
}

void WriteStreetTreeInstallation(const InstallationFiles &files, const StreetTreeSet &names,
                                 const std::vector<std::string> &postcodeTemplates) {
    SieveDataSet set(files.dir, files.base);
    std::vector<GbrIndexEntry> words;
    // Fills words, which WriteTreeIndexFiles needs below, so it must come first.
    WriteStreetTreeSet(set, names, words);
    WriteInstallationDataSetBlocks(files);
    WriteTreeIndexFiles(files.dir, files.base, files.dataId, files.date, files.copyright, words, postcodeTemplates);
    WriteInstallationConfiguration(files);
}

}  // namespace kt::test
