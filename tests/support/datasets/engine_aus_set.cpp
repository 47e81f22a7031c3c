/*
 * Builds a small fixed tree of postcode, place, streets, premises and PO boxes, and saves it
 * together with the indexes that lead back into it. The tree is described first and written
 * through the data set; the node positions then go into the result, and the street step table, the
 * key index and both word indexes are made from those positions. The dictionary is shared with the
 * tree writer, so it is written after the tree, along with the key index. The returned status
 * covers the two word index files alone.
 */
#include "support/datasets/engine_aus_set.h"

#include <utility>
#include <vector>

#include "kt_lld.h"
#include "support/writers/mvs_word_index.h"

namespace kt::test {
namespace {

// Has to equal the number of bytes AusSetRecord returns, one code and four zeros, because the
// descriptors below announce this size.
constexpr uint16_t kAusSetRecordSize = 5;

// One delivery record: its code, then four bytes the strategy does not read.
std::vector<uint8_t> AusSetRecord(char code) { return {static_cast<uint8_t>(code), 0, 0, 0, 0}; }

}  // namespace

EngineAusSet WriteEngineAusSet(SieveDataSet &set) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    const auto postcode = tree.Root().Child(KT_OBJ_POSTCODE).Tag(0, {"3182"});
    // The two kinds described here are the ones that get record bytes in this tree; the place, the
    // streets and the premises get none.
    postcode.Descriptor(KT_OBJ_NULL, 255, kAusSetRecordSize).Descriptor(KT_OBJ_POBOX, 255, kAusSetRecordSize);
    const auto postcodeNull = postcode.Child(KT_OBJ_NULL).AncillaryBytes(AusSetRecord('L'));
    const auto stKilda = postcode.Child(KT_OBJ_PLACE).Tag(0, {"ST KILDA"});
    const auto localityNull = stKilda.Child(KT_OBJ_NULL).AncillaryBytes(AusSetRecord('L'));
    const auto grey = stKilda.Child(KT_OBJ_STREET).Tag(0, {"GREY", "STREET"});
    const auto greyNull = grey.Child(KT_OBJ_NULL).AncillaryBytes(AusSetRecord('P'));
    const auto fitzroy = stKilda.Child(KT_OBJ_STREET).Tag(0, {"FITZROY", "STREET"});
    const auto fitzroyNull = fitzroy.Child(KT_OBJ_NULL).AncillaryBytes(AusSetRecord('R'));
    const auto fitzroy5 = fitzroy.Child(KT_OBJ_PREMISE).Tag(0, {"5"});
    const auto barkly = stKilda.Child(KT_OBJ_STREET).Tag(0, {"BARKLY", "STREET"});
    const auto barkly7 = barkly.Child(KT_OBJ_PREMISE).Tag(0, {"7"});
    const auto groupBox = stKilda.Child(KT_OBJ_POBOX).PoBox(12, "PO BOX").AncillaryBytes(AusSetRecord('G'));
    const auto plainBox = stKilda.Child(KT_OBJ_POBOX).PoBox(14, "PO BOX").AncillaryBytes(AusSetRecord('R'));
    set.WriteTree(tree);

    EngineAusSet out;
    out.postcode = postcode.Position();
    out.postcodeNull = postcodeNull.Position();
    out.stKilda = stKilda.Position();
    out.localityNull = localityNull.Position();
    out.grey = grey.Position();
    out.greyNull = greyNull.Position();
    out.fitzroy = fitzroy.Position();
    out.fitzroyNull = fitzroyNull.Position();
    out.fitzroy5 = fitzroy5.Position();
    out.barkly = barkly.Position();
    out.barkly7 = barkly7.Position();
    out.groupBox = groupBox.Position();
    out.plainBox = plainBox.Position();

    auto ref = [](uint64_t position) { return SieveObjectRefSpec{static_cast<uint32_t>(position)}; };
    auto link = [](std::vector<SieveObjectRefSpec> refs) {
        return SieveLinkSpec{kSieveNone, kSieveNone, kSieveNone, std::move(refs)};
    };
    SieveIndexWriter index;
    // The street table in key order, and a street step table below the
    // locality: a search that names the locality without its postcode
    // steps from ST KILDA to its streets.
    std::vector<uint32_t> entries;
    // Listed by name, not in tree order, where GREY comes first. The entry numbers collected here
    // go into the step table in the same order.
    for (const auto &[name, position] : {std::pair<const char *, uint64_t>{"BARKLY STREET", out.barkly},
                                         {"FITZROY STREET", out.fitzroy},
                                         {"GREY STREET", out.grey}})
        entries.push_back(index.AddEntry(kSieveStreet, {name, static_cast<uint32_t>(position)}));
    const uint32_t stepTable = index.AddBitmap(kSieveStreet, {entries, 1, {}, std::nullopt, std::nullopt});
    // ST KILDA is the one key whose link carries the step table; the other four links hold just
    // their object.
    index.AddKeys({{"3182", {link({ref(out.postcode)})}},
                   {"BARKLY", {link({ref(out.barkly)})}},
                   {"FITZROY", {link({ref(out.fitzroy)})}},
                   {"GREY", {link({ref(out.grey)})}},
                   {"ST KILDA", {SieveLinkSpec{stepTable, kSieveNone, kSieveNone, {ref(out.stKilda)}}}}},
                  3);
    set.WriteDictionary(dict, &index);

    // The dictionary engine's indexes: street words, and the localities
    // the place lookup searches.
    MvsWordIndexSpec streets;
    // Words and positions are parallel lists: FITZROY at index 1 belongs to out.fitzroy at index
    // 1, so a new street has to go into both at the same place.
    streets.words = {"BARKLY", "FITZROY", "GREY"};
    streets.positions = {out.barkly, out.fitzroy, out.grey};
    const MvsWordIndex streetIndex = BuildMvsWordIndex(streets);
    out.status = streetIndex.writer.Write(set.Directory() + set.Base() + ".mvx", "01/02/2024");
    MvsWordIndexSpec places;
    places.words = {"ST KILDA"};
    places.positions = {out.stKilda};
    places.objectCode = KT_OBJ_PLACE;
    const MvsWordIndex placeIndex = BuildMvsWordIndex(places);
    // Tried only after the street index was written, so status keeps the first failure and a later
    // success cannot hide it.
    if (out.status == KT_OK) out.status = placeIndex.writer.Write(set.Directory() + set.Base() + ".mvb", "01/02/2024");
    return out;
}

}  // namespace kt::test
