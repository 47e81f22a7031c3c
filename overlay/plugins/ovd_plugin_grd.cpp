// GrdPlugin, the data plugin of Overlay sets whose code begins "GRD-": the
// file describes record types whose bits are spread over numbered fields,
// each field printed by a named handler (a plain number, National Grid
// eastings, northings and references, a copy of another field, the
// imputed mark of a group of fields). The set has one item, owned by the
// plugin's state, whose values are the visible fields' texts; each
// evaluation fills it and clearing detaches it from the set.
#include <cstring>
#include <new>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "overlay/plugins/ovd_plugin_grd_internal.h"
#include "overlay/plugins/ovd_plugin_table.h"

namespace kt::overlay {
namespace {

// A field while records are evaluated.
struct GrdFieldState {
    bool hasValue = false;
    uint64_t value = 0;      // two's complement of the signed value (wraps, never overflows)
    uint64_t width = 0;      // the naming column's length (0 for a hidden field without one)
    GenText text;            // what the handler printed, NUL-terminated
    OverlayValue *out = nullptr;  // the field's value in the item; none for a hidden field

    int64_t Signed() const { return static_cast<int64_t>(value); }
};

// What the plugin keeps for its set, as the definition's plugin state.
struct GrdState {
    uint8_t *block = nullptr;
    uint64_t blockSize = 0;
    GrdLayout layout;
    TableStructure structure{};
    GrdFieldState *fields = nullptr;  // layout.fieldCount of them
    OverlayItem *item = nullptr;      // the set's one item
    GenText scratch;
};

GrdState *GrdStateOf(const OverlayDataSet *set) {
    if (set->ptDefinition == nullptr) return nullptr;
    return static_cast<GrdState *>(set->ptDefinition->pvPluginState);
}

void FreeGrdState(GrdState *state) {
    if (state == nullptr) return;
    for (uint32_t f = 0; state->fields != nullptr && f < state->layout.fieldCount; ++f) state->fields[f].text.Free();
    KTFreeFixed(state->fields);
    if (state->item != nullptr) KTFreeFixed(state->item->ptValues);
    KTFreeFixed(state->item);
    state->scratch.Free();
    FreeGrdLayout(&state->layout);
    DestroyTableStructure(&state->structure);
    KTFreeFixed(state->block);
    state->~GrdState();
    KTFreeFixed(state);
}

void FreeGrdFields(OverlayDataField *fields, uint64_t count) {
    for (uint64_t i = 0; fields != nullptr && i < count; ++i) {
        KTFreeFixed(fields[i].psCode);
        KTFreeFixed(fields[i].psFormat);
    }
    KTFreeFixed(fields);
}

// Empties every accumulator, text and value flag; the item leaves the set.
void ClearGrd(OverlayDataSet *set) {
    set->ptItems = nullptr;
    set->qwItemCount = 0;
    GrdState *state = GrdStateOf(set);
    if (state == nullptr || state->fields == nullptr) return;
    for (uint32_t f = 0; f < state->layout.fieldCount; ++f) {
        GrdFieldState &field = state->fields[f];
        field.hasValue = false;
        field.value = 0;
        field.text.Clear();
        field.text.failed = false;
        if (field.text.data != nullptr) field.text.data[0] = '\0';
        if (field.out != nullptr) {
            field.out->psValue = field.text.data;
            field.out->qwFlags = 0;
        }
    }
    state->scratch.failed = false;
}

// Frees what the plugin built for the set (the reader frees the
// definition's code and name itself).
void ReleaseGrd(OverlayDataSet *set) {
    set->ptItems = nullptr;
    set->qwItemCount = 0;
    OverlaySetDefinition *definition = set->ptDefinition;
    if (definition == nullptr) return;
    FreeGrdFields(definition->ptFields, definition->qwFieldCount);
    FreeGrdState(static_cast<GrdState *>(definition->pvPluginState));
    KTFreeFixed(definition);
    set->ptDefinition = nullptr;
}

// The column that names a field, or none.
const LangColumn *GrdColumn(const LangEntry &lang, const GrdFieldDef &field) {
    if (field.table >= lang.dwTableCount) return nullptr;
    const LangTable &table = lang.ptTables[field.table];
    if (field.column >= table.dwColumnCount) return nullptr;
    return &table.ptColumns[field.column];
}

char *CopyGrdText(const char *text) {
    if (text == nullptr) text = "";
    return static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
}

// The field states, the visible fields' descriptions and the item whose
// values are their texts (each a zeroed buffer of the field's length + 1).
StatusCode DescribeGrdFields(GrdState &state, const LangEntry &lang, OverlaySetDefinition *definition) {
    const uint32_t count = state.layout.fieldCount;
    uint64_t visible = 0;
    for (uint32_t f = 0; f < count; ++f) {
        const GrdFieldDef &field = state.layout.fields[f];
        if (!field.Hidden() && GrdColumn(lang, field) == nullptr) {
            return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "field without its column");
        }
        if (!field.Hidden()) ++visible;
    }
    if (count != 0) {
        void *memory = _AllocFixed(KT_ALLOC_ZERO, count * sizeof(GrdFieldState));
        if (memory == nullptr) return KT_ERR_NO_MEMORY;
        state.fields = static_cast<GrdFieldState *>(memory);
        for (uint32_t f = 0; f < count; ++f) new (&state.fields[f]) GrdFieldState();
    }
    state.item = AllocPluginItem(visible);
    if (state.item == nullptr) return KT_ERR_NO_MEMORY;
    if (visible != 0) {
        definition->ptFields =
            static_cast<OverlayDataField *>(_AllocFixed(KT_ALLOC_ZERO, visible * sizeof(OverlayDataField)));
        if (definition->ptFields == nullptr) return KT_ERR_NO_MEMORY;
    }
    uint64_t next = 0;
    for (uint32_t f = 0; f < count; ++f) {
        const GrdFieldDef &field = state.layout.fields[f];
        GrdFieldState &fieldState = state.fields[f];
        const LangColumn *column = GrdColumn(lang, field);
        fieldState.width = column != nullptr ? column->dwFieldLength : 0;
        fieldState.text.data = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, fieldState.width + 1));
        if (fieldState.text.data == nullptr) return KT_ERR_NO_MEMORY;
        fieldState.text.capacity = fieldState.width + 1;
        if (field.Hidden()) continue;
        OverlayDataField &description = definition->ptFields[next];
        definition->qwFieldCount = next + 1;  // what Release frees
        description.psCode = CopyGrdText(column->psName);
        description.psFormat = CopyGrdText(field.format);
        description.qwLength = column->dwFieldLength;
        description.qwFlags = field.flags;
        if (description.psCode == nullptr || description.psFormat == nullptr) return KT_ERR_NO_MEMORY;
        OverlayValue &value = state.item->ptValues[next];
        value.uField.ptData = &description;
        value.psValue = fieldState.text.data;
        fieldState.out = &value;
        ++next;
    }
    return KT_OK;
}

