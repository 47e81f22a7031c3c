// The class edit distances of certified Australian street and locality
// texts and the character equality the close test's transposition
// allowance uses. A '_' (any separator of the class form) counts as equal
// to a class character at the same position of the other text.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/engine_text.h"
#include "verify/engine/rules/aus/rules_aus_score_text.h"

namespace kt::engine {

namespace {

uint32_t AusDistLength(const char *text, uint32_t given) {
    const size_t own = strnlen(text, kEditDistanceMaxLength);
    if (given == kOwnLength) return static_cast<uint32_t>(own);
    return static_cast<uint32_t>(std::min<size_t>(given, own));
}

// Levenshtein over the two texts with unit costs, except where i equals j
// and one text holds '_' against a class character of the other: there
// the diagonal step and the step over the class character alone are free.
// Two rows of at most 129 entries on the stack.
uint32_t AusClassDistance(std::string_view cls, const char *a, const char *b, uint32_t lengthA, uint32_t lengthB) {
    if (a == nullptr || b == nullptr) return 0;
    const uint32_t n = AusDistLength(a, lengthA);
    const uint32_t m = AusDistLength(b, lengthB);
    uint32_t rows[2][kEditDistanceMaxLength + 1];
    uint32_t *previous = rows[0];
    uint32_t *current = rows[1];
    for (uint32_t j = 0; j <= m; ++j) previous[j] = j;
    for (uint32_t i = 1; i <= n; ++i) {
        current[0] = i;
        const char ca = a[i - 1];
        for (uint32_t j = 1; j <= m; ++j) {
            const char cb = b[j - 1];
            uint32_t diagonal = ca == cb ? 0u : 1u;
            uint32_t passA = 1;  // a's character i passed over alone
            uint32_t passB = 1;  // b's character j passed over alone
            if (i == j && ca != cb) {
                if (ca == '_' && AusTextInClass(cls, cb)) {
                    diagonal = 0;
                    passB = 0;
                } else if (cb == '_' && AusTextInClass(cls, ca)) {
                    diagonal = 0;
                    passA = 0;
                }
            }
            const uint32_t over = std::min(previous[j] + passA, current[j - 1] + passB);
            current[j] = std::min(over, previous[j - 1] + diagonal);
        }
        std::swap(previous, current);
    }
    return previous[m];
}

bool AusDistCharEqual(std::string_view cls, char a, char b) {
    return a == b || (a == '_' && AusTextInClass(cls, b)) || (b == '_' && AusTextInClass(cls, a));
}

}  // namespace

uint32_t AUSStreetNameED(const char *a, const char *b, uint32_t lengthA, uint32_t lengthB) {
    return AusClassDistance(kAusStreetClass, a, b, lengthA, lengthB);
}

uint32_t AUSLocalityED(const char *a, const char *b, uint32_t lengthA, uint32_t lengthB) {
    return AusClassDistance(kAusLocalityClass, a, b, lengthA, lengthB);
}

uint32_t CharMatch(uint32_t streetMode, uint32_t localityMode, char a, char b) {
    if (streetMode != 0) return AusDistCharEqual(kAusStreetClass, a, b) ? 1u : 0u;
    if (localityMode != 0) return AusDistCharEqual(kAusLocalityClass, a, b) ? 1u : 0u;
    return a == b ? 1u : 0u;
}

}  // namespace kt::engine
