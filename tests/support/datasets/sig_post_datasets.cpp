/*
 * Builds two small trees, each with a hand-written drill-down index, and hands them to a
 * SieveDataSet. Each function adds the records, has the tree written, and only then reads the
 * nodes' positions, because the index and the returned struct are made of them. The tree and the
 * additional set share one DictionaryWriter, so the dictionary is written after all their words
 * are in. Index keys are free text: they need not occur in the records they lead to.
 */
#include "support/datasets/sig_post_datasets.h"

#include <optional>
#include <utility>

#include "kt_lld.h"

namespace kt::test {
namespace {

// The members run up from start by an explicit step of 1: "0100" with 100 members ends at 0199,
// "0150" with 10 at 0159. Pass the writer that will hold the range, as start becomes one of its
// words.
RangeContents PostRange(TreeWriter &tree, const char *start, uint32_t members) {
    RangeContents range;
    range.memberCount = members;
    range.items.push_back({});
    range.items[0].start = tree.Word(start);
    range.items[0].stepCode = 2;
    range.items[0].step = 1;
    return range;
}

uint32_t OfficePos(uint64_t position) { return static_cast<uint32_t>(position); }

}  // namespace

PostTown WritePostTown(SieveDataSet &set) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    const auto place = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"SPRINGFIELD"});
    const auto zip = place.Child(KT_OBJ_POSTCODE).Tag(0, {"12345"});
    const auto plus = zip.Child(KT_OBJ_POSTCODE).Tag(0, {"6789"});
    const auto wide = zip.Child(KT_OBJ_RANGE).Range(PostRange(tree, "0100", 100));
    wide.Child(KT_OBJ_POSTCODE).EmptyTag(0);
    // This range lies wholly inside the wide one, so 0155 belongs to both, while 0120 is in the
    // wide one alone.
    const auto narrow = zip.Child(KT_OBJ_RANGE).Range(PostRange(tree, "0150", 10));
    narrow.Child(KT_OBJ_POSTCODE).EmptyTag(0);
    const auto main = place.Child(KT_OBJ_STREET).Tag(0, {"MAIN", "HIGH"});
    const auto kings = place.Child(KT_OBJ_STREET).Tag(0, {"KINGS", "WAY"}, Join::Byte11);
    const auto orchard = place.Child(KT_OBJ_STREET).Tag(0, {"ORCHARD"});
    const auto orchardZip = orchard.Child(KT_OBJ_POSTCODE).Tag(0, {"23880"});
    const auto westEnd = place.Child(KT_OBJ_POSTCODE).Tag(0, {"99999", "WEST"});
    set.WriteTree(tree);

    // The initialisers are matched by place and the fields share one type, so a swap here or in
    // PostTown would still compile and return wrong positions.
    PostTown town{place.Position(),      zip.Position(),    plus.Position(),  wide.Position(),
                  narrow.Position(),     main.Position(),   kings.Position(), orchard.Position(),
                  orchardZip.Position(), westEnd.Position()};
    auto ref = [](uint64_t position) { return SieveObjectRefSpec{static_cast<uint32_t>(position)}; };
    // The three leading slots stay empty, so each key of this index leads to its records by
    // references alone, with no bitmap.
    auto link = [](std::vector<SieveObjectRefSpec> refs) {
        return SieveLinkSpec{kSieveNone, kSieveNone, kSieveNone, std::move(refs)};
    };
    SieveIndexWriter index;
    // No street is called ELM. The keys ELM and ELM. differ in their targets, as the second adds
    // orchard, so a result shows which of them was looked up.
    index.AddKeys({{"12345", {link({ref(town.zip)})}},
                   {"23880", {link({ref(town.orchardZip)})}},
                   {"ELM", {link({ref(town.main), ref(town.kings)})}},
                   {"ELM.", {link({ref(town.main), ref(town.kings), ref(town.orchard)})}},
                   {"HIGH", {link({ref(town.main)})}},
                   {"WAY", {link({ref(town.kings)})}},
                   {"WEST", {link({ref(town.westEnd)})}}},
                  3);
    set.WriteDictionary(dict, &index);
    return town;
}

