// The data plugin table of the Overlay data file reader: the first row
// whose prefix begins a set's code chooses its plugin.
#include "overlay/plugins/ovd_plugin_table.h"

#include <cstring>

namespace kt::overlay {
namespace {

constexpr DataPluginRow kRows[] = {
    {"GEN-", &GenPlugin},        {"GRD-", &GrdPlugin},       {"GRID", &GridPlugin},
    {"NAMES", &NamesPlugin},     {"AUSDOC-DX", &AusDocPlugin}, {"AUSMOS", &AusMosPlugin},
    {"AUSCCD", &AusCCDPlugin},   {"AUSREL", &AusRelPlugin},  {"AUSGCD", &AusGCCDPlugin},
    {"AUSGHS", &AusGHSEPlugin},  {"AUSNCD", &AusCCDPlugin},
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
