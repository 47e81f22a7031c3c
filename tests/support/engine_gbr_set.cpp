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
    const auto highSecond = london.Child(KT_OBJ_STREET).Tag(0, {"HIGH STREET"});
    const auto highSecond12 = highSecond.Child(KT_OBJ_PREMISE).Tag(0, {"12"});
    const auto highSecondPostcode = highSecond12.Child(KT_OBJ_POSTCODE).Tag(0, {"N1 1AA"});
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

    auto ref = [](uint64_t position) { return SieveObjectRefSpec{static_cast<uint32_t>(position)}; };
    auto link = [](std::vector<SieveObjectRefSpec> refs) {
        return SieveLinkSpec{kSieveNone, kSieveNone, kSieveNone, std::move(refs)};
    };
    SieveIndexWriter index;
    // LONDON's street step table: its three streets in key order, so a
    // search without a postcode can go from the place to its streets.
    index.AddEntry(kSieveStreet, {"DOWNING STREET", static_cast<uint32_t>(out.downing)});
    index.AddEntry(kSieveStreet, {"HIGH STREET", static_cast<uint32_t>(out.highFirst)});
    index.AddEntry(kSieveStreet, {"HIGH STREET", static_cast<uint32_t>(out.highSecond)});
    const uint32_t londonStreets = index.AddBitmap(kSieveStreet, {{0, 1, 2}, 1, {}, std::nullopt, std::nullopt});
    index.AddKeys({{"DOWNING", {link({ref(out.downing)})}},
                   {"E1", {link({ref(out.highFirstPostcode)})}},
                   {"HIGH", {link({ref(out.highFirst), ref(out.highSecond)})}},
                   {"LONDON", {{londonStreets, kSieveNone, kSieveNone, {ref(out.london)}}}},
                   {"N1", {link({ref(out.highSecondPostcode)})}},
                   {"SW1A", {link({ref(out.downingPostcode)})}}},
                  3);
    set.WriteDictionary(dict, &index);
    return out;
}

}  // namespace kt::test
