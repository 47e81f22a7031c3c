// Text pieces of the callback scan's range test: the member text of a
// sub-object's word, the split of a search text at its number or its last
// letter, and the comparison of leading words.
// kt-build: own-unit
#include <cstring>

#include "datastore/match/range_fits.h"
#include "kt_string.h"

namespace kt::store {
namespace {

// Cuts search texts into pieces, builds member texts and compares leading words. The two split
// functions return only offsets and lengths, so the caller's text must outlive their use, and a
// null text gives an empty split. BuildMemberText writes into the caller's buffer, while its tail
// points into the word.
constexpr char kMemberMark = 7;

uint8_t Folded(char c) { return gachAsciiCodePage[static_cast<uint8_t>(c)]; }
bool IsWordChar(char c) { return (gabyAsciiAttr[Folded(c)] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0; }
bool IsLetter(char c) { return (gabyAsciiAttr[Folded(c)] & KT_ATTR_LETTER) != 0; }
uint8_t Upper(char c) { return gachAnsiUpperCase[Folded(c)]; }
bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '/'; }

// Appends text to member while room is left.
void Put(const char *text, char *member, uint64_t size, uint64_t &used) {
    // Keeps one byte free for the terminator, which BuildMemberText writes.
    for (; *text != '\0' && used + 1 < size; ++text) member[used++] = *text;
}

}  // namespace

TextSplit SplitAtNumber(const char *text) {
    TextSplit split;
    if (text == nullptr) return split;
    const char *start = text;
    while (*start != '\0' && !IsNumberChar(*start)) ++start;
    split.before = static_cast<uint64_t>(start - text);
    if (*start == '\0') return split;
    const char *end = start;
    while (IsNumberChar(*end)) ++end;
    if (*end == ' ') {
        const char *run = end + 1;
        bool slash = false;
        // A run after the space joins the number only when it holds a slash: "5 1/2" gives length
        // 5, "5 12" gives length 1.
        for (; IsNumberChar(*run); ++run) slash = slash || *run == '/';
        if (slash) end = run;
    }
    split.numberLength = static_cast<uint64_t>(end - start);
    return split;
}

TextSplit SplitAtLetter(const char *text) {
    TextSplit split;
    if (text == nullptr) return split;
    const char *last = nullptr;
    const char *p = text;
    // Runs to the end because only the last letter counts: "12b-c4" gives before 4, and the final
    // "4" is the after part.
    for (; *p != '\0'; ++p) {
        if (IsLetter(*p)) last = p;
    }
    if (last == nullptr) {
        split.before = static_cast<uint64_t>(p - text);
        return split;
    }
    split.before = static_cast<uint64_t>(last - text);
    split.numberLength = 1;
    return split;
}

int PrefixWordsEqual(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return 0;
    if (!IsWordChar(*a) && !IsWordChar(*b)) return 0;
    for (; IsWordChar(*a) && IsWordChar(*b); ++a, ++b) {
        if (Upper(*a) != Upper(*b)) return 0;
    }
    // Both words must end together: "Main St" agrees with "MAIN-5", while "Main" and "Mains"
    // differ.
    return !IsWordChar(*a) && !IsWordChar(*b) ? 1 : 0;
}

uint64_t BuildMemberText(const char *word, const char *prefix, char *member, uint64_t size, const char **tail) {
    if (word == nullptr) word = "";
    if (prefix == nullptr) prefix = "";
    uint64_t used = 0;
    const char *lastMark = std::strrchr(word, kMemberMark);
    if (lastMark == nullptr) {
        Put(word, member, size, used);
        Put(prefix, member, size, used);
        *tail = word + std::strlen(word);
    } else {
        // Stops at the last mark, so that the text behind it goes to tail and not into the member.
        // With # standing for byte 7, word "A#-#x" and prefix "12" give member "A12-12" and tail
        // "x".
        for (const char *p = word; p <= lastMark && used + 1 < size; ++p) {
            if (*p == kMemberMark) {
                Put(prefix, member, size, used);
            } else {
                member[used++] = *p;
            }
        }
        *tail = lastMark + 1;
    }
    member[used] = '\0';
    return used;
}

}  // namespace kt::store
