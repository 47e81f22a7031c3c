// The data plugins of the Overlay data file reader: the table that chooses
// a set's plugin by the prefix of its code, the plugins' declarations, and
// the reader's services that plugins use. Folder dependencies: the overlay
// folder uses the kernel only.
#pragma once

#include <cstdint>
#include <span>

#include "kt_overlay_plugins.h"
#include "kt_overlay_reader.h"

namespace kt::overlay {

struct DataPluginRow {
    const char *prefix;
    OverlayDataPluginFn plugin;  // none while that plugin is not built
};

// The 11 rows in search order.
std::span<const DataPluginRow> DataPluginTable();

// The plugin of the first row whose prefix begins code (byte comparison
// over the prefix's length); none when no row matches or the first matching
// row holds no plugin (the caller answers KT_ERR_WD2_NO_PLUGIN).
OverlayDataPluginFn FindDataPlugin(const char *code);

// Data plugins, each (set, request KT_OVD_PLUGIN_*, argument) as the
// contract in kt_overlay_reader.h says; the exported C functions of
// kt_overlay_plugins.h.
// Each is defined in the file named beside it: the table links a plugin
// once that file is in the folder (overlay/CMakeLists.txt).
using ::GenPlugin;   // ovd_plugin_gen.cpp
using ::GrdPlugin;   // ovd_plugin_grd.cpp
using ::GridPlugin;  // ovd_plugin_grid.cpp
using ::NamesPlugin;     // ovd_plugin_names.cpp
using ::AusDocPlugin;    // ovd_plugin_aus_doc.cpp
using ::AusMosPlugin;    // ovd_plugin_aus_codes.cpp
using ::AusRelPlugin;    // ovd_plugin_aus_codes.cpp
using ::AusCCDPlugin;    // ovd_plugin_aus_ccd.cpp
using ::AusGCCDPlugin;   // ovd_plugin_aus_geo.cpp
using ::AusGHSEPlugin;   // ovd_plugin_aus_geo.cpp

// ---- Services of the reader for plugins ---------------------------------------

// The language name that the set's reader was opened with; nullptr when it
// was given none.
const char *ReaderLanguage(const OverlayDataSet *set);

// Reads the plugin data block of a set whose file is open (as it is during
// request 0): at the header's plugin data offset a u32 block size, then that
// many bytes. *block (allocated with _AllocFixed, freed by the caller with
// KTFreeFixed) receives those bytes and *size their count. 0;
// KT_ERR_WD2_NO_PLUGIN_DATA when the header gives no block offset (0);
// KT_ERR_READ_SEEK when the size or the block runs past the end of the file
// (before anything is allocated); KT_ERR_NO_MEMORY; file statuses.
StatusCode ReadPluginDataBlock(OverlayDataSet *set, uint8_t **block, uint64_t *size);

}  // namespace kt::overlay
