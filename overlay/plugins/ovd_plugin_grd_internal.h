// The grid-reference Overlay plugin's parts as pure functions: the layout
// of a "GRD-" data block (record types, field definitions), and the
// printing of a field's value (zero-padded number, decimals rule, National
// Grid reference). The plugin entry (ovd_plugin_grd.cpp) joins them to the
// reader's set records. Folder dependencies: the kernel only.
//
// Data block (after its u32 size), little-endian:
//   u8 record type count T; T record types, each: u8 slot (0 to T-1), u32
//   bit count, that many u32 field ids (the field that receives each bit,
//   in bit order), u32 base count, that many i32 base values (base value i
//   is added to the field whose id is i);
//   one byte that is not read;
//   u8 field definition count F; F definitions, each: handler name
//   (NUL-terminated, "" = "STANDARD"), u32 id (bit 0x10000000: hidden),
//   i32 decimals, u32 table, u32 column, u32 link, u32 group, format text
//   (NUL-terminated), u32 flags, u32 exclusions ended by 0xFFFFFFFF (a
//   definition with any exclusion is dropped and not counted);
//   the TableStructure (kt_overlay_plugins.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kt_overlay_plugins.h"
#include "overlay/plugins/ovd_plugin_gen_internal.h"

namespace kt::overlay {

// A field id with this bit is hidden: it has no description and no value.
constexpr uint32_t kGrdHiddenField = 0x10000000u;
// A record bit or base value that no field receives; a field without link.
constexpr uint32_t kGrdNoField = 0xFFFFFFFFu;
// The largest decimal count a definition may give: a field is at most
// 65535 characters wide, so no point can be placed further. A negative
// count pads to the field's width and needs no bound.
constexpr int32_t kGrdMaxDecimals = 65535;

enum class GrdHandler : uint8_t { kStandard, kEasting, kNorthing, kLandranger, kLinked, kImputeAll };

// The handler of a name ("" stands for "STANDARD"); false for a name that
// is none of the six.
bool FindGrdHandler(std::string_view name, GrdHandler *handler);

struct GrdRecordType {
    bool present = false;
    uint32_t bitCount = 0;
    uint32_t *bitFields = nullptr;  // per record bit: the index of its field, or kGrdNoField
    uint32_t baseCount = 0;
    int32_t *bases = nullptr;
    uint32_t *baseFields = nullptr;  // per base value: the index of the field whose id is its index
};

struct GrdFieldDef {
    GrdHandler handler = GrdHandler::kStandard;
    uint32_t id = 0;
    int32_t decimals = 0;
    uint32_t table = 0;
    uint32_t column = 0;
    uint32_t link = 0;
    uint32_t group = 0;
    uint32_t flags = 0;
    const char *format = "";  // NUL-terminated inside the block
    // Resolved at load: the linked field (OSEASTING, OSNORTHING,
    // LINKEDFIELD) or the easting field (OSLANDRANGER), and the northing
    // field (OSLANDRANGER); kGrdNoField when the handler has none.
    uint32_t linkIndex = kGrdNoField;
    uint32_t northingIndex = kGrdNoField;

    bool Hidden() const { return (id & kGrdHiddenField) != 0; }
};

// A parsed block; arrays allocated with _AllocFixed, texts inside the block.
struct GrdLayout {
    GrdRecordType *types = nullptr;
    uint32_t typeCount = 0;
    GrdFieldDef *fields = nullptr;
    uint32_t fieldCount = 0;
    uint64_t structureOffset = 0;  // where the TableStructure begins
};

// Reads the record types and field definitions at the start of block, maps
// every record bit and base value to its field and resolves the handlers'
// links. 0; KT_ERR_WD2_NO_PLUGIN_DATA for a block cut short, a slot out of
// range or given twice, an unknown handler name, decimals beyond
// kGrdMaxDecimals or a link to a field that is not there; -1001. On failure
// *layout is empty.
StatusCode ParseGrdLayout(std::span<const uint8_t> block, GrdLayout *layout);
void FreeGrdLayout(GrdLayout *layout);

// ---- Printing ---------------------------------------------------------------

// Sets text to value in decimal, zero-padded after any "-" to at least width
// characters ("%0*li").
void PrintGrdNumber(int64_t value, uint64_t width, GenText &text);

// The decimals rule on text for a field of width characters. decimals > 0:
// a "." before the last decimals characters (zeros added in front when the
// text has no more), then leading zeros dropped while a digit follows (one
// zero stays before the point); a leading "-" stays in front. decimals < 0:
// "0" appended until the text has width characters. 0: nothing. scratch is
// working space; text may change its buffer.
void ApplyGrdDecimals(GenText &text, uint64_t width, int32_t decimals, GenText &scratch);

// The National Grid reference for a field of width 8, 10, 12 or 14 (easting
// and northing in units of 100 m, 10 m, 1 m or 0.1 m): the letters of the
// 500 km and 100 km squares, then the easting and the northing texts
// without their first two characters. False (text untouched) for any other
// width, a negative easting or northing, or a square outside the grid.
bool PrintGrdGridReference(int64_t easting, int64_t northing, uint64_t width, std::string_view eastingText,
                           std::string_view northingText, GenText &text);

}  // namespace kt::overlay
