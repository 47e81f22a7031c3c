// What the data plugins with a fixed field list share (the names plugin,
// the Australian plugins; the grid plugin its release): the set definition built from a constant list of
// field names and lengths (flags 0, format text ""), and the items whose
// values are copies of texts. Folder dependencies: the kernel only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kt_overlay_reader.h"
#include "kt_base.h"
#include "kt_status_kernel.h"

namespace kt::overlay {

struct FixedFieldSpec {
    const char *name;
    uint64_t length;
};

// Creates the set's definition with one field for each entry of fields, in
// order, and no plugin state.
// 0; KT_ERR_NO_MEMORY (signalled) with no definition left.
StatusCode DescribeFixedFields(OverlayDataSet *set, std::span<const FixedFieldSpec> fields);

// Frees the set's items, the fields and the definition (the plugin frees its
// own state first). The reader frees the definition's code and name itself.
void ReleaseFixedFields(OverlayDataSet *set);

// Fills value with its field and an owned copy of text. False when memory
// runs out (the value then holds no text).
bool FillFixedValue(OverlayValue &value, const OverlayDataField *field, std::string_view text);

// Gives the set one item whose value i is texts[i] for field i of the
// definition. 0; KT_ERR_NO_MEMORY (signalled) with no item left.
StatusCode SetFixedItem(OverlayDataSet *set, std::span<const std::string_view> texts);

}  // namespace kt::overlay
