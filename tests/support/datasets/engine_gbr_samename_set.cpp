/*
 * Turns a flat list of address rows into a place, street, premise and postcode tree, a drill-down
 * index over it and, on request, fuzzy dictionary entries. The fixed same-name rows go through the
 * same general writer that takes a caller's own rows. The tree is built and written first, because
 * index links, step table entries and word ranges all hold tree positions. Per-row vectors
 * (addresses, streets, leaves, entry numbers) share the row number as subscript, which ties the
 * passes together.
 */
#include "support/datasets/engine_gbr_samename_set.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "kt_lld.h"

namespace kt::test {

namespace {

// The set's addresses: town, district, street, premise, postcode.
const std::vector<EngineGbrRow> kSameNameRows = {
    {"BIRMINGHAM", "", "CHURCH ROAD", "14", "B13 8HJ"},
    {"BIRMINGHAM", "", "CHURCH ROAD", "14", "B23 8HJ"},
    {"BIRMINGHAM", "", "BROAD STREET", "22", "B1 2JP"},
    {"LEEDS", "", "CHAPEL LANE", "3", "LS6 3BW"},
    {"LEEDS", "", "CHAPEL LANE", "3", "LS7 3BW"},
    {"LEEDS", "", "BOAR LANE", "12", "LS1 6EN"},
    {"BRISTOL", "SHIREHAMPTON", "HIGH STREET", "7", "BS11 0DE"},
    {"BRISTOL", "WESTBURY ON TRYM", "HIGH STREET", "7", "BS9 3DY"},
};

// Without a blank, find gives npos and the whole text comes back. On a postcode this cuts out the
// outward code: "B13 8HJ" gives "B13".
std::string SameNameFirstWord(const std::string &text) { return text.substr(0, text.find(' ')); }

// Index entries and object references take 32-bit positions, so a larger one throws here instead
// of being cut short by the cast.
uint32_t SameNamePos32(uint64_t position) {
    if (position > 0x7FFFFFFFu) throw std::invalid_argument("EngineGbrSameName: tree position past 31 bits");
    return static_cast<uint32_t>(position);
}

}  // namespace

std::vector<EngineGbrSameNameAddress> WriteEngineGbrSameNameSet(SieveDataSet &set,
                                                                std::vector<GbrIndexEntry> *words) {
    return WriteEngineGbrRows(set, kSameNameRows, words);
}

// Texts in a row may be empty but not null, since each becomes a std::string or has its first
// character read. The entries are appended to words, so what the caller already holds there stays.
std::vector<EngineGbrSameNameAddress> WriteEngineGbrRows(SieveDataSet &set, const std::vector<EngineGbrRow> &rows,
                                                         std::vector<GbrIndexEntry> *words) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    // Every place (town or district) once, in the order first met; every
    // row its own street (streets of one name stay apart).
    std::map<std::string, TreeWriter::Node> places;
    std::vector<std::string> placeOrder;
    // The key is "TOWN" or "TOWN/DISTRICT", so districts of one name in two towns stay apart. The
    // slash is also how later steps tell the two levels, so a town name must not contain one.
    auto place = [&](const std::string &key, const TreeWriter::Node &parent, const std::string &name) {
        auto found = places.find(key);
        if (found != places.end()) return found->second;
        placeOrder.push_back(key);
        return places.emplace(key, parent.Child(KT_OBJ_PLACE).Tag(0, {name})).first->second;
    };
    // leaves: each row's postcode, or its premise when it has none.
    std::vector<TreeWriter::Node> streets, leaves;
    std::vector<EngineGbrSameNameAddress> out;
    for (const EngineGbrRow &row : rows) {
        const TreeWriter::Node town = place(row.town, tree.Root(), row.town);
        const std::string district = row.district;
        const TreeWriter::Node parent = district.empty() ? town : place(std::string(row.town) + "/" + district, town, district);
        // The tree tag takes the text GbrStreetTagText makes, while the index and the words below
        // use the plain street name of the row.
        streets.push_back(parent.Child(KT_OBJ_STREET).Tag(0, {GbrStreetTagText(row.street)}));
        const TreeWriter::Node premise = streets.back().Child(KT_OBJ_PREMISE).Tag(0, {row.premise});
        leaves.push_back(row.postcode[0] == '\0' ? premise : premise.Child(KT_OBJ_POSTCODE).Tag(0, {row.postcode}));
        // The street position stays 0 until the tree has been written.
        out.push_back({row.premise, row.street, district, row.town, row.postcode, 0});
    }
    set.WriteTree(tree);
    for (size_t s = 0; s < out.size(); ++s) out[s].streetPosition = streets[s].Position();

    // The places each street lies in: its town, and its district when it
    // has one.
    auto placesOf = [&](size_t s) {
        std::vector<std::string> keys{out[s].town};
        if (!out[s].district.empty()) keys.push_back(out[s].town + "/" + out[s].district);
        return keys;
    };

