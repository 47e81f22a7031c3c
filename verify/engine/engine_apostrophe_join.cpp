// Joining the words a typed apostrophe split.
#include "verify/engine/engine_apostrophe_join.h"

#include <cstring>
#include <string>

#include "kt_string.h"

namespace kt::engine {
namespace {

bool JoinIsLetter(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & KT_ATTR_LETTER) != 0;
}

char JoinUpper(char c) { return static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(c)]); }

// Whether text holds word (case ignored) at `at`, ending at a blank or the
// end.
bool JoinWordAt(const char *text, size_t at, const std::string &word) {
    for (size_t k = 0; k < word.size(); ++k)
        if (text[at + k] == '\0' || JoinUpper(text[at + k]) != word[k]) return false;
    const char next = text[at + word.size()];
    return next == '\0' || next == ' ';
}

// Removes the blank between before and after ("QEEN S" to "QEENS") at their
// first place in text as neighbouring whole words.
void JoinPair(char *text, const std::string &before, const std::string &after) {
    const size_t length = std::strlen(text);
    for (size_t at = 0; at + before.size() + 1 + after.size() <= length; ++at) {
        if (at > 0 && text[at - 1] != ' ') continue;
        if (!JoinWordAt(text, at, before) || text[at + before.size()] != ' ' ||
            !JoinWordAt(text, at + before.size() + 1, after))
            continue;
        const size_t blank = at + before.size();
        std::memmove(text + blank, text + blank + 1, length - blank);
        return;
    }
}

}  // namespace

void JoinApostropheWords(char *text, size_t size, const char *typed) {
    if (text == nullptr || size == 0 || typed == nullptr) return;
    text[size - 1] = '\0';
    for (const char *p = typed; *p != '\0'; ++p) {
        if (*p != '\'' || p == typed || !JoinIsLetter(p[-1]) || !JoinIsLetter(p[1])) continue;
        std::string before, after;
        for (const char *q = p; q != typed && JoinIsLetter(q[-1]); --q) before.insert(before.begin(), JoinUpper(q[-1]));
        for (const char *q = p + 1; JoinIsLetter(*q); ++q) after += JoinUpper(*q);
        JoinPair(text, before, after);
    }
}

}  // namespace kt::engine
