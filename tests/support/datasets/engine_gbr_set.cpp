/*
 * Builds a small fixed London set of six streets, each with one premise and one postcode, and
 * gives back the tree positions of its objects for tests to compare with. The tree is written
 * before any position is read; the positions then feed the result, the drill-down index and the
 * optional fuzzy dictionary entries. Street entry numbers in the index are written out by hand, so
 * the order of the AddEntry calls, the bitmaps and the outward keys must be changed together.
 */
#include "support/datasets/engine_gbr_set.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kt_lld.h"

namespace kt::test {

// With words null just the tree, dictionary and index are written; otherwise twelve entries are
// appended: six postcodes, five street names and the place.
EngineGbrSet WriteEngineGbrSet(SieveDataSet &set, std::vector<GbrIndexEntry> *words) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    EngineGbrSet out;
    const auto london = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    // A street's one premise and the postcode below it, kept as an address
    // of the set: {premise, postcode}.
    auto house = [&out](const TreeWriter::Node &street, const char *streetName, const char *number,
                        const char *postcode) {
        const auto premise = street.Child(KT_OBJ_PREMISE).Tag(0, {number});
        // Addresses are listed in the order of the house calls, which is also the order the
        // streets join the tree.
        out.addresses.push_back({number, streetName, "LONDON", postcode});
        return std::pair{premise, premise.Child(KT_OBJ_POSTCODE).Tag(0, {postcode})};
    };
    const auto downing = london.Child(KT_OBJ_STREET).Tag(0, {GbrStreetTagText("DOWNING STREET")});
    const auto [downing10, downingPostcode] = house(downing, "DOWNING STREET", "10", "SW1A 2AA");
    const auto highFirst = london.Child(KT_OBJ_STREET).Tag(0, {GbrStreetTagText("HIGH STREET")});
    const auto [highFirst12, highFirstPostcode] = house(highFirst, "HIGH STREET", "12", "E1 1AA");
    const auto highSecond = london.Child(KT_OBJ_STREET).Tag(0, {GbrStreetTagText("HIGH STREET")});
    // Both HIGH STREETs have a premise 12, so nothing but the postcode (E1 1AA or N1 1AA) tells
    // the two addresses apart.
    const auto [highSecond12, highSecondPostcode] = house(highSecond, "HIGH STREET", "12", "N1 1AA");
    // A misspelt street word's tail ("HAMPSTEDA" -> "DA") and the street
    // type ("LANE") each begin the name of another street of the place.
    const auto hampstead = london.Child(KT_OBJ_STREET).Tag(0, {GbrStreetTagText("HAMPSTEAD LANE")});
    // This street and the next two all use premise 5, so the number cannot decide between them and
    // the street name or postcode has to.
    const auto [hampstead5, hampsteadPostcode] = house(hampstead, "HAMPSTEAD LANE", "5", "NW3A 7JR");
    const auto dalston = london.Child(KT_OBJ_STREET).Tag(0, {GbrStreetTagText("DALSTON LANE")});
    const auto [dalston5, dalstonPostcode] = house(dalston, "DALSTON LANE", "5", "EC8A 3AH");
    const auto lanercost = london.Child(KT_OBJ_STREET).Tag(0, {GbrStreetTagText("LANERCOST ROAD")});
    const auto [lanercost5, lanercostPostcode] = house(lanercost, "LANERCOST ROAD", "5", "SW2A 3DN");
    // Positions are read from the nodes after this call, never before it.
    set.WriteTree(tree);

    out.london = london.Position();
    out.downing = downing.Position();
    out.downing10 = downing10.Position();
    out.downingPostcode = downingPostcode.Position();
    out.highFirst = highFirst.Position();
    out.highFirst12 = highFirst12.Position();
    out.highFirstPostcode = highFirstPostcode.Position();
    out.highSecond = highSecond.Position();
    out.highSecond12 = highSecond12.Position();
    out.highSecondPostcode = highSecondPostcode.Position();

    out.hampstead = hampstead.Position();
    out.dalston = dalston.Position();
    out.lanercost = lanercost.Position();

