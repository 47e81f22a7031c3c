// What the barcode client plugins share: describing a barcode set, building
// its one item in the lookup's result, and reading texts of the matched
// address.
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_overlay_records.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "overlay/client/dcp_barcode.h"
#include "overlay/client/dcp_client.h"

namespace kt::overlay::dcp {

// Nothing is freed here on failure: the texts and fields stored so far stay in set for its owner
// to release.
StatusCode DescribeBarcodeSet(OverlaySetInfo *set, const char *code, std::string_view name,
                              std::initializer_list<BarcodeFieldSpec> fields) {
    set->psCode = StoreText(code);
    set->psName = StoreText(name);
    if (set->psCode == nullptr || set->psName == nullptr) return KT_ERR_NO_MEMORY;
    set->ptFields = static_cast<OverlayFieldInfo *>(_AllocFixed(KT_ALLOC_ZERO, fields.size() * sizeof(OverlayFieldInfo)));
    if (set->ptFields == nullptr) return KT_ERR_NO_MEMORY;
    // Set before the texts are copied, so the count covers the whole zeroed array even when a copy
    // fails partway and later entries still hold NULL.
    set->qwFieldCount = fields.size();
    OverlayFieldInfo *field = set->ptFields;
    for (const BarcodeFieldSpec &spec : fields) {
        field->psCode = StoreText(spec.code);
        field->psName = StoreText(spec.name);
        field->psFormat = StoreText(spec.format);
        field->qwLength = spec.length;
        field->qwFlags = KT_OVERLAY_FIELD_BARCODE;
        field->bClient = 0;
        if (field->psCode == nullptr || field->psName == nullptr || field->psFormat == nullptr) return KT_ERR_NO_MEMORY;
        ++field;
    }
    return KT_OK;
}

// Frees a half-built item when a step failed; after Keep there is nothing left to free.
BarcodeItem::~BarcodeItem() { FreeResultItems(&built_); }

// Builds one item with a value slot per field of the set. The slots point into the set's own field
// array, so the set must outlive the result.
StatusCode BarcodeItem::Create(const BarcodeMemoryTexts &texts) {
    built_.ptItems = static_cast<OverlayItem *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayItem)));
    if (built_.ptItems == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, texts.item, 1);
    built_.qwItemCount = 1;
    OverlayItem &item = built_.ptItems[0];
    item.ptValues = static_cast<OverlayValue *>(_AllocFixed(KT_ALLOC_ZERO, set_->qwFieldCount * sizeof(OverlayValue)));
    if (item.ptValues == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, texts.fields, 1);
    item.qwValueCount = set_->qwFieldCount;
    for (uint64_t i = 0; i < item.qwValueCount; ++i) item.ptValues[i].uField.ptInfo = &set_->ptFields[i];
    return KT_OK;
}

// Needs a successful Create first and an index below the set's field count; neither is checked.
StatusCode BarcodeItem::SetValue(uint64_t index, std::string_view text, const char *memoryText) {
    OverlayValue &value = built_.ptItems[0].ptValues[index];
    value.psValue = StoreText(text);
    return value.psValue != nullptr ? KT_OK : _ErrorSignal(KT_ERR_NO_MEMORY, memoryText, 1);
}

// Hands ownership to result, overwriting its pointer without freeing, so it must hold no items
// yet. Clearing built_ keeps the destructor from freeing what result now owns.
void BarcodeItem::Keep(OverlayResult *result) {
    result->ptItems = built_.ptItems;
    result->qwItemCount = built_.qwItemCount;
    built_.ptItems = nullptr;
    built_.qwItemCount = 0;
}

// The view points into the address record and is not a copy. A missing text and an empty one look
// the same to the caller.
std::string_view FirstText(const LLDLevel *level) {
    if (level == nullptr || level->wTagCount == 0 || level->ptTag == nullptr || level->ptTag[0].sTagData == nullptr) {
        return {};
    }
    return level->ptTag[0].sTagData;
}

std::string_view TextBefore(std::string_view text, char stop, size_t max) {
    // Without a stop byte, find gives npos and the whole text stays; "12", byte 11, "A" with stop
    // 11 gives "12".
    text = text.substr(0, text.find(stop));
    return text.substr(0, max);
}

bool BarcodeIsLetter(char c) {
    // The cast keeps bytes above 127 from becoming negative indexes.
    const auto folded = gachAsciiCodePage[static_cast<unsigned char>(c)];
    return (gabyAsciiAttr[folded] & KT_ATTR_LETTER) != 0;
}

}  // namespace kt::overlay::dcp
