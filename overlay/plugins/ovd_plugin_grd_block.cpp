// Reading the layout of a grid-reference Overlay set's data block: its
// record types and field definitions (layout in ovd_plugin_grd_internal.h),
// every count checked against the bytes that remain before it sizes an
// array.
#include <cstring>

#include "kernel/strings/kt_bytes.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "overlay/plugins/ovd_plugin_grd_internal.h"

namespace kt::overlay {
namespace {

// Turns the front of a block into a GrdLayout in two passes. The first walks the bytes in order,
// filling the record types and then the fields, and leaves ids as they were read. The second
// replaces ids by positions in the field array, which it can do only once the last definition is
// in, because a bit or link may name a field that comes later. Errors return at once with the
// layout half filled, and ParseGrdLayout alone cleans up. Field formats point into the block, so
// the block must outlive the layout.
constexpr uint32_t kGrdEndOfExclusions = 0xFFFFFFFFu;

struct GrdHandlerName {
    const char *name;
    GrdHandler handler;
};
constexpr GrdHandlerName kGrdHandlerNames[] = {
    {"STANDARD", GrdHandler::kStandard},     {"OSEASTING", GrdHandler::kEasting},
    {"OSNORTHING", GrdHandler::kNorthing},   {"OSLANDRANGER", GrdHandler::kLandranger},
    {"LINKEDFIELD", GrdHandler::kLinked},    {"IMPUTEALLFIELDS", GrdHandler::kImputeAll},
};

// count u32 values of the reader into a new array (none for 0).
// KT_ERR_WD2_NO_PLUGIN_DATA when the bytes run out (before anything is
// allocated); -1001.
template <typename T>
StatusCode ReadGrdWords(ByteReader &reader, uint32_t count, T **out) {
    *out = nullptr;
    if (count == 0) return KT_OK;
    // Dividing the remaining bytes avoids the wrap that count * 4 would have in 32 bits. With 11
    // bytes left, 11 / 4 = 2, so a count of 2 passes and 3 is refused.
    if (reader.Remaining() / 4 < count) {
        return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "type count larger than the block");
    }
    *out = static_cast<T *>(_AllocFixed(0, uint64_t{count} * sizeof(T)));
    if (*out == nullptr) return KT_ERR_NO_MEMORY;
    // For the signed base values the cast keeps the bit pattern, so 0xFFFFFFFF becomes -1.
    for (uint32_t i = 0; i < count; ++i) (*out)[i] = static_cast<T>(reader.GetU32());
    return KT_OK;
}

StatusCode ReadGrdTypes(ByteReader &reader, GrdLayout *layout) {
    const uint32_t count = reader.GetU8();
    if (!reader.Ok()) return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "layout cut short");
    if (count == 0) return KT_OK;
    // Zeroed memory matters here: present must start false for the duplicate test, and array
    // pointers not yet reached must be null if a later record fails and the layout is freed.
    layout->types = static_cast<GrdRecordType *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(GrdRecordType)));
    if (layout->types == nullptr) return KT_ERR_NO_MEMORY;
    layout->typeCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = reader.GetU8();
        const uint32_t bitCount = reader.GetU32();
        // There are exactly count records, each slot is below count and none may repeat, so a
        // successful loop has filled every slot. For count 3 the order 2, 0, 1 is accepted, while
        // 0, 0 stops at the second record.
        if (!reader.Ok() || slot >= count || layout->types[slot].present) {
            return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "type slot");
        }
        GrdRecordType &type = layout->types[slot];
        type.present = true;
        type.bitCount = bitCount;
        StatusCode status = ReadGrdWords(reader, bitCount, &type.bitFields);
        if (status != KT_OK) return status;
        type.baseCount = reader.GetU32();
        if (!reader.Ok()) return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "type cut short");
        if ((status = ReadGrdWords(reader, type.baseCount, &type.bases)) != KT_OK) return status;
        if (type.baseCount != 0) {
            // Left unset here; ResolveGrdLayout writes every element once the fields are known.
            type.baseFields = static_cast<uint32_t *>(_AllocFixed(0, uint64_t{type.baseCount} * sizeof(uint32_t)));
            if (type.baseFields == nullptr) return KT_ERR_NO_MEMORY;
        }
    }
    return KT_OK;
}

// One definition; *kept false when its exclusion list is not empty.
StatusCode ReadGrdField(ByteReader &reader, GrdFieldDef *field, bool *kept) {
    const std::string_view handler = reader.GetCString();
    field->id = reader.GetU32();
    field->decimals = reader.GetI32();
    field->table = reader.GetU32();
    field->column = reader.GetU32();
    field->link = reader.GetU32();
    field->group = reader.GetU32();
    const std::string_view format = reader.GetCString();
    field->flags = reader.GetU32();
    // The list has no count of its own, so it is read up to its end mark. The loop also stops when
    // the reader fails, which keeps a missing mark from running on.
    uint32_t exclusions = 0;
    while (reader.Ok() && reader.GetU32() != kGrdEndOfExclusions) ++exclusions;
    if (!reader.Ok()) return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "field cut short");
    // The texts end in a NUL inside the block.
    field->format = format.data();
    *kept = exclusions == 0;
    // A dropped definition leaves before the handler and decimals checks, so an unknown handler
    // name in it does not reject the block. The reader already stands at the next definition.
    if (!*kept) return KT_OK;
    if (!FindGrdHandler(handler, &field->handler)) return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "field handler");
    if (field->decimals > kGrdMaxDecimals) return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "field decimals");
    return KT_OK;
}

