// Resolving the generic input line specification against the country data
// of an instance: the copy per EngineCountry, the item checks (lines of
// their own, refused combinations, the one extended barcode line), the
// elements each item stands for, and the FRX premise lines.
#include <cstring>

#include "kt_cdf_settings.h"
#include "kt_engine_countries.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "tokeniser/tok_internal.h"
#include "tokeniser/linespec/tok_linespec_items.h"

namespace {

using kt::tokeniser::LineItemWalker;
using kt::tokeniser::SignalItemError;
using kt::tokeniser::SignalLineError;

constexpr uint32_t kResolveFrxPremiseLevel = 2;  // the third premise level
constexpr size_t kResolveBarcodeKept = 30;  // at most 29 characters

// Copies the generic specification into the empty slot: lines with their
// texts, masks, barcode specifiers and element arrays. -1001 with what was
// copied left in the slot for the caller to destroy.
StatusCode ResolveCloneSpec(const InputLineSpec &generic, InputLineSpec *slot) {
    std::memset(slot, 0, sizeof *slot);
    if (generic.dwLineCount == 0 || generic.ptLines == nullptr) return KT_OK;
    auto *lines =
        static_cast<InputSpecLine *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(InputSpecLine) * generic.dwLineCount));
    if (lines == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to clone input spec", 1);
    slot->ptLines = lines;
    slot->dwLineCount = generic.dwLineCount;
    slot->dwHasRestrictions = generic.dwHasRestrictions;
    for (uint32_t i = 0; i < generic.dwLineCount; ++i) {
        const InputSpecLine &from = generic.ptLines[i];
        InputSpecLine &to = lines[i];
        to = from;
        to.ptElements = nullptr;
        to.dwElementCount = 0;
        if (from.dwElementCount == 0 || from.ptElements == nullptr) continue;
        to.ptElements = static_cast<OLT *>(KTStoreFixed(from.ptElements, sizeof(OLT) * from.dwElementCount));
        if (to.ptElements == nullptr) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to clone input spec line", 1);
        }
        to.dwElementCount = from.dwElementCount;
    }
    return KT_OK;
}

// The refused names: a sorted, case-insensitive list of item texts that an
// item on an earlier position refused for the rest of the specification.
class RefusedNames {
public:
    RefusedNames() : list_(_ListCreate(KT_LIST_UNIQUE, KTListStrICmp, KT_LIST_STRINGS, nullptr)) {}
    ~RefusedNames() { KTListDelete(list_); }
    RefusedNames(const RefusedNames &) = delete;
    RefusedNames &operator=(const RefusedNames &) = delete;

    bool ok() const { return list_ != nullptr; }

    bool Holds(const char *name) const {
        uint64_t index = 0;
        int found = 0;
        return KTListFind(list_, name, &index, &found) == KT_OK && found != 0;
    }

    // Adds every member that the country data's InputElementRestriction
    // lists under the item.
    StatusCode AddRestrictionsOf(CountryData *cd, const char *item) {
        uint64_t count = 0;
        StatusCode status = KTCDF_GetInputRestrictionCount(cd, item, &count);
        for (uint64_t i = 0; status == KT_OK && i < count; ++i) {
            char member[256];
            status = KTCDF_GetInputRestriction(cd, item, i, member);
            if (status == KT_OK) status = _ListAdd(list_, member, nullptr);
        }
        return status;
    }

private:
    HLIST list_;
};

// What the resolution of one specification shares between its lines.
struct ResolveState {
    CountryData *cd;
    InputLineSpec *spec;
    RefusedNames *refused;
    bool barcodeSeen;
};

// Adds one existing element to the line; the line becomes restricted.
StatusCode ResolveAddElement(ResolveState &state, InputSpecLine &line, uint32_t lineNumber, const OLT &element) {
    if (KTCDF_GetItemName(state.cd, element.wObjectCode, element.wLevel, element.wTag, nullptr, 0, nullptr) !=
        KT_OK) {
        return SignalLineError(KT_ERR_TOK_INPUT_LINES,
                               "TOK: Address item, input line %u, invalid for country [item doesn't exist]",
                               lineNumber);
    }
    const StatusCode status = TOKInsertElement(&line.ptElements, &line.dwElementCount, &line.qwObjectMask, &element);
    if (status != KT_OK) {
        return _ErrorSignal(status, "TOK: Failed to add address item to overall input format spec", 1);
    }
    line.iRestricted = 1;
    state.spec->dwHasRestrictions = 1;
    return KT_OK;
}

// Resolves a specifier item into the elements of the country data it
// names: every level of the object when its level is any, every item of
// each level when its item is any.
StatusCode ResolveSpecifierItem(ResolveState &state, InputSpecLine &line, uint32_t lineNumber, const char *item) {
    if (std::strlen(item) != 3) {
        return SignalItemError(KT_ERR_TOK_INPUT_LINES, "TOK: Address item '%s', input line %u, invalid format", item,
                               lineNumber);
    }
    uint32_t object = KT_CDF_NONE;
    uint32_t level = KT_CDF_NONE;
    uint32_t itemNumber = KT_CDF_NONE;
    KTCDF_ParseSpecifier(item, &object, &level, &itemNumber);
    if (object == KT_CDF_NONE || object >= 64) {
        return SignalItemError(KT_ERR_TOK_INPUT_LINES,
                               "TOK: First character of address item '%s', input line %u, invalid object type", item,
                               lineNumber);
    }
    const uint32_t levels = KTCDF_GetLevels(state.cd, object);
    if (level == KT_CDF_NONE && levels == 0) {
        // An object without levels in this country: the line is restricted
        // to it without naming an element.
        line.iRestricted = 1;
        return KT_OK;
    }
    if (level != KT_CDF_NONE && level >= levels) {
        return SignalLineError(KT_ERR_TOK_INPUT_LINES,
                               "TOK: Address item, input line %u, invalid for country [level doesn't exist]",
                               lineNumber);
    }
    const uint32_t firstLevel = level == KT_CDF_NONE ? 0 : level;
    const uint32_t endLevel = level == KT_CDF_NONE ? levels : level + 1;
    for (uint32_t l = firstLevel; l < endLevel; ++l) {
        const uint32_t items = itemNumber == KT_CDF_NONE ? KTCDF_GetItemCount(state.cd, object, l) : 1;
        for (uint32_t i = 0; i < items; ++i) {
            const OLT element{object, l, itemNumber == KT_CDF_NONE ? i : itemNumber};
            const StatusCode status = ResolveAddElement(state, line, lineNumber, element);
            if (status != KT_OK) return status;
        }
    }
    return KT_OK;
}

