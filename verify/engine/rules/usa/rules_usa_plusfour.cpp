// The USA plus-four retention: plus-four codes collected from candidates
// whose range stands for the premise number, kept per postcode, street and
// premise number, and given to a partial match of the same street,
// postcode and premise number that has none of its own.
#include <cstring>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_country_scan_hooks.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/reply/engine_partial_match.h"
#include "verify/engine/settings/engine_settings_compare.h"
#include "verify/engine/matching/engine_tag_merge.h"
#include "verify/engine/rules/usa/rules_usa_checks.h"

namespace kt::engine {

static_assert(sizeof(PlusFourEntry) == 48 && sizeof(PlusFourEntry::premise) == kUsaPremiseRoom &&
              sizeof(PlusFourEntry::plusFour) == kUsaPlusFourRoom);

namespace {

constexpr OLT kUsaPlusFourElement{KT_OBJ_POSTCODE, 1, 0};

template <typename T>
int UsaPlusFourOrder(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The key of an LLD: postcode and street positions on level 0 and the
// premise number; false when one of them is missing.
bool UsaPlusFourKey(const LLD *lld, PlusFourEntry *key) {
    *key = PlusFourEntry{};
    key->postcodePosition = GetLevelPos(lld, KT_OBJ_POSTCODE, 0);
    key->streetPosition = GetLevelPos(lld, KT_OBJ_STREET, 0);
    return key->postcodePosition != 0 && key->streetPosition != 0 && UsaPremiseNumber(lld, key->premise);
}

}  // namespace

// Entries order by postcode position, then street position (unsigned,
// smaller first), then by premise number, ignoring case. The premise
// number takes part because a plus-four belongs to a stretch of house
// numbers: a partial match takes only the plus-four seen for its own
// premise number, and every premise number of a street keeps its own
// entry. The plus-four text never takes part: the look-up does not know it.
int ComparePlusFour(const void *a, const void *b, void *) {
    const auto *x = static_cast<const PlusFourEntry *>(a);
    const auto *y = static_cast<const PlusFourEntry *>(b);
    if (int c = UsaPlusFourOrder(x->postcodePosition, y->postcodePosition)) return c;
    if (int c = UsaPlusFourOrder(x->streetPosition, y->streetPosition)) return c;
    const int c = _StrNICmp(x->premise, y->premise, sizeof x->premise);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

StatusCode UsaCollectPlusFour(EngineInstance *instance, const LLD *lld, uint64_t position,
                              uint32_t rangeHoldsPremise) {
    HLIST list = instance->compare.plusFourRetention;
    if (list == nullptr || rangeHoldsPremise == 0) return KT_OK;
    char plusFour[kUsaPlusFourRoom];
    if (!UsaPlusFour(lld, plusFour)) return KT_OK;
    if (ElementExists(lld, 1, KT_OBJ_PREMISE, 1, 0, 0) != 0 || IsDTSLeaf(lld, position) == 0) return KT_OK;
    PlusFourEntry entry{};
    if (!UsaPlusFourKey(lld, &entry)) return KT_OK;
    std::memcpy(entry.plusFour, plusFour, sizeof plusFour);
    // A unique list keeps the entry already there.
    return _ListAdd(list, &entry, nullptr);
}

StatusCode USARetainPlusFour(EngineInstance *instance, LLD *lld, uint64_t position) {
    if (instance == nullptr || lld == nullptr) return KT_OK;
    char present[kUsaPlusFourRoom];
    if (FindInData(lld, KT_OBJ_POSTCODE, 1, 0, KT_VRH_SUBITEM_WHOLE, present, sizeof present, 0) != 0 &&
        present[0] != '\0')
        return KT_OK;
    // A premise number too long for a key still asks for a unique plus-four
    // below the position; it only has no entry to look up in the list.
    PlusFourEntry key{};
    const bool keyFits = UsaPlusFourKey(lld, &key);
    char premise[2];
    if (key.postcodePosition == 0 || key.streetPosition == 0 ||
        FindInData(lld, KT_OBJ_PREMISE, 0, 0, KT_VRH_SUBITEM_WHOLE, premise, sizeof premise, 0) == 0 ||
        premise[0] == '\0')
        return KT_OK;
    uint32_t added = 0;
    StatusCode status = AddUniquePostcode(instance, position, lld, kUsaPlusFourElement, &added, 1, 1);
    if (status != KT_OK || added != 0) return status;

    HLIST list = instance->compare.plusFourRetention;
    if (list == nullptr || !keyFits) return KT_OK;
    uint64_t index = 0;
    int found = 0;
    status = KTListFind(list, &key, &index, &found);
    if (status != KT_OK || found == 0) return status;
    const auto *entry = static_cast<const PlusFourEntry *>(KTListLock(list, index));
    if (entry == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to lock plus four retention list", 1);
    char plusFour[kUsaPlusFourRoom];
    KTStrCpyMax(plusFour, entry->plusFour, sizeof plusFour);
    status = AddItemToData(lld, 0, kUsaPlusFourElement.wObjectCode, kUsaPlusFourElement.wLevel,
                           kUsaPlusFourElement.wTag, plusFour);
    KTListUnLock(list, index);
    return status;
}

}  // namespace kt::engine
