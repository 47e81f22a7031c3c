// Element constraints (ElementConstraints): per key character a list of
// elements (object letter and level digit), and their accessor.
#include <cstring>

#include "countrydata/model/cdf_model.h"
#include "countrydata/model/cdf_model_lines.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kConstraintLineSize = 256;

bool IsLetter(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_LETTER) != 0; }
bool IsDigit(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_DIGIT) != 0; }

// The record of one line: the key character, then the comma-separated
// elements from the third character on. An element that is not an object
// letter followed by a digit ends the list, and so does the 21st.
ElementConstraint ParseConstraint(const char *line) {
    ElementConstraint record{};
    uint8_t *bytes = record.abyBytes;
    bytes[0] = static_cast<uint8_t>(line[0]);
    const char *p = line[0] != '\0' && line[1] != '\0' ? line + 2 : "";
    uint8_t count = 0;
    while (count < kConstraintElements && IsLetter(p[0]) && IsDigit(p[1])) {
        const uint32_t object = ParseObjectCode(p);
        if (object == kNone) break;
        uint8_t *triple = &bytes[2 + 3 * count];
        triple[0] = static_cast<uint8_t>(object);
        triple[1] = static_cast<uint8_t>(p[1] - '1');
        triple[2] = 0xFF;
        ++count;
        const char *comma = std::strchr(p, ',');
        if (comma == nullptr) break;
        p = comma + 1;
    }
    bytes[1] = count;
    return record;   // the byte after the last triple stays 0
}

}  // namespace

StatusCode HandleElementConstraints(CountryData *cd, HINI cdf, const char *section) {
    ModelBlock &model = cd->tModel;
    char line[kConstraintLineSize];
    return ForEachSettingLine(cd, cdf, section, "ElementConstraints", 0, line, sizeof line, [&](const char *text) {
        auto *grown = static_cast<ElementConstraint *>(_ReAllocFixed(
            model.ptConstraints, 0, (static_cast<uint64_t>(model.dwConstraintCount) + 1) * sizeof(ElementConstraint)));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Extending constraints", 1);
        model.ptConstraints = grown;
        model.ptConstraints[model.dwConstraintCount++] = ParseConstraint(text);
        return KT_OK;
    });
}

}  // namespace kt::cdf

extern "C" KT_API const uint8_t *KTCDF_ConvertConstraint(CountryData *ptCountry, char chKey) {
    const kt::cdf::ModelBlock &model = ptCountry->tModel;
    const unsigned char key = gachAnsiUpperCase[static_cast<unsigned char>(chKey)];
    for (uint32_t n = 0; n < model.dwConstraintCount; ++n) {
        const uint8_t *bytes = model.ptConstraints[n].abyBytes;
        if (gachAnsiUpperCase[bytes[0]] == key) return &bytes[1];
    }
    return nullptr;
}
