// Sub-items of an element's text: joining them with the model's key
// characters, or selecting one of them.
#include <cstring>

#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/formatting/fmt_text_steps.h"

namespace kt::cdf {
namespace {

bool IsControl(unsigned char c) { return (c >= 1 && c <= 31) || c == 127; }

// The item's sub-item records when object, level and item are all given
// and the item exists; null otherwise.
const Item *JoiningItem(const CountryData *cd, uint32_t object, uint32_t level, uint32_t item) {
    if (object == kNone || level == kNone || item == kNone) return nullptr;
    const Level *record = FindLevel(cd, object, level);
    if (record == nullptr || record->iItemCount <= 0 || item >= static_cast<uint32_t>(record->iItemCount)) {
        return nullptr;
    }
    return &record->ptItems[item];
}

void JoinAll(const Item *joining, char *text) {
    uint32_t count = 0;
    size_t out = 0;
    bool afterControl = true;   // the start of the text counts as after one
    for (size_t in = 0; text[in] != '\0'; ++in) {
        const auto c = static_cast<unsigned char>(text[in]);
        if (!IsControl(c)) {
            text[out++] = text[in];
            afterControl = false;
            continue;
        }
        ++count;
        if (afterControl) continue;
        afterControl = true;
        char key = ' ';
        if (joining != nullptr && count <= joining->dwSubItemCount) key = joining->ptSubItems[count - 1].chKey;
        text[out++] = key;
    }
    text[out] = '\0';
}

void Select(uint32_t subItem, char *text) {
    const char *start = text;
    for (uint32_t n = 0; n < subItem; ++n) {
        start = std::strchr(start, kSubItemSeparator);
        if (start == nullptr) {
            text[0] = '\0';
            return;
        }
        ++start;
    }
    const char *end = std::strchr(start, kSubItemSeparator);
    const size_t length = end != nullptr ? static_cast<size_t>(end - start) : std::strlen(start);
    std::memmove(text, start, length);
    text[length] = '\0';
}

}  // namespace

void JoinSubItems(const CountryData *cd, uint32_t object, uint32_t level, uint32_t item, uint32_t subItem,
                  char *text) {
    if (subItem == kNone) {
        JoinAll(JoiningItem(cd, object, level, item), text);
    } else {
        Select(subItem, text);
    }
}

}  // namespace kt::cdf
