// Automatic labels of layout lines: a line without a "T" token is labelled
// from the names of the elements placed on it (or the label of the global
// element that placed them); a line of several elements loses its label
// unless the country data allows joined labels.
#include <cstring>

#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/layouts/fmt_line.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kJoinedLabelLimit = 40;   // a joined label stays under 40 characters

void EmptyAndFix(LineParser *p, FormatLine &line) {
    line.sLabel[0] = '\0';
    p->labelFixed = true;
}

}  // namespace

void UpdateLineLabel(LineParser *p, const char *elementName, bool isOverlay, uint32_t setLevel, uint32_t item) {
    FormatSpec *spec = p->spec;
    FormatLine &line = spec->ptLines[p->line];
    const char *name = elementName;
    if (p->globalLabel[0] != '\0') name = std::strcmp(line.sLabel, p->globalLabel) == 0 ? "" : p->globalLabel;
    if (p->labelFixed || name[0] == '\0') return;

    if (isOverlay && line.sLabel[0] != '\0') {
        // The last element is the one just placed; the others fixed to this
        // line that belong to the same set decide whether the line shows
        // several items of it.
        for (uint32_t e = spec->dwElementCount - 1; e-- > 0;) {
            const FormatElement &other = spec->ptElements[e];
            if (other.dwFirstLine != p->line || other.dwLastLine != p->line) continue;
            if (other.dwObject != kOverlayObject || other.dwLevel != setLevel) continue;
            if (other.dwItem != item) {
                const Level *level = FindLevel(spec->ptCountry, kOverlayObject, setLevel);
                OverlaySetName(level != nullptr ? level->psDescription : nullptr, line.sLabel, sizeof line.sLabel);
                break;
            }
        }
        return;
    }
    if (std::strcmp(name, " ") == 0) {
        EmptyAndFix(p, line);
        return;
    }
    if (line.sLabel[0] == '\0') {
        KTStrCpyMax(line.sLabel, name, sizeof line.sLabel);
        return;
    }
    if (spec->ptCountry->bLayoutOption != 0 && std::strlen(line.sLabel) + 1 + std::strlen(name) < kJoinedLabelLimit) {
        KTStrCatMax(line.sLabel, ",", sizeof line.sLabel);
        KTStrCatMax(line.sLabel, name, sizeof line.sLabel);
        return;
    }
    EmptyAndFix(p, line);
}

}  // namespace kt::cdf
