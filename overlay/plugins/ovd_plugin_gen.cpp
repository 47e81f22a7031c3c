// GenPlugin, the data plugin of Overlay sets whose code begins "GEN-": the
// file describes the set itself. Its data block holds a field program
// (ended by 0xFF) and a TableStructure right behind it; the plugin reads
// both at initialisation, describes the fields, and decodes each record
// into one item with one value per value instruction.
#include <cstring>
#include <new>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "overlay/plugins/ovd_plugin_dispatch.h"
#include "overlay/plugins/ovd_plugin_gen_internal.h"
#include "overlay/plugins/ovd_plugin_table.h"

namespace kt::overlay {
namespace {

// What the plugin keeps for its set, as the definition's plugin state.
struct GenState {
    uint8_t *block = nullptr;  // the data block (program, then structure)
    uint64_t blockSize = 0;
    GenProgram program;
    TableStructure structure{};
    const LangEntry *lang = nullptr;  // the entry in use, inside structure
    GenText text;                     // scratch for the values' texts
};

GenState *StateOf(const OverlayDataSet *set) {
    if (set->ptDefinition == nullptr) return nullptr;
    return static_cast<GenState *>(set->ptDefinition->pvPluginState);
}

void FreeState(GenState *state) {
    if (state == nullptr) return;
    FreeGenProgram(&state->program);
    DestroyTableStructure(&state->structure);
    state->text.Free();
    KTFreeFixed(state->block);
    state->~GenState();
    KTFreeFixed(state);
}

// Frees what the plugin built for the set: its items, fields, state and
// the definition (whose code and name the reader frees itself).
void Release(OverlayDataSet *set) {
    FreePluginItems(set);
    OverlaySetDefinition *definition = set->ptDefinition;
    if (definition == nullptr) return;
    FreeGenFields(definition->ptFields, definition->qwFieldCount);
    FreeState(static_cast<GenState *>(definition->pvPluginState));
    KTFreeFixed(definition);
    set->ptDefinition = nullptr;
}

StatusCode Initialise(OverlayDataSet *set) {
    OverlaySetDefinition *definition =
        static_cast<OverlaySetDefinition *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlaySetDefinition)));
    if (definition == nullptr) return KT_ERR_NO_MEMORY;
    set->ptDefinition = definition;
    void *memory = _AllocFixed(KT_ALLOC_ZERO, sizeof(GenState));
    if (memory == nullptr) {
        Release(set);
        return KT_ERR_NO_MEMORY;
    }
    GenState *state = new (memory) GenState();
    definition->pvPluginState = state;

    StatusCode status = ReadPluginDataBlock(set, &state->block, &state->blockSize);
    if (status == KT_OK) status = ParseGenProgram({state->block, state->blockSize}, &state->program);
    if (status == KT_OK) {
        status = CreateTableStructure(state->block + state->program.size, state->blockSize - state->program.size,
                                      &state->structure);
    }
    if (status == KT_OK) {
        state->lang = FindLangEntry(ReaderLanguage(set), &state->structure);
        status = CheckGenProgram(state->program, state->lang);
    }
    if (status == KT_OK) {
        const char *name = state->lang->psSetName != nullptr ? state->lang->psSetName : "";
        definition->psName = static_cast<char *>(KTStoreFixed(name, std::strlen(name) + 1));
        if (definition->psName == nullptr) status = KT_ERR_NO_MEMORY;
    }
    if (status == KT_OK) status = DescribeGenFields(state->program, *state->lang, &definition->ptFields);
    if (status != KT_OK) {
        // The name is the reader's only once initialisation succeeded.
        KTFreeFixed(definition->psName);
        definition->psName = nullptr;
        Release(set);
        return status;
    }
    definition->qwFieldCount = state->program.fieldCount;
    return KT_OK;
}

// Stores each value of the record with its field and an owned copy of its
// text.
class ItemFiller final : public GenValueSink {
public:
    ItemFiller(OverlayItem &item, const OverlayDataField *fields) : item_(item), fields_(fields) {}
    StatusCode Value(std::string_view text, uint64_t flags) override {
        if (next_ >= item_.qwValueCount) return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "more values than fields");
        OverlayValue &value = item_.ptValues[next_];
        value.uField.ptData = &fields_[next_];
        value.qwFlags = flags;
        value.psValue = static_cast<char *>(_AllocFixed(0, text.size() + 1));
        if (value.psValue == nullptr) return KT_ERR_NO_MEMORY;
        if (!text.empty()) std::memcpy(value.psValue, text.data(), text.size());
        value.psValue[text.size()] = '\0';
        ++next_;
        return KT_OK;
    }

private:
    OverlayItem &item_;
    const OverlayDataField *fields_;
    uint64_t next_ = 0;
};

StatusCode Evaluate(OverlayDataSet *set, const uint8_t *bits) {
    FreePluginItems(set);
    GenState *state = StateOf(set);
    if (state == nullptr || state->lang == nullptr) return KT_ERR_WD2_NO_PLUGIN_DATA;
    const uint64_t bitCount = bits == nullptr ? 0 : set->qwBitLength;
    // Sizing pass: the program must end exactly where the record does.
    uint64_t valueCount = 0;
    StatusCode status = DecodeGenRecord(state->program, *state->lang, bits, bitCount, nullptr, state->text, &valueCount);
    if (status != KT_OK) return status;
    OverlayItem *item = AllocPluginItem(valueCount);
    if (item == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating result structure", 1);
    set->ptItems = item;
    set->qwItemCount = 1;
    ItemFiller filler(*item, set->ptDefinition->ptFields);
    status = DecodeGenRecord(state->program, *state->lang, bits, bitCount, &filler, state->text, &valueCount);
    if (status != KT_OK) {
        FreePluginItems(set);
        if (status == KT_ERR_NO_MEMORY) _ErrorSignal(status, "Allocating result structure", 1);
    }
    return status;
}

}  // namespace

}  // namespace kt::overlay

extern "C" KT_API StatusCode GenPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument) {
    using namespace kt::overlay;
    static constexpr DataPluginOps kOps{&Initialise, &Release, &Evaluate};
    return DispatchDataPlugin(kOps, ptSet, qwRequest, pvArgument);
}