StepOffice WriteStepOffice(SieveDataSet &set) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    const auto town = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"TOWN"});
    const auto aSt = town.Child(KT_OBJ_STREET).Tag(0, {"A", "ST"});
    const auto cSt = town.Child(KT_OBJ_STREET).Tag(0, {"C", "ST"});
    std::vector<TreeWriter::Node> keyless;
    for (int i = 0; i < 3; ++i) keyless.push_back(town.Child(KT_OBJ_STREET).EmptyTag(0));
    const auto bSt = town.Child(KT_OBJ_STREET).Tag(0, {"B", "ST"});
    bSt.Child(KT_OBJ_PREMISE).Tag(0, {"1"});
    const auto acme = town.Child(KT_OBJ_ORGANISATION).Tag(0, {"ACME"});
    const auto sales = acme.Child(KT_OBJ_ORGANISATION).Tag(0, {"SALES"});
    const auto solo = town.Child(KT_OBJ_ORGANISATION).Tag(0, {"SOLO"});
    const auto box7 = town.Child(KT_OBJ_POBOX).PoBox(7, "BOX");
    const auto box9 = town.Child(KT_OBJ_POBOX).PoBox(9, "BOX");
    const auto box9a = box9.Child(KT_OBJ_PREMISE).Tag(0, {"A"});
    const auto box9b = box9.Child(KT_OBJ_PREMISE).Tag(0, {"B"});
    const auto box10 = town.Child(KT_OBJ_POBOX).PoBox(10, "BOX");
    const auto box10c = box10.Child(KT_OBJ_PREMISE).Tag(0, {"C"});

    AdsWriter staff(dict);
    staff.Below(cSt).Child(KT_OBJ_PERSON).Level(0).Tag(0, {"JONES"});
    staff.Below(acme).Child(KT_OBJ_PERSON).Level(0).Tag(0, {"SMITH"});

    set.WriteTree(tree);
    StepOffice office;
    office.town = town.Position();
    office.aSt = aSt.Position();
    office.bSt = bSt.Position();
    office.cSt = cSt.Position();
    office.acme = acme.Position();
    office.sales = sales.Position();
    office.solo = solo.Position();
    office.box7 = box7.Position();
    office.box9 = box9.Position();
    office.box9a = box9a.Position();
    office.box9b = box9b.Position();
    office.box10 = box10.Position();
    office.box10c = box10c.Position();
    for (const auto &node : keyless) office.keyless.push_back(node.Position());

    SieveIndexWriter index;
    // Entry numbers count up from 0 within an area in the order of these calls: A ST 0, B ST 1, C
    // ST 2, the keyless streets 3 to 5, and for organisations ACME 0, SOLO 1. The bitmaps below
    // name those numbers, so a new or moved entry means changing them too. The tree has another
    // order, with B ST after the keyless streets.
    index.AddEntry(kSieveStreet, {"A ST", OfficePos(office.aSt)});
    index.AddEntry(kSieveStreet, {"B ST", OfficePos(office.bSt)});
    index.AddEntry(kSieveStreet, {"C ST", OfficePos(office.cSt)});
    for (uint64_t position : office.keyless) index.AddEntry(kSieveStreet, {std::nullopt, OfficePos(position)});
    index.AddEntry(kSieveOrg, {"ACME", OfficePos(office.acme)});
    index.AddEntry(kSieveOrg, {"SOLO", OfficePos(office.solo)});
    const uint32_t beeStreets = index.AddBitmap(kSieveStreet, {{1}, 1, {}, std::nullopt, std::nullopt});
    const uint32_t townStreets = index.AddBitmap(kSieveStreet, {{0, 2, 3, 4, 5}, 1, {}, std::nullopt, std::nullopt});
    const uint32_t townOrgs = index.AddBitmap(kSieveOrg, {{0, 1}, 1, {}, std::nullopt, std::nullopt});
    const uint32_t town32 = OfficePos(office.town);
    // The second value of a reference is its count of PO boxes. The tree holds three, which
    // FewBoxes matches; the 800 of ManyBoxes stands in the index alone, so a large count needs no
    // large tree.
    index.AddKeys({{"BEE", {{beeStreets, kSieveNone, kSieveNone, {{town32}}}}},
                   {"BOXES", {{kSieveNone, kSieveNone, kSieveNone, {{town32, kStepOfficeFewBoxes}}}}},
                   {"MANY", {{kSieveNone, kSieveNone, kSieveNone, {{town32, kStepOfficeManyBoxes}}}}},
                   {"TOWN", {{townStreets, townOrgs, kSieveNone, {{town32}}}}}},
                  3);
    set.WriteDictionary(dict, &index);
    set.WriteAdditional(kStepOfficeStaff, staff, nullptr);
    return office;
}

}  // namespace kt::test
