// The data plugin table of the Overlay data file reader: the first row
// whose prefix begins a set's code chooses its plugin.
#include "overlay/ovd_plugin_table.h"

#include <cstring>

namespace kt::overlay {
namespace {

// Plugins are linked in as their sources join the folder (the folder's
// CMakeLists defines the KT_OVD_HAVE_* switches); a row without its plugin
// answers as no plugin at all.
#ifdef KT_OVD_HAVE_GEN_PLUGIN
constexpr OverlayDataPluginFn kGenPlugin = &GenPlugin;
#else
constexpr OverlayDataPluginFn kGenPlugin = nullptr;
#endif
#ifdef KT_OVD_HAVE_GRD_PLUGIN
constexpr OverlayDataPluginFn kGrdPlugin = &GrdPlugin;
#else
constexpr OverlayDataPluginFn kGrdPlugin = nullptr;
#endif
#ifdef KT_OVD_HAVE_GRID_PLUGIN
constexpr OverlayDataPluginFn kGridPlugin = &GridPlugin;
#else
constexpr OverlayDataPluginFn kGridPlugin = nullptr;
#endif
#ifdef KT_OVD_HAVE_NAMES_PLUGIN
constexpr OverlayDataPluginFn kNamesPlugin = &NamesPlugin;
#else
constexpr OverlayDataPluginFn kNamesPlugin = nullptr;
#endif
#ifdef KT_OVD_HAVE_AUSDOC_PLUGIN
constexpr OverlayDataPluginFn kAusDocPlugin = &AusDocPlugin;
#else
constexpr OverlayDataPluginFn kAusDocPlugin = nullptr;
#endif
#ifdef KT_OVD_HAVE_AUSCODE_PLUGINS
constexpr OverlayDataPluginFn kAusMosPlugin = &AusMosPlugin;
constexpr OverlayDataPluginFn kAusRelPlugin = &AusRelPlugin;
#else
constexpr OverlayDataPluginFn kAusMosPlugin = nullptr;
constexpr OverlayDataPluginFn kAusRelPlugin = nullptr;
#endif
#ifdef KT_OVD_HAVE_AUSCCD_PLUGIN
constexpr OverlayDataPluginFn kAusCCDPlugin = &AusCCDPlugin;
#else
constexpr OverlayDataPluginFn kAusCCDPlugin = nullptr;
#endif
#ifdef KT_OVD_HAVE_AUSGEO_PLUGINS
constexpr OverlayDataPluginFn kAusGCCDPlugin = &AusGCCDPlugin;
constexpr OverlayDataPluginFn kAusGHSEPlugin = &AusGHSEPlugin;
#else
constexpr OverlayDataPluginFn kAusGCCDPlugin = nullptr;
constexpr OverlayDataPluginFn kAusGHSEPlugin = nullptr;
#endif

constexpr DataPluginRow kRows[] = {
    {"GEN-", kGenPlugin},        {"GRD-", kGrdPlugin},       {"GRID", kGridPlugin},
    {"NAMES", kNamesPlugin},     {"AUSDOC-DX", kAusDocPlugin}, {"AUSMOS", kAusMosPlugin},
    {"AUSCCD", kAusCCDPlugin},   {"AUSREL", kAusRelPlugin},  {"AUSGCD", kAusGCCDPlugin},
    {"AUSGHS", kAusGHSEPlugin},  {"AUSNCD", kAusCCDPlugin},
};

}  // namespace

std::span<const DataPluginRow> DataPluginTable() { return kRows; }

OverlayDataPluginFn FindDataPlugin(const char *code) {
    if (code == nullptr) return nullptr;
    for (const DataPluginRow &row : kRows) {
        if (std::strncmp(code, row.prefix, std::strlen(row.prefix)) == 0) return row.plugin;
    }
    return nullptr;
}

}  // namespace kt::overlay