    auto ref = [](uint64_t position) { return SieveObjectRefSpec{static_cast<uint32_t>(position)}; };
    // A link of this kind names objects alone and has no street step table; the street keys use
    // it.
    auto link = [](std::vector<SieveObjectRefSpec> refs) {
        return SieveLinkSpec{kSieveNone, kSieveNone, kSieveNone, std::move(refs)};
    };
    // Entries are numbered from 0 in the order added: DALSTON 0, DOWNING 1, HAMPSTEAD 2, the HIGH
    // STREETs 3 (E1) and 4 (N1), LANERCOST 5. A street inserted in the middle shifts the numbers
    // after it, and with them the bitmap below and the outward calls.
    SieveIndexWriter index;
    // LONDON's street step table: its streets in key order, so a search
    // without a postcode can go from the place to its streets.
    index.AddEntry(kSieveStreet, {"DALSTON LANE", static_cast<uint32_t>(out.dalston)});
    index.AddEntry(kSieveStreet, {"DOWNING STREET", static_cast<uint32_t>(out.downing)});
    index.AddEntry(kSieveStreet, {"HAMPSTEAD LANE", static_cast<uint32_t>(out.hampstead)});
    index.AddEntry(kSieveStreet, {"HIGH STREET", static_cast<uint32_t>(out.highFirst)});
    index.AddEntry(kSieveStreet, {"HIGH STREET", static_cast<uint32_t>(out.highSecond)});
    index.AddEntry(kSieveStreet, {"LANERCOST ROAD", static_cast<uint32_t>(out.lanercost)});
    const uint32_t londonStreets =
        index.AddBitmap(kSieveStreet, {{0, 1, 2, 3, 4, 5}, 1, {}, std::nullopt, std::nullopt});
    // Each outward code's street step table: the one street it serves.
    auto outward = [&](uint32_t entry, uint64_t postcode) {
        // The link pairs a one-street table with the postcode object, so an outward code leads
        // both to its street and straight to the postcode.
        const uint32_t streets = index.AddBitmap(kSieveStreet, {{entry}, 1, {}, std::nullopt, std::nullopt});
        return std::vector<SieveLinkSpec>{{streets, kSieveNone, kSieveNone, {ref(postcode)}}};
    };
    // Keys stand in text order, streets under their first word. HIGH holds both streets in one
    // link, while E1 and N1 each select one of them through entries 3 and 4. The outward calls add
    // their bitmaps while this list is being built, before AddKeys itself runs.
    index.AddKeys({{"DALSTON", {link({ref(out.dalston)})}},
                   {"DOWNING", {link({ref(out.downing)})}},
                   {"E1", outward(3, out.highFirstPostcode)},
                   {"EC8A", outward(0, dalstonPostcode.Position())},
                   {"HAMPSTEAD", {link({ref(out.hampstead)})}},
                   {"HIGH", {link({ref(out.highFirst), ref(out.highSecond)})}},
                   {"LANERCOST", {link({ref(out.lanercost)})}},
                   {"LONDON", {{londonStreets, kSieveNone, kSieveNone, {ref(out.london)}}}},
                   {"N1", outward(4, out.highSecondPostcode)},
                   {"NW3A", outward(2, hampsteadPostcode.Position())},
                   {"SW1A", outward(1, out.downingPostcode)},
                   {"SW2A", outward(5, lanercostPostcode.Position())}},
                  3);
    set.WriteDictionary(dict, &index);

    if (words != nullptr) {
        // Each street's subtree ends after its one postcode, the place's
        // after the last street's.
        auto end = [](const TreeWriter::Node &last) { return last.Position() + last.Size(); };
        // The nodes are held by reference, which works because they are locals of the function and
        // outlive this block.
        struct Street {
            const char *name;
            const char *postcodeText;
            const TreeWriter::Node &street;
            const TreeWriter::Node &postcode;
        };
        const Street streets[] = {{"DOWNING STREET", "SW1A 2AA", downing, downingPostcode},
                                  {"HIGH STREET", "E1 1AA", highFirst, highFirstPostcode},
                                  {"HIGH STREET", "N1 1AA", highSecond, highSecondPostcode},
                                  {"HAMPSTEAD LANE", "NW3A 7JR", hampstead, hampsteadPostcode},
                                  {"DALSTON LANE", "EC8A 3AH", dalston, dalstonPostcode},
                                  {"LANERCOST ROAD", "SW2A 3DN", lanercost, lanercostPostcode}};
        std::map<std::string, GbrIndexEntry> named;
        for (const Street &street : streets) {
            // The two HIGH STREET rows meet in one entry with two ranges, so six streets make five
            // names.
            GbrIndexEntry &entry = named[street.name];
            entry.object = KT_OBJ_STREET;
            entry.ranges.emplace_back(street.street.Position(), end(street.postcode));
            // Every postcode here belongs to one street, so each is added at once with a single
            // range, ahead of the street names.
            words->push_back({street.postcodeText, KT_OBJ_POSTCODE, 0, {{street.postcode.Position(), end(street.postcode)}}});
        }
        for (auto &[text, entry] : named) {
            entry.text = text;
            words->push_back(std::move(entry));
        }
        // LANERCOST ROAD was the last street added under LONDON, so its postcode closes the
        // place's range. A street added after it has to take its place here.
        words->push_back({"LONDON", KT_OBJ_PLACE, 0, {{london.Position(), end(lanercostPostcode)}}});
    }
    return out;
}

}  // namespace kt::test
