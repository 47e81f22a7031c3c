// Pieces of unused input text around map entries (see rules_extinfo_pieces.h).
#include "verify/engine/rules/extinfo/rules_extinfo_pieces.h"

#include <cstring>

#include "verify/engine/engine_instance.h"

namespace kt::engine {

namespace {

// Cuts a token's text into half-open spans of characters that no map entry uses: behind an entry,
// in front of one, or the whole token. Limits are clamped to the text's length first, and an
// unusable position gives an empty span, so callers test for emptiness. The spans in front of and
// behind an entry end through the same cut-back step, so they don't end in half a word. kPieceAny
// is the wildcard for level and tag.
constexpr uint32_t kPieceAny = 0xffff;

bool PieceSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool PieceLetter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80;
}

uint32_t PieceSkipSpace(std::string_view text, uint32_t at, uint32_t limit) {
    while (at < limit && PieceSpace(text[at])) ++at;
    return at;
}

}  // namespace

std::string_view PieceTokenText(const char *text) {
    if (text == nullptr) return {};
    return std::string_view(text, strnlen(text, kEngineTextSize - 1));
}

uint32_t PieceCutBackToWord(std::string_view text, uint32_t begin, uint32_t end) {
    if (end > text.size()) end = static_cast<uint32_t>(text.size());
    // A word is cut only when both sides of end are non-space. In "RUE DE LA" with end 5, end
    // falls back to 4, and the next loop drops the space, leaving "RUE".
    if (end < text.size() && end > begin && !PieceSpace(text[end]) && !PieceSpace(text[end - 1])) {
        while (end > begin && !PieceSpace(text[end - 1])) --end;
    }
    while (end > begin && PieceSpace(text[end - 1])) --end;
    return end;
}

TextPiece PieceAfterEntry(std::string_view text, int32_t eLast, uint32_t limit, bool afterNumber) {
    const auto size = static_cast<uint32_t>(text.size());
    if (limit > size) limit = size;
    if (eLast < 0 || static_cast<uint32_t>(eLast) >= limit) return {0, 0};
    uint32_t at = static_cast<uint32_t>(eLast);
    // For "12B RUE" with eLast 1, afterNumber starts the piece at 2 ("B RUE"); otherwise the rest
    // of the word is skipped and the piece is "RUE".
    if (afterNumber && !PieceLetter(text[at])) {
        ++at;
    } else {
        while (at < limit && !PieceSpace(text[at])) ++at;
    }
    at = PieceSkipSpace(text, at, limit);
    return {at, PieceCutBackToWord(text, at, limit)};
}

TextPiece PieceBeforeEntry(std::string_view text, int32_t fFirst) {
    if (fFirst <= 0) return {0, 0};
    uint32_t limit = static_cast<uint32_t>(fFirst);
    if (limit > text.size()) limit = static_cast<uint32_t>(text.size());
    const uint32_t begin = PieceSkipSpace(text, 0, limit);
    return {begin, PieceCutBackToWord(text, begin, limit)};
}

TextPiece PieceWhole(std::string_view text) {
    const uint32_t begin = PieceSkipSpace(text, 0, static_cast<uint32_t>(text.size()));
    uint32_t end = static_cast<uint32_t>(text.size());
    while (end > begin && PieceSpace(text[end - 1])) --end;
    return {begin, end};
}

bool PieceEntryIs(const MapEntry &entry, const OLT &element) {
    return entry.objectCode == element.wObjectCode &&
           (element.wLevel == kPieceAny || entry.level == element.wLevel) &&
           (element.wTag == kPieceAny || entry.tag == element.wTag);
}

}  // namespace kt::engine
