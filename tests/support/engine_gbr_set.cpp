/*
 * Builds a small tree of London streets, premises and postcodes, writes it into the caller's data
 * set with a dictionary and a search index, and returns positions of the objects. The tree comes
 * first, and its writer shares the dictionary that is written at the end. Positions are read once
 * the tree is written, then fill both the returned struct and the references in the index. The
 * dictionary goes out last, together with the finished index, so the order of tree, positions,
 * index and dictionary must stay.
 */
#include "support/engine_gbr_set.h"

#include <optional>
#include <utility>
#include <vector>

#include "kt_lld.h"

namespace kt::test {

EngineGbrSet WriteEngineGbrSet(SieveDataSet &set) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    const auto london = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    const auto downing = london.Child(KT_OBJ_STREET).Tag(0, {"DOWNING STREET"});
    const auto downing10 = downing.Child(KT_OBJ_PREMISE).Tag(0, {"10"});
    const auto downingPostcode = downing10.Child(KT_OBJ_POSTCODE).Tag(0, {"SW1A 2AA"});
    const auto highFirst = london.Child(KT_OBJ_STREET).Tag(0, {"HIGH STREET"});
    const auto highFirst12 = highFirst.Child(KT_OBJ_PREMISE).Tag(0, {"12"});
    const auto highFirstPostcode = highFirst12.Child(KT_OBJ_POSTCODE).Tag(0, {"E1 1AA"});
    // Same street name and same premise number as the first HIGH STREET; only the postcode below
    // tells the two apart.
    const auto highSecond = london.Child(KT_OBJ_STREET).Tag(0, {"HIGH STREET"});
    const auto highSecond12 = highSecond.Child(KT_OBJ_PREMISE).Tag(0, {"12"});
    const auto highSecondPostcode = highSecond12.Child(KT_OBJ_POSTCODE).Tag(0, {"N1 1AA"});
    // A misspelt street word's tail ("HAMPSTEDA" -> "DA") and the street
    // type ("LANE") each begin the name of another street of the place.
    const auto hampstead = london.Child(KT_OBJ_STREET).Tag(0, {"HAMPSTEAD LANE"});
    const auto hampstead5 = hampstead.Child(KT_OBJ_PREMISE).Tag(0, {"5"});
    const auto hampsteadPostcode = hampstead5.Child(KT_OBJ_POSTCODE).Tag(0, {"NW3A 7JR"});
    // The street that the tail "DA" runs into.
    const auto dalston = london.Child(KT_OBJ_STREET).Tag(0, {"DALSTON LANE"});
    const auto dalston5 = dalston.Child(KT_OBJ_PREMISE).Tag(0, {"5"});
    const auto dalstonPostcode = dalston5.Child(KT_OBJ_POSTCODE).Tag(0, {"EC8A 3AH"});
    // The street that "LANE" runs into, as the first four letters of LANERCOST.
    const auto lanercost = london.Child(KT_OBJ_STREET).Tag(0, {"LANERCOST ROAD"});
    const auto lanercost5 = lanercost.Child(KT_OBJ_PREMISE).Tag(0, {"5"});
    const auto lanercostPostcode = lanercost5.Child(KT_OBJ_POSTCODE).Tag(0, {"SW2A 3DN"});
    set.WriteTree(tree);

    EngineGbrSet out;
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

    // References hold 32 bits while positions are 64-bit, so the cast keeps the value only as long
    // as the tree's positions stay below 2^32.
    auto ref = [](uint64_t position) { return SieveObjectRefSpec{static_cast<uint32_t>(position)}; };
    // A key's link with object references alone: the three slots before them stay kSieveNone.
    // LONDON is the one key that does not use this helper, since it puts its street bitmap in the
    // first slot.
    auto link = [](std::vector<SieveObjectRefSpec> refs) {
        return SieveLinkSpec{kSieveNone, kSieveNone, kSieveNone, std::move(refs)};
    };
    SieveIndexWriter index;
    // LONDON's street step table: its streets in key order, so a search
    // without a postcode can go from the place to its streets.
    index.AddEntry(kSieveStreet, {"DALSTON LANE", static_cast<uint32_t>(out.dalston)});
    index.AddEntry(kSieveStreet, {"DOWNING STREET", static_cast<uint32_t>(out.downing)});
    index.AddEntry(kSieveStreet, {"HAMPSTEAD LANE", static_cast<uint32_t>(out.hampstead)});
    // Both streets have the same key text and so stand next to each other, each with its own
    // position; a step from LONDON to HIGH STREET can reach either.
    index.AddEntry(kSieveStreet, {"HIGH STREET", static_cast<uint32_t>(out.highFirst)});
    index.AddEntry(kSieveStreet, {"HIGH STREET", static_cast<uint32_t>(out.highSecond)});
    index.AddEntry(kSieveStreet, {"LANERCOST ROAD", static_cast<uint32_t>(out.lanercost)});
    // The bitmap names the entries by the order in which they were added: 0 DALSTON LANE, 1
    // DOWNING STREET, 2 HAMPSTEAD LANE, 3 and 4 the two HIGH STREETs, 5 LANERCOST ROAD. A street
    // added in between shifts the numbers after it, and the list must grow with it.
    const uint32_t londonStreets =
        index.AddBitmap(kSieveStreet, {{0, 1, 2, 3, 4, 5}, 1, {}, std::nullopt, std::nullopt});
    // Each key is the first word of a street name, the first half of a postcode, or the place;
    // LANE, ROAD, STREET and the premise numbers have no key. HIGH has one link with two
    // references, so that word alone does not choose between the streets. The keys are listed in
    // ascending byte order, E1 before EC8A because '1' sorts below 'C'.
    index.AddKeys({{"DALSTON", {link({ref(out.dalston)})}},
                   {"DOWNING", {link({ref(out.downing)})}},
                   {"E1", {link({ref(out.highFirstPostcode)})}},
                   {"EC8A", {link({ref(dalstonPostcode.Position())})}},
                   {"HAMPSTEAD", {link({ref(out.hampstead)})}},
                   {"HIGH", {link({ref(out.highFirst), ref(out.highSecond)})}},
                   {"LANERCOST", {link({ref(out.lanercost)})}},
                   {"LONDON", {{londonStreets, kSieveNone, kSieveNone, {ref(out.london)}}}},
                   {"N1", {link({ref(out.highSecondPostcode)})}},
                   {"NW3A", {link({ref(hampsteadPostcode.Position())})}},
                   {"SW1A", {link({ref(out.downingPostcode)})}},
                   {"SW2A", {link({ref(lanercostPostcode.Position())})}}},
                  3);
    set.WriteDictionary(dict, &index);
    return out;
}

}  // namespace kt::test
