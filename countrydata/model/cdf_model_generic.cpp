// The generic model of a handle without data id: a few levels whose item
// names are texts of "CDFText", and one variation with a fixed order.
#include <initializer_list>
#include <iterator>

#include "countrydata/cdf_component.h"
#include "countrydata/model/cdf_model.h"
#include "countrydata/model/cdf_order.h"
#include "countrydata/push/cdf_push.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_resource.h"
#include "kt_status_kernel.h"

namespace kt::cdf {
namespace {

struct GenericItem {
    uint32_t text;
    uint64_t attributes;
};

// Appends a level of the object with items named by the texts.
StatusCode AddGenericLevel(CountryData *cd, uint32_t object, std::initializer_list<GenericItem> items) {
    Level level{};
    level.ptItems = static_cast<Item *>(_AllocFixed(KT_ALLOC_ZERO, items.size() * sizeof(Item)));
    if (level.ptItems == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating tags", 1);
    for (const GenericItem &generic : items) {
        char name[256];
        _ResStringX(CountryDataTextModule(), generic.text, name, sizeof name);
        Item &item = level.ptItems[level.iItemCount++];
        item.qwAttributes = generic.attributes;
        item.psName = StoreText(name);
        if (item.psName == nullptr) {
            FreeLevel(&level);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating tag text", 1);
        }
    }
    return AppendModelLevel(cd, object, &level);
}

constexpr uint32_t kOrganisation = 2, kPostcode = 4, kPoBox = 5, kPlace = 6, kPerson = 11;

}  // namespace

StatusCode CreateGenericCDF(CountryData *cd) {
    const struct {
        uint32_t object;
        std::initializer_list<GenericItem> items;
    } levels[] = {
        {kOrganisation, {{2, 0}}},
        {kStreetObject, {{3, 0}, {4, 0}}},
        {kPostcode, {{5, 0}}},
        {kPoBox, {{6, 0}}},
        {kPlace, {{9, 0}}},
        {kPlace, {{8, 0}}},
        {kPlace, {{7, 0}}},
        {kCountryObject, {{10, 0}, {kTextIso3, kItemEquals}, {kTextIso2, kItemEquals}}},
        {kPerson, {{1, 0}}},
    };
    for (const auto &level : levels) {
        const StatusCode status = AddGenericLevel(cd, level.object, level.items);
        if (status != KT_OK) return status;
    }
    // N11 O11 B11 S11 S12 L31 L21 L11 C11: the elements of the global element list.
    constexpr OrderEntry order[] = {{kPerson, 0, 0, kNone, 0}, {kOrganisation, 0, 0, kNone, 0},
                                    {kPoBox, 0, 0, kNone, 0},  {kStreetObject, 0, 0, kNone, 0},
                                    {kStreetObject, 0, 1, kNone, 0}, {kPlace, 2, 0, kNone, 0},
                                    {kPlace, 1, 0, kNone, 0},  {kPlace, 0, 0, kNone, 0},
                                    {kPostcode, 0, 0, kNone, 0}};
    cd->dwVariationCount = 1;
    cd->dwCurrentVariation = 0;
    // Every handle has at least the blank example address.
    const StatusCode status = AddBlankExample(cd);
    if (status != KT_OK) return status;
    return SetOrder(&cd->atVariations[0], order, static_cast<uint32_t>(std::size(order)));
}

}  // namespace kt::cdf
