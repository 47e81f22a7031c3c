// The fixed field lists and single items of the names and Australian data
// plugins (ovd_plugin_fixed.h).
#include "overlay/plugins/ovd_plugin_fixed.h"

#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "overlay/plugins/ovd_plugin_gen_internal.h"

namespace kt::overlay {
namespace {

// Builds and tears down a set's definition from a constant field list, and fills the set's single
// item with copied texts. Values point at fields inside the definition, so items are always freed
// before the fields. Partly built structures are attached to the set early, which lets the
// ordinary release functions undo a failure halfway.
char *CopyFixedPluginText(std::string_view text) {
    char *copy = static_cast<char *>(_AllocFixed(0, text.size() + 1));
    if (copy == nullptr) return nullptr;
    // An empty view may carry a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!text.empty()) std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

}  // namespace

void ReleaseFixedFields(OverlayDataSet *set) {
    FreePluginItems(set);
    OverlaySetDefinition *definition = set->ptDefinition;
    if (definition == nullptr) return;
    // The null test serves the call from DescribeFixedFields after the field array could not be
    // allocated.
    for (uint64_t i = 0; definition->ptFields != nullptr && i < definition->qwFieldCount; ++i) {
        KTFreeFixed(definition->ptFields[i].psCode);
        KTFreeFixed(definition->ptFields[i].psFormat);
    }
    KTFreeFixed(definition->ptFields);
    KTFreeFixed(definition);
    // Cleared so that a second release stops at the null test above.
    set->ptDefinition = nullptr;
}

StatusCode DescribeFixedFields(OverlayDataSet *set, std::span<const FixedFieldSpec> fields) {
    auto *definition = static_cast<OverlaySetDefinition *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlaySetDefinition)));
    if (definition == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating the set's fields", 1);
    set->ptDefinition = definition;
    // Zeroed, so fields not reached before a failure hold null texts when the release walks the
    // array.
    definition->ptFields =
        static_cast<OverlayDataField *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayDataField) * fields.size()));
    if (definition->ptFields == nullptr) {
        ReleaseFixedFields(set);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating the set's fields", 1);
    }
    // Set before the loop: a failure inside it must release the texts copied so far.
    definition->qwFieldCount = fields.size();
    for (size_t i = 0; i < fields.size(); ++i) {
        OverlayDataField &field = definition->ptFields[i];
        field.psCode = CopyFixedPluginText(fields[i].name);
        // A heap copy even of the empty text, because the release frees psFormat for each field.
        field.psFormat = CopyFixedPluginText("");
        field.qwLength = fields[i].length;
        field.qwFlags = 0;
        if (field.psCode == nullptr || field.psFormat == nullptr) {
            ReleaseFixedFields(set);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating the set's fields", 1);
        }
    }
    return KT_OK;
}

bool FillFixedValue(OverlayValue &value, const OverlayDataField *field, std::string_view text) {
    // Borrowed from the definition, not copied.
    value.uField.ptData = field;
    value.qwFlags = 0;
    value.psValue = CopyFixedPluginText(text);
    return value.psValue != nullptr;
}

StatusCode SetFixedItem(OverlayDataSet *set, std::span<const std::string_view> texts) {
    FreePluginItems(set);
    OverlayItem *item = AllocPluginItem(texts.size());
    if (item == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating result structure", 1);
    // Attached before its values are filled, so FreePluginItems can find and free a half-filled
    // item.
    set->ptItems = item;
    set->qwItemCount = 1;
    for (size_t i = 0; i < texts.size(); ++i) {
        // The definition must have at least as many fields as there are texts; value i is tied to
        // field i.
        if (!FillFixedValue(item->ptValues[i], &set->ptDefinition->ptFields[i], texts[i])) {
            FreePluginItems(set);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating result structure", 1);
        }
    }
    return KT_OK;
}

}  // namespace kt::overlay
