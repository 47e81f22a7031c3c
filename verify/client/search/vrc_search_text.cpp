// Small text routines of the search steps and their country rules: the
// prefix scan of a client word list (ScanResourceList) and the premise
// range test (IsRangeForm, as in 12-14 or 3A-5).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/client/search/vrc_search_preprocess.h"
#include "verify/client/support/vrh_text_chars.h"

namespace kt::vrc {
namespace {

using kt::vrh::VrhIsLetter;
using kt::vrh::VrhIsSpace;

constexpr const char *kListEntryText = "VRC: Couldn't get client resource list entry";

bool EndsWord(char ch) { return ch == '\0' || VrhIsSpace(ch); }

bool IsSeparator(const char *separators, char ch) {
    return ch != '\0' && separators != nullptr && std::strchr(separators, ch) != nullptr;
}

// One entry of a list, read in place (no copy, so an entry of any length
// is safe) and released at the end of scope.
class ScannedListEntry {
public:
    ScannedListEntry(HLIST hList, uint64_t qwIndex)
        : list_(hList), index_(qwIndex), text_(static_cast<const char *>(KTListLock(hList, qwIndex))) {}
    ~ScannedListEntry() {
        if (text_ != nullptr) KTListUnLock(list_, index_);
    }
    ScannedListEntry(const ScannedListEntry &) = delete;
    ScannedListEntry &operator=(const ScannedListEntry &) = delete;
    const char *text() const { return text_; }

private:
    HLIST list_;
    uint64_t index_;
    const char *text_;
};

// The length of an entry's text: a list of records holds its text at the
// start of the record and no further than the record's end.
size_t EntryLength(const char *entry, uint32_t entrySize) {
    return entrySize == KT_LIST_STRINGS ? std::strlen(entry) : strnlen(entry, entrySize);
}

}  // namespace

StatusCode ScanResourceList(HLIST hList, uint64_t qwCount, const char *psText, int *piFound, uint64_t *pqwIndex,
                            size_t *pnEnd) {
    *piFound = 0;
    if (pqwIndex != nullptr) *pqwIndex = 0;
    if (pnEnd != nullptr) *pnEnd = 0;
    if (psText == nullptr || psText[0] == '\0') return KT_OK;

    uint32_t entrySize = KT_LIST_STRINGS;
    if (hList != nullptr && KTListSize(hList, &entrySize) != KT_OK) entrySize = KT_LIST_STRINGS;
    const size_t textLength = std::strlen(psText);
    StatusCode status = KT_OK;
    for (uint64_t index = 0; index < qwCount; ++index) {
        const ScannedListEntry entry(hList, index);
        if (entry.text() == nullptr) {
            status = _ErrorSignal(KT_ERR_INDEX_PAST_END, kListEntryText, 0);
            continue;
        }
        status = KT_OK;
        const size_t length = EntryLength(entry.text(), entrySize);
        if (length > textLength || _StrNICmp(entry.text(), psText, length) != 0) continue;
        if (!EndsWord(psText[length])) continue;
        *piFound = 1;
        if (pqwIndex != nullptr) *pqwIndex = index;
        if (pnEnd != nullptr) *pnEnd = length;
        break;
    }
    return status;
}

int IsRangeForm(const char *psSeparators, const char *psText, int32_t *piFirst, char *pchFirstSuffix,
                int32_t *piSecond, char *pchSecondSuffix, int32_t *piWord) {
    if (piWord != nullptr) *piWord = 0;
    if (piFirst != nullptr) *piFirst = 0;
    if (piSecond != nullptr) *piSecond = 0;
    if (pchFirstSuffix != nullptr) *pchFirstSuffix = '\0';
    if (pchSecondSuffix != nullptr) *pchSecondSuffix = '\0';
    if (psText == nullptr) return 0;

    const char *p = nullptr;
    const int32_t first = StrVal(psText, &p);
    if (first == 0) return 0;
    if (piFirst != nullptr) *piFirst = first;
    if (VrhIsLetter(*p)) {
        // A letter counts as the first number's suffix only before a
        // separator; a letter standing alone is handed back all the same.
        if (!IsSeparator(psSeparators, p[1])) {
            if (EndsWord(p[1]) && pchFirstSuffix != nullptr) *pchFirstSuffix = *p;
            return 0;
        }
        if (pchFirstSuffix != nullptr) *pchFirstSuffix = *p;
        ++p;
    }
    if (!IsSeparator(psSeparators, *p)) return 0;
    const char *secondStart = p + 1;
    const int32_t second = StrVal(secondStart, &p);
    if (second == 0) return 0;
    if (piSecond != nullptr) *piSecond = second;
    // StrVal also passes the blanks behind the number; the suffix letter
    // must follow the digits directly.
    while (p > secondStart && p[-1] == ' ') --p;
    if (VrhIsLetter(*p)) {
        if (!EndsWord(p[1])) return 0;
        if (pchSecondSuffix != nullptr) *pchSecondSuffix = *p;
    }
    return first < second ? 1 : 0;
}

}  // namespace kt::vrc