StatusCode ReadGrdFields(ByteReader &reader, GrdLayout *layout) {
    const uint32_t count = reader.GetU8();
    if (!reader.Ok()) return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "field cut short");
    if (count == 0) return KT_OK;
    void *memory = _AllocFixed(KT_ALLOC_ZERO, count * sizeof(GrdFieldDef));
    if (memory == nullptr) return KT_ERR_NO_MEMORY;
    layout->fields = static_cast<GrdFieldDef *>(memory);
    for (uint32_t i = 0; i < count; ++i) {
        // The member defaults set linkIndex and northingIndex to kGrdNoField. The zeroed array
        // alone would give 0, which is a valid field index.
        GrdFieldDef field;
        bool kept = false;
        const StatusCode status = ReadGrdField(reader, &field, &kept);
        if (status != KT_OK) return status;
        // Kept fields are packed without gaps, so an index is not the position in the block. If
        // the second of four definitions is dropped, the fourth gets index 2.
        if (kept) layout->fields[layout->fieldCount++] = field;
    }
    return KT_OK;
}

// The first field whose id is id, or kGrdNoField.
uint32_t GrdFieldWithId(const GrdLayout &layout, uint32_t id) {
    for (uint32_t f = 0; f < layout.fieldCount; ++f) {
        if (layout.fields[f].id == id) return f;
    }
    return kGrdNoField;
}

uint32_t GrdFieldWithHandler(const GrdLayout &layout, GrdHandler handler) {
    for (uint32_t f = 0; f < layout.fieldCount; ++f) {
        if (layout.fields[f].handler == handler) return f;
    }
    return kGrdNoField;
}

// Record bits and base values to field indexes, and the handlers' links.
StatusCode ResolveGrdLayout(GrdLayout *layout) {
    for (uint32_t t = 0; t < layout->typeCount; ++t) {
        GrdRecordType &type = layout->types[t];
        // Ids are overwritten in place by indexes, so this may run only once per layout. An id
        // without a kept field becomes kGrdNoField and is no error, unlike a missing link below.
        for (uint32_t i = 0; i < type.bitCount; ++i) type.bitFields[i] = GrdFieldWithId(*layout, type.bitFields[i]);
        for (uint32_t i = 0; i < type.baseCount; ++i) type.baseFields[i] = GrdFieldWithId(*layout, i);
    }
    for (uint32_t f = 0; f < layout->fieldCount; ++f) {
        GrdFieldDef &field = layout->fields[f];
        switch (field.handler) {
            case GrdHandler::kEasting:
            case GrdHandler::kNorthing:
            case GrdHandler::kLinked:
                field.linkIndex = GrdFieldWithId(*layout, field.link);
                if (field.linkIndex == kGrdNoField) return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "field link");
                break;
            case GrdHandler::kLandranger:
                // The field's own link is not used: the first easting and the first northing field
                // of the set are taken, wherever they stand.
                field.linkIndex = GrdFieldWithHandler(*layout, GrdHandler::kEasting);
                field.northingIndex = GrdFieldWithHandler(*layout, GrdHandler::kNorthing);
                if (field.linkIndex == kGrdNoField || field.northingIndex == kGrdNoField) {
                    return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "field link");
                }
                break;
            case GrdHandler::kStandard:
            case GrdHandler::kImputeAll: break;
        }
    }
    return KT_OK;
}

}  // namespace

// Names must match exactly, including case. On false *handler is left unchanged.
bool FindGrdHandler(std::string_view name, GrdHandler *handler) {
    if (name.empty()) name = "STANDARD";
    for (const GrdHandlerName &row : kGrdHandlerNames) {
        if (name == row.name) {
            *handler = row.handler;
            return true;
        }
    }
    return false;
}

// The layout is reset without freeing, so one that still owns arrays must go through FreeGrdLayout
// first.
StatusCode ParseGrdLayout(std::span<const uint8_t> block, GrdLayout *layout) {
    *layout = GrdLayout{};
    ByteReader reader(block);
    StatusCode status = ReadGrdTypes(reader, layout);
    if (status == KT_OK && !reader.Skip(1)) status = kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "layout without its terminator");
    if (status == KT_OK) status = ReadGrdFields(reader, layout);
    if (status == KT_OK) status = ResolveGrdLayout(layout);
    if (status != KT_OK) {
        FreeGrdLayout(layout);
        return status;
    }
    layout->structureOffset = reader.Position();
    return KT_OK;
}

// Also handles a layout that parsing left half built, since typeCount is set only after the types
// array exists. The final reset clears pointers and counts, so a second call finds no old arrays.
void FreeGrdLayout(GrdLayout *layout) {
    for (uint32_t t = 0; layout->types != nullptr && t < layout->typeCount; ++t) {
        KTFreeFixed(layout->types[t].bitFields);
        KTFreeFixed(layout->types[t].bases);
        KTFreeFixed(layout->types[t].baseFields);
    }
    KTFreeFixed(layout->types);
    KTFreeFixed(layout->fields);
    *layout = GrdLayout{};
}

}  // namespace kt::overlay