    SieveIndexWriter index;
    // The street table in key order.
    std::vector<size_t> order(out.size());
    for (size_t s = 0; s < order.size(); ++s) order[s] = s;
    // A stable sort keeps streets of one name in row order, so their entry numbers follow the
    // rows.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return SieveOrderKey(out[a].street) < SieveOrderKey(out[b].street);
    });
    std::vector<uint32_t> entryOf(out.size());
    // entryOf leads from a row to its step table entry. With the fixed rows in alphabetical order
    // BOAR LANE gets 0, BROAD STREET 1, CHAPEL LANE 2 and 3, CHURCH ROAD 4 and 5, HIGH STREET 6
    // and 7.
    for (size_t s : order) entryOf[s] = index.AddEntry(kSieveStreet, {out[s].street, SameNamePos32(out[s].streetPosition)});

    std::map<std::string, std::vector<uint32_t>> placeEntries;   // place key -> street entries
    std::map<std::string, std::vector<uint32_t>> outwardEntries;  // outward code -> street entries
    std::map<std::string, std::vector<SieveObjectRefSpec>> streetRefs, outwardRefs;
    for (size_t s = 0; s < out.size(); ++s) {
        // A street in a district is entered under both the district and its town, so BRISTOL
        // reaches both HIGH STREETs and SHIREHAMPTON just its own.
        for (const std::string &key : placesOf(s)) placeEntries[key].push_back(entryOf[s]);
        streetRefs[SameNameFirstWord(out[s].street)].push_back({SameNamePos32(out[s].streetPosition)});
        // A row without a postcode gives no outward key; its street is still reached by place and
        // by first word.
        if (out[s].postcode.empty()) continue;
        const std::string outward = SameNameFirstWord(out[s].postcode);
        outwardEntries[outward].push_back(entryOf[s]);
        outwardRefs[outward].push_back({SameNamePos32(leaves[s].Position())});
    }
    // Entry numbers were gathered in row order and need sorting: BIRMINGHAM arrives as 4, 5, 1 and
    // goes in as 1, 4, 5.
    auto bitmap = [&](std::vector<uint32_t> entries) {
        std::sort(entries.begin(), entries.end());
        return index.AddBitmap(kSieveStreet, {std::move(entries), 1, {}, std::nullopt, std::nullopt});
    };
    std::map<std::string, std::vector<SieveLinkSpec>> keys;
    // Places sharing a first word get one link each under the same key. WESTBURY ON TRYM is filed
    // under WESTBURY.
    for (const std::string &key : placeOrder) {
        const std::string name = key.substr(key.find('/') == std::string::npos ? 0 : key.find('/') + 1);
        keys[SameNameFirstWord(name)].push_back(
            {bitmap(placeEntries[key]), kSieveNone, kSieveNone, {{SameNamePos32(places.at(key).Position())}}});
    }
    // One link carries every street the word begins, without a step table. A word that also names
    // a place adds its link behind the place's.
    for (auto &[word, refs] : streetRefs) keys[word].push_back({kSieveNone, kSieveNone, kSieveNone, refs});
    for (auto &[outward, refs] : outwardRefs)
        keys[outward].push_back({bitmap(outwardEntries[outward]), kSieveNone, kSieveNone, refs});
    std::vector<SieveKeySpec> keyList;
    // The map has merged equal texts, so each key text occurs once, in sorted order.
    for (auto &[text, links] : keys) keyList.push_back({text, std::move(links)});
    index.AddKeys(std::move(keyList), 8);
    set.WriteDictionary(dict, &index);

    if (words == nullptr) return out;
    // A street's subtree ends after its one postcode (or premise); a
    // place's after the last one below it.
    auto end = [&](size_t s) { return leaves[s].Position() + leaves[s].Size(); };
    std::map<std::string, GbrIndexEntry> named;
    std::map<std::string, uint64_t> placeEnds;
    for (size_t s = 0; s < out.size(); ++s) {
        // Rows of one street name share an entry and add a range each: CHURCH ROAD ends with two.
        // The fixed rows give 8 postcodes, 5 street names and 5 places, 18 entries in all.
        GbrIndexEntry &entry = named[out[s].street];
        entry.object = KT_OBJ_STREET;
        entry.ranges.emplace_back(out[s].streetPosition, end(s));
        if (!out[s].postcode.empty())
            words->push_back({out[s].postcode, KT_OBJ_POSTCODE, 0, {{leaves[s].Position(), end(s)}}});
        // A new key starts at 0 and the maximum keeps the furthest end, so a place's rows need not
        // stand together or in order.
        for (const std::string &key : placesOf(s)) placeEnds[key] = std::max(placeEnds[key], end(s));
    }
    for (auto &[text, entry] : named) {
        entry.text = text;
        words->push_back(std::move(entry));
    }
    for (const std::string &key : placeOrder) {
        const bool district = key.find('/') != std::string::npos;
        // The third value is the place level: 0 for a town, 1 for a district.
        words->push_back({district ? key.substr(key.find('/') + 1) : key, KT_OBJ_PLACE, static_cast<uint8_t>(district ? 1 : 0),
                          {{places.at(key).Position(), placeEnds.at(key)}}});
    }
    return out;
}

}  // namespace kt::test