StatusCode InitialiseGrd(OverlayDataSet *set) {
    OverlaySetDefinition *definition =
        static_cast<OverlaySetDefinition *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlaySetDefinition)));
    if (definition == nullptr) return KT_ERR_NO_MEMORY;
    set->ptDefinition = definition;
    void *memory = _AllocFixed(KT_ALLOC_ZERO, sizeof(GrdState));
    if (memory == nullptr) {
        ReleaseGrd(set);
        return KT_ERR_NO_MEMORY;
    }
    GrdState *state = new (memory) GrdState();
    definition->pvPluginState = state;

    StatusCode status = ReadPluginDataBlock(set, &state->block, &state->blockSize);
    if (status == KT_OK) status = ParseGrdLayout({state->block, state->blockSize}, &state->layout);
    if (status == KT_OK) {
        const uint64_t at = state->layout.structureOffset;
        status = CreateTableStructure(state->block + at, state->blockSize - at, &state->structure);
    }
    const LangEntry *lang = nullptr;
    if (status == KT_OK) {
        lang = FindLangEntry(ReaderLanguage(set), &state->structure);
        if (lang == nullptr) status = KT_ERR_WD2_NO_PLUGIN_DATA;
    }
    if (status == KT_OK) status = DescribeGrdFields(*state, *lang, definition);
    if (status == KT_OK) {
        definition->psName = CopyGrdText(lang->psSetName);
        if (definition->psName == nullptr) status = KT_ERR_NO_MEMORY;
    }
    if (status != KT_OK) {
        ReleaseGrd(set);
        if (status == KT_ERR_NO_MEMORY) _ErrorSignal(status, "Allocating grid set", 1);
        return status;
    }
    return KT_OK;
}

// Gives a text that lost its buffer to a failed evaluation an empty one, so
// that every value points at a text. False when memory runs out.
bool EnsureGrdTextBuffer(GenText &text) {
    text.data = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, 1));
    text.capacity = text.data != nullptr ? 1 : 0;
    text.length = 0;
    return text.data != nullptr;
}

// Sets field's text to a copy of another text.
void CopyGrdFieldText(GrdFieldState &field, const GenText &from) {
    field.text.Clear();
    field.text.Append(from.View());
}

void PrintGrdOwnValue(GrdFieldState &field, const GrdFieldDef &def, GenText &scratch) {
    PrintGrdNumber(field.Signed(), field.width, field.text);
    ApplyGrdDecimals(field.text, field.width, def.decimals, scratch);
}

