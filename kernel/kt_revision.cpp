// Revision texts of the components linked into the library, collected into
// the exported table gapsRevisionInformation.
//
// Each text is a line break, the marker, the component code, a blank, the
// version, the revision in parentheses, ":CC  FASTER" and a line break. The
// marker is assembled at run time from pieces, so that it occurs in the
// library's data only inside the finished revision texts.
#include <cstdio>
#include <cstring>
#include <string>

#include "kt_general.h"

namespace {

struct ComponentRevision {
    const char *code;
    const char *version;
    const char *revision;
};

// Ordered by component code; the batch component, when linked, goes last.
constexpr ComponentRevision kComponents[] = {
    {"KTKRNLF", "2.30", "1.252.1.8"},
};
constexpr size_t kComponentCount = sizeof kComponents / sizeof kComponents[0];
constexpr size_t kTextSize = 96;

char g_texts[kComponentCount][kTextSize];

}  // namespace

extern "C" {
KT_API const char *gapsRevisionInformation[kComponentCount + 1];
}

extern "C" KT_API void CreateAppRevisionInformation(void) {
    std::string marker = ":RES";
    marker += "DEF";
    marker += "MARK:";
    for (size_t i = 0; i < kComponentCount; ++i) {
        std::snprintf(g_texts[i], kTextSize, "\n%s%s %s(%s):CC  FASTER\n", marker.c_str(), kComponents[i].code,
                      kComponents[i].version, kComponents[i].revision);
        gapsRevisionInformation[i] = g_texts[i];
    }
    gapsRevisionInformation[kComponentCount] = nullptr;
}
