// NamesPlugin, the data plugin of Overlay sets whose code begins "NAMES":
// the persons recorded at an address, one item each, with the fields
// "Subpremise", "Surname", "Forename", "Initial", "Title" and "Initials"
// (length 256 each; "Title" never has a value). A 32-bit record is the
// big-endian bit offset of the address's person list in the names tree;
// the names data block is read on the first evaluation and kept as the
// plugin state (ovd_plugin_names_internal.h).
#include <cstring>
#include <new>
#include <string_view>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "overlay/plugins/ovd_plugin_dispatch.h"
#include "overlay/plugins/ovd_plugin_fixed.h"
#include "overlay/plugins/ovd_plugin_names_internal.h"

namespace kt::overlay {
namespace {

enum NamesField : uint32_t { kNamesSubpremise, kNamesSurname, kNamesForename, kNamesInitial, kNamesTitle, kNamesInitials };
constexpr FixedFieldSpec kNamesFields[] = {{"Subpremise", 256}, {"Surname", 256}, {"Forename", 256},
                                           {"Initial", 256},    {"Title", 256},   {"Initials", 256}};
constexpr uint64_t kNamesRecordBits = 32;
// The item array grows by this many items at a time.
constexpr uint64_t kNamesItemStep = 50;
// At most five values per person: "Title" has none and "Initial" only with an initial.
constexpr uint64_t kNamesMaxValues = 5;

NamesBlock *NamesBlockOf(const OverlayDataSet *set) {
    return set->ptDefinition == nullptr ? nullptr : static_cast<NamesBlock *>(set->ptDefinition->pvPluginState);
}

StatusCode InitialiseNames(OverlayDataSet *set) { return DescribeFixedFields(set, kNamesFields); }

void FreeNamesState(NamesBlock *block) {
    if (block == nullptr) return;
    FreeNamesBlock(block);
    block->~NamesBlock();
    KTFreeFixed(block);
}

void ReleaseNames(OverlayDataSet *set) {
    if (NamesBlock *block = NamesBlockOf(set)) {
        FreeNamesState(block);
        set->ptDefinition->pvPluginState = nullptr;
    }
    ReleaseFixedFields(set);
}

StatusCode LoadNamesState(OverlayDataSet *set) {
    void *memory = _AllocFixed(KT_ALLOC_ZERO, sizeof(NamesBlock));
    if (memory == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating the names block", 1);
    auto *block = new (memory) NamesBlock();
    const StatusCode status = LoadNamesBlock({set->hFile, set->qwFileSize}, set->qwPluginDataOffset, block);
    if (status != KT_OK) {
        FreeNamesState(block);
        return status;
    }
    set->ptDefinition->pvPluginState = block;
    return KT_OK;
}

// Appends each person handed over as an item of the set.
class NamesItemSink final : public NamesPersonSink {
public:
    explicit NamesItemSink(OverlayDataSet *set) : set_(set), fields_(set->ptDefinition->ptFields) {}

    StatusCode Person(const NamesPerson &person) override {
        if (set_->qwItemCount == capacity_ && !Grow()) return KT_ERR_NO_MEMORY;
        char initials[2];
        size_t initialsLength = 0;
        if (!person.forename.empty()) initials[initialsLength++] = person.forename[0];
        if (person.initial != 0) initials[initialsLength++] = person.initial;
        const struct {
            NamesField field;
            std::string_view text;
            bool present;
        } values[kNamesMaxValues] = {
            {kNamesSubpremise, person.subpremise, true},
            {kNamesSurname, person.surname, true},
            {kNamesForename, person.forename, true},
            {kNamesInitial, std::string_view(&person.initial, 1), person.initial != 0},
            {kNamesInitials, std::string_view(initials, initialsLength), true},
        };
        uint64_t count = 0;
        for (const auto &value : values) count += value.present ? 1 : 0;
        OverlayItem &item = set_->ptItems[set_->qwItemCount];
        item.ptValues = static_cast<OverlayValue *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayValue) * count));
        if (item.ptValues == nullptr) return KT_ERR_NO_MEMORY;
        item.qwValueCount = count;
        ++set_->qwItemCount;  // from here on the set frees what the item holds
        uint64_t next = 0;
        for (const auto &value : values) {
            if (!value.present) continue;
            if (!FillFixedValue(item.ptValues[next++], &fields_[value.field], value.text)) return KT_ERR_NO_MEMORY;
        }
        return KT_OK;
    }

private:
    bool Grow() {
        const uint64_t capacity = capacity_ + kNamesItemStep;
        void *items = _ReAllocFixed(set_->ptItems, 0, sizeof(OverlayItem) * capacity);
        if (items == nullptr) return false;
        set_->ptItems = static_cast<OverlayItem *>(items);
        std::memset(set_->ptItems + capacity_, 0, sizeof(OverlayItem) * kNamesItemStep);
        capacity_ = capacity;
        return true;
    }

    OverlayDataSet *set_;
    const OverlayDataField *fields_;
    uint64_t capacity_ = 0;
};

StatusCode EvaluateNames(OverlayDataSet *set, const uint8_t *bits) {
    FreePluginItems(set);
    if (set->ptDefinition == nullptr) return KT_ERR_WD2_NO_PLUGIN_DATA;
    if (NamesBlockOf(set) == nullptr) {
        const StatusCode status = LoadNamesState(set);
        if (status != KT_OK) return status;
    }
    if (bits == nullptr || set->qwBitLength != kNamesRecordBits) {
        return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record of the wrong length");
    }
    const uint32_t record = uint32_t{bits[0]} << 24 | uint32_t{bits[1]} << 16 | uint32_t{bits[2]} << 8 | bits[3];
    NamesItemSink sink(set);
    const StatusCode status = WalkNamesList({set->hFile, set->qwFileSize}, *NamesBlockOf(set), record,
                                            set->qwItemsToSkip, set->qwItemLimit, sink);
    if (status != KT_OK) {
        FreePluginItems(set);
        if (status == KT_ERR_NO_MEMORY) return _ErrorSignal(status, "Allocating result structure", 1);
    }
    return status;
}

}  // namespace
}  // namespace kt::overlay

extern "C" KT_API StatusCode NamesPlugin(OverlayDataSet *ptSet, uint64_t qwRequest, const void *pvArgument) {
    using namespace kt::overlay;
    static constexpr DataPluginOps kOps{&InitialiseNames, &ReleaseNames, &EvaluateNames};
    return DispatchDataPlugin(kOps, ptSet, qwRequest, pvArgument);
}
