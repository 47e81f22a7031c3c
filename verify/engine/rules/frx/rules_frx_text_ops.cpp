// The French text operations that rewrite a text in place: rotation, move
// of the first word, white-space collapsing, premise suffix abbreviation and
// the shift of replacement positions.
#include <cstring>

#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/engine/engine_word_lists.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/rules/frx/rules_frx_passes.h"
#include "verify/engine/rules/frx/rules_frx_text.h"

namespace kt::engine {

namespace {

// Copies the trimmed buffer back into text, cut at kFrxTextMax.
void FrxTextStoreTrimmed(char *text, char *work) {
    // The cut comes before the trim, so blanks at the front count towards the 95 characters and
    // are lost from them afterwards.
    work[kFrxTextMax] = '\0';
    KTStrTrim(work, work);
    KTStrCpyMax(text, work, kFrxTextMax + 1);
}

}  // namespace

// With n 4, "RUE DUPONT" gives "DUPONT", a space and "RUE", so "DUPONT RUE". When n equals the
// length nothing follows the separator, and "ABC" with n 3 becomes "AB".
void FRXRotateText(char *text, uint32_t n) {
    if (text == nullptr || n == 0) return;
    const size_t length = strnlen(text, kFrxTextMax + 1);
    if (n > length) return;
    char work[2 * kEngineTextSize] = {};
    size_t used = 0;
    for (size_t k = n; k < length; ++k) work[used++] = text[k];
    work[used++] = ' ';
    for (size_t k = 0; k + 1 < n; ++k) work[used++] = text[k];
    work[used] = '\0';
    FrxTextStoreTrimmed(text, work);
}

void FRXMoveFirstWordToEnd(char *text) {
    if (text == nullptr) return;
    const size_t length = strnlen(text, kFrxTextMax + 1);
    size_t start = 0;
    while (start < length && !FRXTextIsAlnum(text[start])) ++start;
    if (start == length) return;
    size_t end = start;
    while (end < length && !FRXTextIsWhite(text[end])) ++end;
    if (end == start || end == length) return;
    char work[2 * kEngineTextSize] = {};
    size_t used = 0;
    // The copy starts at the white space behind the word, and the trim takes blanks there off
    // again. Characters in front of the first letter travel with the word: "(RUE DUPONT" becomes
    // "DUPONT (RUE".
    for (size_t k = end; k < length; ++k) work[used++] = text[k];
    work[used++] = ' ';
    for (size_t k = 0; k < end; ++k) work[used++] = text[k];
    work[used] = '\0';
    FrxTextStoreTrimmed(text, work);
}

void FRXCollapseWhiteSpace(char *text) {
    if (text == nullptr) return;
    size_t start = 0;
    while (text[start] != '\0' && FRXTextIsWhite(text[start])) ++start;
    // Source and target overlap, hence memmove; the extra byte carries the terminator along.
    if (start > 0) memmove(text, text + start, strlen(text + start) + 1);
    StripDuplicateSpaces(text, text);
}

void FRXAbbreviatePremiseSuffix(EngineInstance *instance, char *text) {
    if (instance == nullptr || text == nullptr || text[0] == '\0') return;
    const EngineWordSettings &words = instance->words;
    uint32_t index = 0;
    uint32_t length = 0;
    // The fuzzy list is asked first, so a form that both lists know becomes 'C' and does not keep
    // its own letter.
    if (ScanResourcesFuzzy(words.premSuffixFuzzy.list.count, words.premSuffixFuzzy.list.words,
                           words.premSuffixFuzzy.distances, text, &index, &length)) {
        text[0] = 'C';
    } else if (!ScanResources(words.premSuffixPost.count, words.premSuffixPost.words, text, 0, &index, &length, 0)) {
        return;
    }
    const size_t textLength = strlen(text);
    // A one-character form has nothing left to remove, but a 'C' written above stays.
    if (length <= 1 || length > textLength) return;
    // A match of length 3 on "TER 5" leaves "T 5", or "C 5" when it came from the fuzzy list.
    memmove(text + 1, text + length, textLength - length + 1);
}

void FRXShiftReplacementPositions(TextReplacement *records, uint32_t count, uint32_t position, int32_t delta) {
    if (records == nullptr) return;
    for (uint32_t k = 0; k < count; ++k) {
        // The sum is made in 64 bits so that a negative delta is subtracted properly. With
        // position 7 and delta -2 a record at 7 stays and one at 10 moves to 8.
        if (records[k].inputPosition > position)
            records[k].inputPosition = static_cast<uint32_t>(static_cast<int64_t>(records[k].inputPosition) + delta);
    }
}

// Moves the character spans of the blocks behind block i that lie in the same token, after that
// token's text has changed length; block i itself keeps its span. The walk ends at the first block
// of another token, so the blocks of a token must stand next to each other.
void FRXShiftFollowingBlocks(TextBlock *blocks, uint32_t i, uint32_t count, int32_t delta) {
    if (blocks == nullptr || i >= count) return;
    const uint32_t token = blocks[i].tokenIndex;
    for (uint32_t k = i + 1; k < count && blocks[k].tokenIndex == token; ++k) {
        blocks[k].firstChar = static_cast<uint32_t>(static_cast<int64_t>(blocks[k].firstChar) + delta);
        blocks[k].lastChar = static_cast<uint32_t>(static_cast<int64_t>(blocks[k].lastChar) + delta);
    }
}

}  // namespace kt::engine
