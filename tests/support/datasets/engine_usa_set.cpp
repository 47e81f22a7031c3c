/*
 * Builds a small ZIP code tree in memory, writes it, then writes a dictionary whose index keys
 * refer back into that tree. The tree writer is constructed on the same dictionary that is written
 * at the end, so the two belong together. Object positions are read once the tree is written; they
 * fill the returned struct and become the index references, which is why the index comes last.
 */
#include "support/datasets/engine_usa_set.h"

#include <utility>
#include <vector>

#include "kt_lld.h"

namespace kt::test {

EngineUsaSet WriteEngineUsaSet(SieveDataSet &set, uint32_t manyRefs) {
    DictionaryWriter dict;
    TreeWriter tree(dict);
    const auto zip = tree.Root().Child(KT_OBJ_POSTCODE).Tag(0, {"90210"});
    const auto main = zip.Child(KT_OBJ_STREET).Tag(0, {"MAIN", "ST"});
    const auto main10 = main.Child(KT_OBJ_PREMISE).Tag(0, {"10"});
    const auto main10Plus4 = main10.Child(KT_OBJ_POSTCODE).Tag(0, {"1234"});
    const auto main12 = main.Child(KT_OBJ_PREMISE).Tag(0, {"12"});
    const auto main12Plus4 = main12.Child(KT_OBJ_POSTCODE).Tag(0, {"5678"});
    const auto oak = zip.Child(KT_OBJ_STREET).Tag(0, {"OAK", "AVE"});
    const auto oakPlus4 = oak.Child(KT_OBJ_POSTCODE).Tag(0, {"5678"});
    const auto twinA = tree.Root().Child(KT_OBJ_POSTCODE).Tag(0, {"90300"});
    const auto elmA = twinA.Child(KT_OBJ_STREET).Tag(0, {"ELM", "ST"});
    const auto twinAPlus4 = elmA.Child(KT_OBJ_POSTCODE).Tag(0, {"1111"});
    const auto twinB = tree.Root().Child(KT_OBJ_POSTCODE).Tag(0, {"90300"});
    const auto elmB = twinB.Child(KT_OBJ_STREET).Tag(0, {"ELM", "ST"});
    const auto twinBPlus4 = elmB.Child(KT_OBJ_POSTCODE).Tag(0, {"2222"});
    set.WriteTree(tree);

    EngineUsaSet out;
    out.zip = zip.Position();
    out.main = main.Position();
    out.main10 = main10.Position();
    out.main10Plus4 = main10Plus4.Position();
    out.main12 = main12.Position();
    out.main12Plus4 = main12Plus4.Position();
    out.oak = oak.Position();
    out.oakPlus4 = oakPlus4.Position();
    out.twinA = twinA.Position();
    out.elmA = elmA.Position();
    out.twinAPlus4 = twinAPlus4.Position();
    out.twinB = twinB.Position();
    out.elmB = elmB.Position();
    out.twinBPlus4 = twinBPlus4.Position();

    // The position is cut to 32 bits and the mark is ORed in, so a position must fit 32 bits and
    // leave the mark's bits clear.
    auto ref = [](uint64_t position, uint32_t mark = 0) {
        return SieveObjectRefSpec{static_cast<uint32_t>(position) | mark};
    };
    auto link = [](std::vector<SieveObjectRefSpec> refs) {
        return SieveLinkSpec{kSieveNone, kSieveNone, kSieveNone, std::move(refs)};
    };
    std::vector<SieveObjectRefSpec> many;
    // Even i refers to twinA and odd i to twinB: 300 gives 150 of each, repeats included, and 0
    // leaves the link without references.
    for (uint32_t i = 0; i < manyRefs; ++i) many.push_back(ref(i % 2 == 0 ? out.twinA : out.twinB));
    SieveIndexWriter index;
    // No postcode object carries 90400; that key reaches the two 90300 entries only.
    index.AddKeys({{"90210", {link({ref(out.zip, kSieveDirectMark)})}},
                   {"90300", {link({ref(out.twinA), ref(out.twinB)})}},
                   {"90400", {link(std::move(many))}}},
                  3);
    set.WriteDictionary(dict, &index);
    return out;
}

}  // namespace kt::test