// Runs field f's evaluation action.
void EvaluateGrdField(GrdState &state, uint32_t f) {
    const GrdFieldDef &def = state.layout.fields[f];
    GrdFieldState &field = state.fields[f];
    switch (def.handler) {
        case GrdHandler::kStandard: PrintGrdOwnValue(field, def, state.scratch); break;
        case GrdHandler::kEasting:
        case GrdHandler::kNorthing: {
            const GrdFieldState &linked = state.fields[def.linkIndex];
            if (field.hasValue) {
                PrintGrdOwnValue(field, def, state.scratch);
            } else if (linked.hasValue && &linked != &field) {
                field.value = linked.value;
                field.hasValue = true;
                CopyGrdFieldText(field, linked.text);
            }
            break;
        }
        case GrdHandler::kLinked: {
            const GrdFieldState &linked = state.fields[def.linkIndex];
            if (!linked.hasValue) break;
            field.hasValue = true;
            if (&linked != &field) CopyGrdFieldText(field, linked.text);
            ApplyGrdDecimals(field.text, field.width, def.decimals, state.scratch);
            break;
        }
        case GrdHandler::kLandranger: {
            const GrdFieldState &easting = state.fields[def.linkIndex];
            const GrdFieldState &northing = state.fields[def.northingIndex];
            if (!easting.hasValue) break;
            // Outside the grid the value stays empty.
            PrintGrdGridReference(easting.Signed(), northing.Signed(), field.width, easting.text.View(),
                                  northing.text.View(), field.text);
            break;
        }
        case GrdHandler::kImputeAll: {
            if (!field.hasValue || field.value == 0) break;
            const uint32_t group = def.id & ~kGrdHiddenField;
            for (uint32_t g = 0; g < state.layout.fieldCount; ++g) {
                const GrdFieldDef &member = state.layout.fields[g];
                if ((member.flags & KT_OVERLAY_FIELD_IMPUTABLE) == 0 || member.group != group) continue;
                if (state.fields[g].out != nullptr) state.fields[g].out->qwFlags |= KT_OVERLAY_VALUE_IMPUTED;
            }
            break;
        }
    }
}

StatusCode EvaluateGrd(OverlayDataSet *set, const uint8_t *bits) {
    // Each record starts from empty fields.
    ClearGrd(set);
    GrdState *state = GrdStateOf(set);
    if (state == nullptr || state->item == nullptr) return KT_ERR_WD2_NO_PLUGIN_DATA;
    GenBits reader(bits, bits == nullptr ? 0 : set->qwBitLength);
    uint64_t typeIndex = 0;
    if (!reader.Read(8, &typeIndex) || typeIndex >= state->layout.typeCount) {
        return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record type");
    }
    const GrdRecordType &type = state->layout.types[typeIndex];
    if (reader.BitCount() - 8 != type.bitCount) {
        return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record of the wrong length for its type");
    }

    for (uint32_t i = 0; i < type.bitCount; ++i) {
        uint64_t bit = 0;
        reader.Read(1, &bit);
        if (type.bitFields[i] == kGrdNoField) continue;
        GrdFieldState &field = state->fields[type.bitFields[i]];
        field.value = field.value * 2 + bit;
        field.hasValue = true;
    }
    for (uint32_t i = 0; i < type.baseCount; ++i) {
        if (type.baseFields[i] == kGrdNoField) continue;
        GrdFieldState &field = state->fields[type.baseFields[i]];
        field.value += static_cast<uint64_t>(static_cast<int64_t>(type.bases[i]));
    }
    for (uint32_t f = 0; f < state->layout.fieldCount; ++f) EvaluateGrdField(*state, f);

    bool failed = state->scratch.failed;
    for (uint32_t f = 0; f < state->layout.fieldCount; ++f) {
        GrdFieldState &field = state->fields[f];
        if (field.text.data == nullptr && !EnsureGrdTextBuffer(field.text)) failed = true;
        failed = failed || field.text.failed;
        if (field.out != nullptr) field.out->psValue = field.text.data;
    }
    if (failed) {
        ClearGrd(set);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating result structure", 1);
    }
    set->ptItems = state->item;
    set->qwItemCount = 1;
    return KT_OK;
}

}  // namespace
}  // namespace kt::overlay

extern "C" KT_API StatusCode GrdPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument) {
    using namespace kt::overlay;
    if (ptSet == nullptr) return KT_ERR_WD2_BAD_FUNCTION;
    switch (qwRequest) {
        case KT_OVD_PLUGIN_INITIALISE: return InitialiseGrd(ptSet);
        case KT_OVD_PLUGIN_RELEASE: ReleaseGrd(ptSet); return KT_OK;
        case KT_OVD_PLUGIN_EVALUATE: return EvaluateGrd(ptSet, static_cast<const uint8_t *>(pvArgument));
        // The item stays the plugin's; clearing only detaches it.
        case KT_OVD_PLUGIN_CLEAR: ClearGrd(ptSet); return KT_OK;
        default: return KT_ERR_WD2_BAD_FUNCTION;
    }
}
