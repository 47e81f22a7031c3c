// The secondary-information word lists: their creation, the first-word
// comparator of the complete list and the look-up of designator words.
#include "verify/client/support/vrh_secinfo_lists.h"

#include <cstring>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/client/support/vrh_text_chars.h"

namespace kt::vrh {
namespace {

// Characters in front of the word of a complete-list entry (its index).
constexpr size_t kIndexWidth = 3;
// Characters of the text that go into a look-up key.
constexpr size_t kKeyTextMax = 92;

bool IsWhite(unsigned char ch) { return VrhIsSpace(static_cast<char>(ch)); }

int UpperDifference(unsigned char a, unsigned char b) {
    return static_cast<int8_t>(gachAnsiUpperCase[a]) - static_cast<int8_t>(gachAnsiUpperCase[b]);
}

// The word of a complete-list text: after its three index characters, or
// at its terminator when it is shorter (a peer's list may hold such texts).
const unsigned char *WordOf(const void *pvText) {
    const auto *text = static_cast<const unsigned char *>(pvText);
    return text + strnlen(reinterpret_cast<const char *>(text), kIndexWidth);
}

// The full-list index that the three index characters of an entry name:
// digits, then blanks up to the third character. False for any other form.
bool ReadIndex(const char *psEntry, uint64_t *pqwIndex) {
    uint64_t value = 0;
    size_t n = 0;
    for (; n < kIndexWidth && psEntry[n] >= '0' && psEntry[n] <= '9'; ++n) value = value * 10 + (psEntry[n] - '0');
    if (n == 0) return false;
    for (; n < kIndexWidth; ++n) {
        if (psEntry[n] != ' ') return false;
    }
    *pqwIndex = value;
    return true;
}

int KindOf(char ch) {
    switch (ch) {
    case 'F': return KT_SECINFO_KIND_FLAT;
    case 'L': return KT_SECINFO_KIND_LEVEL;
    default: return -1;
    }
}

int ClassOf(char ch) {
    switch (ch) {
    case 'N': return KT_SECINFO_CLASS_NUMBER;
    case 'S': return KT_SECINFO_CLASS_SINGLE;
    case 'O': return KT_SECINFO_CLASS_OPTIONAL;
    default: return -1;
    }
}

// Holds one entry of a list in place and releases it at the end of scope.
class LockedEntry {
public:
    LockedEntry(HLIST hList, uint64_t qwIndex)
        : list_(hList), index_(qwIndex), text_(static_cast<const char *>(KTListLock(hList, qwIndex))) {}
    ~LockedEntry() {
        if (text_ != nullptr) KTListUnLock(list_, index_);
    }
    LockedEntry(const LockedEntry &) = delete;
    LockedEntry &operator=(const LockedEntry &) = delete;
    const char *text() const { return text_; }

private:
    HLIST list_;
    uint64_t index_;
    const char *text_;
};

}  // namespace

int SecInfoWordCompare(const void *pvKey, const void *pvEntry, void *) {
    const unsigned char *key = WordOf(pvKey);
    const unsigned char *entry = WordOf(pvEntry);
    while (*key != '\0' && !IsWhite(*key) && *entry != '\0' && !IsWhite(*entry)) {
        const int difference = UpperDifference(*key, *entry);
        if (difference != 0) return difference;
        ++key;
        ++entry;
    }
    if (IsWhite(*key) && (IsWhite(*entry) || *entry == '\0')) return 0;
    if (*key == '\0' && IsWhite(*entry)) return 0;
    return UpperDifference(*key, *entry);
}

StatusCode FindDesignatorWord(HLIST hFullList, HLIST hCompleteList, const char *psToken, bool *pbFound,
                              DesignatorWord *ptWord) {
    *pbFound = false;
    char key[kIndexWidth + kKeyTextMax + 1] = "   ";
    KTStrCpyMax(key + kIndexWidth, psToken, kKeyTextMax + 1);
    uint64_t position = 0;
    int found = 0;
    const StatusCode status = KTListFind(hCompleteList, key, &position, &found);
    if (status != KT_OK) return status;
    if (found == 0) return KT_OK;

    DesignatorWord word;
    {
        const LockedEntry entry(hCompleteList, position);
        if (entry.text() == nullptr) {
            return _ErrorSignal(KT_ERR_INDEX_PAST_END, "VRH: Couldn't get complete secondary info list entry", 1);
        }
        const char *text = entry.text();
        const char *wordText = reinterpret_cast<const char *>(WordOf(text));
        word.nLength = std::strlen(wordText);
        if (word.nLength == 0 || KTStrNICmpAnsi(wordText, psToken, word.nLength) != 0) return KT_OK;
        if (!ReadIndex(text, &word.qwDefinition)) return KT_OK;
    }
    uint64_t definitions = 0;
    KTListEntries(hFullList, &definitions);
    if (word.qwDefinition >= definitions) return KT_OK;

    const LockedEntry definition(hFullList, word.qwDefinition);
    if (definition.text() == nullptr) {
        return _ErrorSignal(KT_ERR_INDEX_PAST_END, "VRH: Couldn't get full secondary info list entry", 1);
    }
    const int kind = KindOf(definition.text()[0]);
    const int cls = kind < 0 ? -1 : ClassOf(definition.text()[1]);
    if (kind < 0 || cls < 0) return KT_OK;
    word.byKind = static_cast<uint8_t>(kind);
    word.byClass = static_cast<uint8_t>(cls);
    *ptWord = word;
    *pbFound = true;
    return KT_OK;
}

}  // namespace kt::vrh

extern "C" KT_API StatusCode CreateSecInfoLists(HLIST *phFullList, HLIST *phCompleteList) {
    *phFullList = nullptr;
    *phCompleteList = _ListCreate(0, &kt::vrh::SecInfoWordCompare, KT_LIST_STRINGS, nullptr);
    if (*phCompleteList == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRH: Couldn't create complete secondary info list", 1);
    }
    *phFullList = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
    if (*phFullList == nullptr) {
        *phCompleteList = KTListDelete(*phCompleteList);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRH: Couldn't create full secondary info list", 1);
    }
    return KT_OK;
}
