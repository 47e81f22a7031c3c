// The edits between a typed street and a candidate's street name.
#include "verify/engine/scoring/engine_street_typo.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "verify/client/support/vrh_text_chars.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {
namespace {

constexpr uint32_t kStreetObject = 3;
// Characters that a data tag uses to join words or to stand for a space.
constexpr char kTagJoinA = 5;
constexpr char kTagJoinB = 11;
constexpr char kTagSpace = 17;
// Texts longer than this are not compared (no street name comes near).
constexpr size_t kStreetTypoLongest = 95;

// Appends word to out with one blank before it unless out is empty.
void StreetTypoAppend(std::string &out, const char *word, size_t length) {
    // Empty words are ignored, so runs of separators and empty tags leave no double or leading
    // blank.
    if (length == 0) return;
    if (!out.empty()) out += ' ';
    out.append(word, length);
}

// The tag text with its joining characters read as blanks, in upper case,
// its blanks single.
void StreetTypoAppendTag(std::string &out, const char *tag) {
    // Characters gather in word until a separator flushes it, so a tag holding High, code 17 and
    // Street becomes HIGH STREET. The end of the tag flushes too, which keeps the words of
    // neighbouring tags apart.
    std::string word;
    for (const char *p = tag; *p != '\0'; ++p) {
        const char c = *p;
        if (c == kTagJoinA || c == kTagJoinB || c == kTagSpace || kt::vrh::VrhIsSpace(c)) {
            StreetTypoAppend(out, word.data(), word.size());
            word.clear();
        } else {
            word += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
    }
    StreetTypoAppend(out, word.data(), word.size());
}

// The typed words of the token that hold no digit (the premise number and
// its suffix are left out), in upper case.
std::string StreetTypoTyped(const char *text) {
    // Words are dropped whole when they hold a digit: 12a High Street gives HIGH STREET, while
    // FLAT 3 HIGH ST keeps FLAT. Text without a digit-free word gives an empty string, which
    // StreetTypoDistance reports as far.
    std::string out;
    const char *p = text;
    while (*p != '\0') {
        while (*p != '\0' && kt::vrh::VrhIsSpace(*p)) ++p;
        const char *start = p;
        bool digit = false;
        while (*p != '\0' && !kt::vrh::VrhIsSpace(*p)) {
            if (*p >= '0' && *p <= '9') digit = true;
            ++p;
        }
        if (digit || p == start) continue;
        std::string word(start, static_cast<size_t>(p - start));
        for (char &c : word)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        StreetTypoAppend(out, word.data(), word.size());
    }
    return out;
}

}  // namespace

uint32_t StreetTypoEdits(const char *first, const char *second) {
    const size_t n = std::strlen(first);
    const size_t m = std::strlen(second);
    if (n > kStreetTypoLongest || m > kStreetTypoLongest) return kStreetTypoFar;
    // One insertion or deletion changes the length by one, so lengths 5 and 8 need at least three
    // edits and the table can be skipped.
    if ((n > m ? n - m : m - n) > kStreetTypoMost) return kStreetTypoFar;
    // Three rows of the optimal-string-alignment table.
    uint32_t rows[3][kStreetTypoLongest + 1];
    // Three rows suffice because a swap looks back two rows and the other edits at most one; the
    // extra column stands for the empty prefix.
    uint32_t *before = rows[0], *previous = rows[1], *current = rows[2];
    for (size_t j = 0; j <= m; ++j) previous[j] = static_cast<uint32_t>(j);
    for (size_t i = 1; i <= n; ++i) {
        current[0] = static_cast<uint32_t>(i);
        uint32_t rowLeast = current[0];
        for (size_t j = 1; j <= m; ++j) {
            const uint32_t cost = first[i - 1] == second[j - 1] ? 0 : 1;
            uint32_t best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // A swap costs one edit from two rows back: HGIH against HIGH gives 1 at i = 3, j = 3,
            // not 2. The i > 1 test also keeps the first pass from reading before, which holds no
            // values yet.
            if (i > 1 && j > 1 && first[i - 1] == second[j - 2] && first[i - 2] == second[j - 1])
                best = std::min(best, before[j - 2] + 1);
            current[j] = best;
            rowLeast = std::min(rowLeast, best);
        }
        // Stopping early loses nothing: a cell exceeds the one above it by at most 1, so if this
        // row is all 3 or more, the row before is all 2 or more, and even a swap across this row
        // ends at 3 or more.
        if (rowLeast > kStreetTypoMost) return kStreetTypoFar;
        uint32_t *spare = before;
        before = previous;
        previous = current;
        current = spare;
    }
    // The last rotation left the newest row in previous; with an empty first text it is still the
    // starting row, giving m.
    return std::min(previous[m], kStreetTypoFar);
}

std::string StreetTypoName(const LLD *lld) {
    std::string name;
    if (lld == nullptr || lld->pptObj == nullptr) return name;
    // The search goes on past street objects that yield no text and ends at the first nonempty
    // name.
    for (uint32_t o = 0; o < lld->wObjCount && name.empty(); ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != kStreetObject || object->wLevelCount == 0 ||
            object->pptLevel == nullptr || object->pptLevel[0] == nullptr)
            continue;
        const LLDLevel *level = object->pptLevel[0];
        for (uint32_t t = 0; t < level->wTagCount && level->ptTag != nullptr; ++t)
            if (level->ptTag[t].sTagData != nullptr) StreetTypoAppendTag(name, level->ptTag[t].sTagData);
    }
    return name;
}

