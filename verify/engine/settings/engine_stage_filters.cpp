// The TermFilters parser: "DEF:", the fallback "BF" or "NF", then entries
// ";expression:filter list". A filter list is a run of groups, each an
// object letter, a level digit and an item digit, every group followed by
// one separator character; "0" means any. A group with both digits "0"
// stands for all of the country's elements of that object, one with only
// the item "0" for those of that level, any other for one element.
#include <cstring>
#include <string_view>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_countrydata.h"
#include "kt_lld.h"
#include "verify/engine/settings/engine_stage_support.h"
#include "verify/engine/settings/engine_stages.h"

namespace kt::engine {

using namespace stage_support;

namespace {

constexpr const char *kStageFilterSyntax = "VOV: Error parsing  filter script";
constexpr const char *kStageFilterLevelSyntax = "VOV: Error while parsing filter script";
// The dictionary keeps a term's filter count in a byte.
constexpr size_t kStageFilterMaxItems = 255;

// The country element array of an object (P, O, S, C, B, L); none for
// other objects.
const ElementArray *StageFilterCountryElements(const EngineInstance *instance, uint32_t objectCode) {
    static constexpr struct {
        char letter;
        CountryElementKind kind;
    } kStageFilterKinds[] = {{'P', kCountryPremise}, {'O', kCountryOrganisation}, {'S', kCountryStreet},
                        {'C', kCountryPostcode}, {'B', kCountryPoBox},       {'L', kCountryPlace}};
    for (const auto &entry : kStageFilterKinds) {
        const char letter[2] = {entry.letter, '\0'};
        if (KTCDF_ParseObjectCode(letter) == objectCode) return &instance->settings.countryElements[entry.kind];
    }
    return nullptr;
}

// A level or item digit: '0' any (kExprAny), else the specifier digit.
bool StageFilterDigit(char c, uint32_t *value) {
    if (c == '0') {
        *value = kExprAny;
        return true;
    }
    *value = KTCDF_ParseSpecifierDigit(c);
    return *value != KT_CDF_NONE;
}

StatusCode StageFilterAdd(kt::Vector<OLT> *items, const OLT &item) {
    if (items->size() >= kStageFilterMaxItems) return SignalSyntax(kStageFilterSyntax);
    items->push_back(item);
    return 0;
}

// Expands one three-character group into items.
StatusCode StageFilterExpandGroup(const EngineInstance *instance, std::string_view group, kt::Vector<OLT> *items) {
    const char letter[2] = {group[0], '\0'};
    const uint32_t objectCode = KTCDF_ParseObjectCode(letter);
    uint32_t level = 0;
    uint32_t item = 0;
    if (!StageFilterDigit(group[1], &level) || !StageFilterDigit(group[2], &item)) return SignalSyntax(kStageFilterSyntax);
    if (item != kExprAny) return StageFilterAdd(items, OLT{objectCode, level, item});
    const ElementArray *elements = StageFilterCountryElements(instance, objectCode);
    if (elements == nullptr) return SignalSyntax(level == kExprAny ? kStageFilterSyntax : kStageFilterLevelSyntax);
    if (elements->items == nullptr) return 0;
    for (uint32_t i = 0; i < elements->count; ++i) {
        if (level != kExprAny && elements->items[i].wLevel != level) continue;
        if (const StatusCode status = StageFilterAdd(items, elements->items[i]); status != 0) return status;
    }
    return 0;
}

StatusCode StageFilterExpandList(const EngineInstance *instance, std::string_view list, kt::Vector<OLT> *items) {
    while (!list.empty()) {
        if (list.size() < 3) return SignalSyntax(kStageFilterSyntax);
        if (const StatusCode status = StageFilterExpandGroup(instance, list.substr(0, 3), items); status != 0) return status;
        list.remove_prefix(list.size() > 3 ? 4 : 3);
    }
    return 0;
}

// One entry "expression:filter list" into a cleared record; on failure
// the record keeps nothing.
StatusCode StageFilterParseEntry(EngineInstance *instance, uint32_t stage, std::string_view entry, TermFilter *record) {
    // Without a ':' the whole entry is the expression and its list is empty.
    const size_t colon = entry.find(':');
    const std::string_view expression = colon == std::string_view::npos ? entry : entry.substr(0, colon);
    const std::string_view list = colon == std::string_view::npos ? std::string_view{} : entry.substr(colon + 1);
    OwnedExprTree expr;
    if (const StatusCode status = ParseExpression(instance, expression, stage, &expr); status != 0) {
        return status;
    }
    kt::Vector<OLT> items;
    if (const StatusCode status = StageFilterExpandList(instance, list, &items); status != 0) {
        return status;
    }
    OwnedBlock<OLT> filters;
    if (!items.empty()) {
        filters = AllocRecords<OLT>(items.size());
        if (!filters) return SignalNoMemory("VOV: Unable to allocate script filters");
        std::memcpy(filters.get(), items.data(), sizeof(OLT) * items.size());
    }
    record->filters = filters.release();
    record->count = static_cast<uint32_t>(items.size());
    record->expr = expr.release();
    return 0;
}

}  // namespace

StatusCode ParseFilterScript(EngineInstance *instance, uint32_t stage, const char *text) {
    if (const StatusCode status = CheckStageIndex(stage); status != 0) return status;
    std::string_view rest = ScriptText(text);
    if (rest.size() < 6 || !EqualsIgnoringCase(rest.substr(0, 4), "DEF:")) return SignalSyntax(kStageFilterSyntax);
    rest.remove_prefix(4);
    uint32_t fallback = 0;
    if (rest.starts_with("BF")) {
        fallback = 1;
    } else if (!rest.starts_with("NF")) {
        return SignalSyntax(kStageFilterSyntax);
    }
    rest.remove_prefix(2);
    if (!rest.empty()) {
        if (rest.front() != ';') return SignalSyntax(kStageFilterSyntax);
        rest.remove_prefix(1);
    }
    // A trailing ';' closes the last entry and opens none.
    if (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);
    const kt::Vector<std::string_view> entries = rest.empty() ? kt::Vector<std::string_view>() : SplitEntries(rest);

    // Without entries the stage still holds one empty filter record.
    const size_t records = entries.empty() ? 1 : entries.size();
    OwnedBlock<TermFilter> filters = AllocRecords<TermFilter>(records);
    if (!filters) {
        return SignalNoMemory(entries.empty() ? "VOV: Unable to allocate script filter buffer"
                                              : "VOV: Unable to allocate filter script");
    }
    StatusCode status = 0;
    size_t built = 0;
    for (; built < entries.size(); ++built) {
        status = StageFilterParseEntry(instance, stage, entries[built], &filters.get()[built]);
        if (status != 0) break;
    }
    if (status != 0) {
        for (size_t i = 0; i < built; ++i) {
            DestroyExprTree(filters.get()[i].expr);
            KTFreeFixed(filters.get()[i].filters);
        }
        return status;
    }
    StageScripts &scripts = instance->settings.stages.stages[stage];
    FreeStageFilters(&scripts);
    scripts.filters = filters.release();
    scripts.filterCount = static_cast<uint32_t>(entries.size());
    instance->settings.stages.filtersFallback = fallback;
    return 0;
}

}  // namespace kt::engine
