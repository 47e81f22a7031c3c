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
#ifdef KT_OVD_HAVE_GRID_PLUGIN
constexpr OverlayDataPluginFn kGridPlugin = &GridPlugin;
#else
constexpr OverlayDataPluginFn kGridPlugin = nullptr;
#endif

// Rows of the grid-reference, names and Australian plugins that are not
// built yet hold none.
constexpr DataPluginRow kRows[] = {
    {"GEN-", kGenPlugin},   {"GRD-", nullptr},      {"GRID", kGridPlugin}, {"NAMES", nullptr},
    {"AUSDOC-DX", nullptr}, {"AUSMOS", nullptr},    {"AUSCCD", nullptr},   {"AUSREL", nullptr},
    {"AUSGCD", nullptr},    {"AUSGHS", nullptr},    {"AUSNCD", nullptr},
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
