/*
 * Builds two small trees of French addresses and writes them, with their indexes, through the
 * caller's SieveDataSet. Both functions keep one order: the tags go into a tree over a shared
 * dictionary, WriteTree stores the tree, and after that the objects' positions are copied into the
 * result. Those positions then feed the key index stored by WriteDictionary and the two word
 * indexes, .mvx for streets and .mvb for communes. A change to a tree therefore has to be carried
 * into the keys, words and spans below it.
 */
#include "support/datasets/engine_frx_set.h"

#include <utility>
#include <vector>

#include "kt_lld.h"
#include "support/writers/mvs_word_index.h"

namespace kt::test {

EngineFrxSet WriteEngineFrxSet(SieveDataSet &set) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    EngineFrxSet out;
    const auto postcode1 = tree.Root().Child(KT_OBJ_POSTCODE).Tag(0, {"75001"});
    const auto paris1 = postcode1.Child(KT_OBJ_PLACE).Tag(0, {"PARIS"}).Tag(1, {"PARIS", "CEDEX", "01"});
    const auto n12 = paris1.Child(KT_OBJ_PLACE).Tag(5, {"N", "12"});
    const auto rivoli = paris1.Child(KT_OBJ_STREET).Tag(0, {"RUE", "DE", "RIVOLI"});
    const auto rivoli12 = rivoli.Child(KT_OBJ_PREMISE).Tag(0, {"12"});
    const auto rivoli14 = rivoli.Child(KT_OBJ_PREMISE).Tag(0, {"14"}).Tag(1, {"BIS"});
    const auto grandeBois = paris1.Child(KT_OBJ_STREET).Tag(0, {"GRANDE", "BOIS"});
    const auto postcode2 = tree.Root().Child(KT_OBJ_POSTCODE).Tag(0, {"75002"});
    const auto paris2 = postcode2.Child(KT_OBJ_PLACE).Tag(0, {"PARIS"});
    const auto mail = paris2.Child(KT_OBJ_STREET).Tag(0, {"RUE", "DU", "MAIL"});
    const auto mail3 = mail.Child(KT_OBJ_PREMISE).Tag(0, {"3"});
    set.WriteTree(tree);

    out.postcode1 = postcode1.Position();
    out.paris1 = paris1.Position();
    out.n12 = n12.Position();
    out.rivoli = rivoli.Position();
    out.rivoli12 = rivoli12.Position();
    out.rivoli14 = rivoli14.Position();
    out.grandeBois = grandeBois.Position();
    out.postcode2 = postcode2.Position();
    out.paris2 = paris2.Position();
    out.mail = mail.Position();
    out.mail3 = mail3.Position();

    // Index references hold 32-bit positions; a tree of eleven objects below the root stays far
    // under that limit, so the cast loses nothing.
    auto ref = [](uint64_t position) { return SieveObjectRefSpec{static_cast<uint32_t>(position)}; };
    auto link = [](std::vector<SieveObjectRefSpec> refs) {
        return SieveLinkSpec{kSieveNone, kSieveNone, kSieveNone, std::move(refs)};
    };
    SieveIndexWriter index;
    // The keys stand in ascending order, digits before letters. PARIS has a single link with two
    // references, so one lookup by name yields the commune objects of both postcodes.
    index.AddKeys({{"75001", {link({ref(out.postcode1)})}},
                   {"75002", {link({ref(out.postcode2)})}},
                   {"GRANDE BOIS", {link({ref(out.grandeBois)})}},
                   {"MAIL", {link({ref(out.mail)})}},
                   {"PARIS", {link({ref(out.paris1), ref(out.paris2)})}},
                   {"RIVOLI", {link({ref(out.rivoli)})}}},
                  3);
    set.WriteDictionary(dict, &index);