// The token is reported before the texts are compared, so a caller can tell a street that was
// matched but lies far away from a map with no street; StreetTypoCompare depends on this.
uint32_t StreetTypoDistance(const EngineInstance *instance, const LLD *lld, const MapEntry *map, uint32_t mapCount,
                            uint32_t *token) {
    if (token != nullptr) *token = kStreetTypoNoToken;
    if (instance == nullptr || lld == nullptr || lld->pptObj == nullptr || map == nullptr) return kStreetTypoFar;
    const MapEntry *entry = nullptr;
    for (uint32_t i = 0; i < mapCount && entry == nullptr; ++i)
        if (map[i].objectCode == kStreetObject) entry = &map[i];
    const EngineTokenArray &tokens = instance->input.address;
    if (entry == nullptr || entry->token >= tokens.count || tokens.records == nullptr)
        return kStreetTypoFar;
    if (token != nullptr) *token = entry->token;
    const std::string name = StreetTypoName(lld);
    if (name.empty()) return kStreetTypoFar;
    const std::string typed = StreetTypoTyped(tokens.records[entry->token].text);
    if (typed.empty()) return kStreetTypoFar;
    return StreetTypoEdits(typed.c_str(), name.c_str());
}

bool StreetTypoPostcodeTyped(const EngineInstance *instance) {
    if (instance == nullptr || instance->input.address.records == nullptr) return false;
    for (uint32_t t = 0; t < instance->input.address.count; ++t)
        if (instance->input.address.records[t].lineMark != 0) return true;
    return false;
}

StreetTypoPair StreetTypoCompare(const EngineInstance *instance, const LLD *candidateLld, const MapEntry *candidateMap,
                                 uint32_t candidateMapCount, const LLD *bestLld, const MapEntry *bestMap,
                                 uint32_t bestMapCount) {
    uint32_t candidateToken = kStreetTypoNoToken, bestToken = kStreetTypoNoToken;
    const uint32_t best = StreetTypoDistance(instance, bestLld, bestMap, bestMapCount, &bestToken);
    if (bestToken == kStreetTypoNoToken) return {kStreetTypoFar, kStreetTypoFar};
    const uint32_t candidate = StreetTypoDistance(instance, candidateLld, candidateMap, candidateMapCount, &candidateToken);
    // bestToken is a real token by now, so this also catches a candidate with no mapped street.
    // Tokens 0 and 2 give 3 and 3, leaving neither street nearer; with equal tokens a distance can
    // still be 3.
    if (candidateToken != bestToken) return {kStreetTypoFar, kStreetTypoFar};
    return {candidate, best};
}

}  // namespace kt::engine