// Resolves line number lineNumber (from 1): its mask and elements start
// empty, then every item that is not empty is checked and resolved.
StatusCode ResolveLine(ResolveState &state, InputSpecLine &line, uint32_t lineNumber) {
    line.qwObjectMask = 0;
    line.iRestricted = 0;
    line.sBarcodeSpecifier[0] = '\0';
    LineItemWalker items(line.sText);
    uint32_t counted = 0;
    while (items.Next()) {
        const char *item = items.item();
        if (item[0] == '\0') continue;
        if (state.cd == nullptr) return _ErrorSignal(KT_ERR_TOK_INPUT_LINES, "TOK: Unable to parse input lines", 1);
        const bool first = counted++ == 0;
        if (KTCDF_IsSingleInputLineElement(state.cd, item) && (!first || items.TextFollows())) {
            return SignalItemError(KT_ERR_TOK_INPUT_LINES,
                                   "TOK: Item '%s' on input line %u, may only appear on a line by itself", item,
                                   lineNumber);
        }
        if (state.refused->Holds(item)) {
            return SignalItemError(KT_ERR_TOK_INPUT_LINES, "TOK: Item '%s' cannot be configured on input line %u",
                                   item, lineNumber);
        }
        StatusCode status = state.refused->AddRestrictionsOf(state.cd, item);
        if (status != KT_OK) return status;
        char specifier[kResolveBarcodeKept];
        if (TOKIsExtBarcodeSpecifier(item, specifier, sizeof specifier)) {
            if (!first) {
                return _ErrorSignal(KT_ERR_TOK_INPUT_LINES,
                                    "TOK: Extended barcode item must appear on a line by itself", 1);
            }
            if (state.barcodeSeen) {
                return _ErrorSignal(KT_ERR_TOK_INPUT_LINES,
                                    "TOK: Extended barcode item already specified on previous line", 1);
            }
            state.barcodeSeen = true;
            std::memcpy(line.sBarcodeSpecifier, specifier, sizeof specifier);
            continue;
        }
        status = ResolveSpecifierItem(state, line, lineNumber, item);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// FRX: the elements of the third premise level leave every line; items 0,
// 1 and 2 of that level record their line (from 1) as the instance's
// premise lines. The line keeps its premise bit only while another premise
// element remains, and its restriction only while any element remains.
void ResolveFrxPremiseLines(TokeniserInstance *instance, InputLineSpec &spec) {
    // A resolution tried again after a failure starts from no premise lines.
    for (uint32_t &line : instance->adwPremiseLines) line = 0;
    for (uint32_t n = 0; n < spec.dwLineCount; ++n) {
        InputSpecLine &line = spec.ptLines[n];
        for (uint32_t e = line.dwElementCount; e-- > 0;) {
            const OLT element = line.ptElements[e];
            if (element.wObjectCode != KT_OBJ_PREMISE || element.wLevel != kResolveFrxPremiseLevel) continue;
            TOKRemoveElement(line.ptElements, &line.dwElementCount, &line.qwObjectMask, &element);
            if (element.wTag <= 2) instance->adwPremiseLines[element.wTag] = n + 1;
        }
        if (line.dwElementCount == 0) line.iRestricted = 0;
    }
}

}  // namespace

// Makes slot c of the instance the generic specification resolved against
// the instance's country data. 0 with the slot resolved; otherwise the
// first failing check's status (-12006 with its text, -1001) and the slot
// freed and unresolved. An EngineCountry outside 0 to 14 gives -12006.
StatusCode TOKResolveInputSpec(TokeniserInstance *ptInstance, uint32_t dwEngineCountry) {
    if (dwEngineCountry >= KT_TOK_COUNTRY_COUNT) {
        return _ErrorSignal(KT_ERR_TOK_INPUT_LINES, "TOK: Unable to parse input lines", 1);
    }
    InputLineSpec &slot = ptInstance->atLineSpecs[dwEngineCountry];
    DestroySpec(&slot);
    StatusCode status = ResolveCloneSpec(ptInstance->tGenericSpec, &slot);
    if (status == KT_OK) {
        RefusedNames refused;
        if (!refused.ok()) {
            status = _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Couldn't create restricted elements list", 1);
        } else {
            ResolveState state{ptInstance->ptCountryData, &slot, &refused, false};
            for (uint32_t n = 0; status == KT_OK && n < slot.dwLineCount; ++n) {
                status = ResolveLine(state, slot.ptLines[n], n + 1);
            }
        }
    }
    if (status != KT_OK) {
        DestroySpec(&slot);
        return status;
    }
    if (dwEngineCountry == KT_ENGINE_COUNTRY_FRX) ResolveFrxPremiseLines(ptInstance, slot);
    slot.dwResolved = 1;
    return KT_OK;
}
