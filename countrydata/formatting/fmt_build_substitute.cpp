// Character substitutions of a layout (CharacterSubstitutions): each
// character that has an entry is replaced by the entry's replacement text.
#include <cstring>

#include "countrydata/formatting/fmt_address.h"
#include "kt_list.h"

namespace kt::cdf {

void ApplyCharSubstitutions(const FormatSpec *spec, char *text, size_t size) {
    HLIST list = spec->hCharSubstitutions;
    if (list == nullptr || size == 0) return;
    uint64_t entries = 0;
    if (KTListEntries(list, &entries) != KT_OK || entries == 0) return;
    size_t length = std::strlen(text);
    size_t pos = 0;
    while (pos < length) {
        // The list is sorted by the first character, which is the one replaced.
        const char key[2] = {text[pos], '\0'};
        uint64_t index = 0;
        int found = 0;
        if (KTListFind(list, key, &index, &found) != KT_OK || found == 0) {
            ++pos;
            continue;
        }
        const auto *entry = static_cast<const char *>(KTListLock(list, index));
        if (entry == nullptr) {
            ++pos;
            continue;
        }
        const char *replacement = entry + 1;
        const size_t insert = std::strlen(replacement);
        // The text stays within size - 1 characters: what no longer fits
        // after the replacement is cut.
        const size_t room = size - 1 - pos;
        const size_t kept = insert < room ? insert : room;
        const size_t tail = length - pos - 1;
        const size_t tailKept = tail < room - kept ? tail : room - kept;
        std::memmove(text + pos + kept, text + pos + 1, tailKept);
        std::memcpy(text + pos, replacement, kept);
        KTListUnLock(list, index);
        length = pos + kept + tailKept;
        text[length] = '\0';
        pos += kept;
    }
}

}  // namespace kt::cdf