    MvsWordIndexSpec streets;
    // words and positions run in parallel: entry i of one belongs to entry i of the other. The
    // words are in alphabetical order, not tree order, so a new street goes into the same slot of
    // both lists.
    streets.words = {"GRANDE BOIS", "MAIL", "RIVOLI"};
    streets.positions = {out.grandeBois, out.mail, out.rivoli};
    const MvsWordIndex streetIndex = BuildMvsWordIndex(streets);
    out.status = streetIndex.writer.Write(set.Directory() + set.Base() + ".mvx", "01/02/2024");
    MvsWordIndexSpec places;
    places.words = {"PARIS"};
    // The PARIS of 75002 is left out here, unlike in the key index, so a hit in this index leads
    // into 75001.
    places.positions = {out.paris1};
    // The commune's range runs to the next postcode, over all its streets
    // and premises, so that a street found inside it reconciles with it.
    places.spans = {static_cast<uint32_t>(out.postcode2 - out.paris1)};
    places.objectCode = KT_OBJ_PLACE;
    const MvsWordIndex placeIndex = BuildMvsWordIndex(places);
    // The place index is written only after the street index succeeded, so status keeps the first
    // failure instead of being overwritten by a later success.
    if (out.status == KT_OK) out.status = placeIndex.writer.Write(set.Directory() + set.Base() + ".mvb", "01/02/2024");
    return out;
}

// Leaves n12, rivoli14, grandeBois, paris2, mail and mail3 of the result at 0, as this tree has no
// such objects.
EngineFrxSet WriteEngineFrxRoadSet(SieveDataSet &set) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    EngineFrxSet out;
    const auto postcode1 = tree.Root().Child(KT_OBJ_POSTCODE).Tag(0, {"75001"});
    const auto departement = postcode1.Child(KT_OBJ_PLACE).Tag(0, {"PARIS"});
    const auto paris1 = departement.Child(KT_OBJ_PLACE).Tag(0, {"PARIS"}).Tag(2, {"PARIS CEDEX 01"});
    const auto rivoli = paris1.Child(KT_OBJ_STREET).Tag(0, {"RUE DE RIVOLI"});
    const auto rivoli12 = rivoli.Child(KT_OBJ_PREMISE).Tag(0, {"12"});
    // Has no children. It is there for its position, which marks where the subtree of the commune
    // before it ends.
    const auto postcode2 = tree.Root().Child(KT_OBJ_POSTCODE).Tag(0, {"75002"});
    set.WriteTree(tree);

    out.postcode1 = postcode1.Position();
    out.paris1 = paris1.Position();
    out.rivoli = rivoli.Position();
    out.rivoli12 = rivoli12.Position();
    out.postcode2 = postcode2.Position();

    auto ref = [](uint64_t position) { return SieveObjectRefSpec{static_cast<uint32_t>(position)}; };
    auto link = [](std::vector<SieveObjectRefSpec> refs) {
        return SieveLinkSpec{kSieveNone, kSieveNone, kSieveNone, std::move(refs)};
    };
    SieveIndexWriter index;
    // Departement and commune are both tagged PARIS, but the key refers to the commune alone, so a
    // lookup lands on the level that holds the street.
    index.AddKeys({{"75001", {link({ref(out.postcode1)})}},
                   {"75002", {link({ref(out.postcode2)})}},
                   {"PARIS", {link({ref(out.paris1)})}},
                   {"RIVOLI", {link({ref(out.rivoli)})}}},
                  3);
    set.WriteDictionary(dict, &index);

    MvsWordIndexSpec streets;
    streets.words = {"RIVOLI"};
    streets.positions = {out.rivoli};
    const MvsWordIndex streetIndex = BuildMvsWordIndex(streets);
    out.status = streetIndex.writer.Write(set.Directory() + set.Base() + ".mvx", "01/02/2024");
    MvsWordIndexSpec places;
    places.words = {"PARIS"};
    places.positions = {out.paris1};
    // Measured from the commune, not the departement above it, up to the second postcode: the
    // range takes in RUE DE RIVOLI and its premise 12.
    places.spans = {static_cast<uint32_t>(out.postcode2 - out.paris1)};
    places.objectCode = KT_OBJ_PLACE;
    const MvsWordIndex placeIndex = BuildMvsWordIndex(places);
    if (out.status == KT_OK) out.status = placeIndex.writer.Write(set.Directory() + set.Base() + ".mvb", "01/02/2024");
    return out;
}

}  // namespace kt::test
