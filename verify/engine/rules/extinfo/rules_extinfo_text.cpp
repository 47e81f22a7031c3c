// The mapping of the matches' maps back to the input as typed, when the
// pre-processing replaced words of the input before the search.
#include <cstring>

#include "verify/engine/rules/extinfo/rules_extinfo_post.h"

namespace kt::engine {

namespace {

// The replacement with the highest processed position not above the
// position; of equal positions the first listed. Null when none.
const TextReplacement *PostTextGoverning(std::span<const TextReplacement> replacements, int32_t position) {
    const TextReplacement *found = nullptr;
    for (const TextReplacement &r : replacements) {
        if (static_cast<int64_t>(r.processedPosition) > position) continue;
        // The strict comparison keeps the first listed of equal positions.
        if (found == nullptr || r.processedPosition > found->processedPosition) found = &r;
    }
    return found;
}

// Whether another of the matches holds the same map and has already taken
// it back (equivalent matches may share the best match's map).
bool PostTextSharedMapDone(const EngineMatches &matches, const MatchRecord &match) {
    const auto done = [&match](const MatchRecord &other) {
        // Compares the map pointers, not their contents: only records holding the very same array
        // count as sharing.
        return &other != &match && other.map == match.map && other.mapTranslated != 0;
    };
    if (done(matches.best)) return true;
    for (uint32_t i = 0; i < matches.count && matches.list != nullptr; ++i) {
        if (done(matches.list[i])) return true;
    }
    return false;
}

void PostTextTranslateMap(const EngineMatches &matches, MatchRecord &match, std::span<const TokenReplacements> tokens) {
    if (match.map == nullptr || match.mapCount == 0 || match.mapTranslated != 0) return;
    const bool alreadyMoved = PostTextSharedMapDone(matches, match);
    // Set even when another record has done the work. Without the flag a second run would shift
    // positions that already refer to the typed text.
    match.mapTranslated = 1;
    if (alreadyMoved) return;
    for (uint32_t i = 0; i < match.mapCount; ++i) {
        MapEntry &entry = match.map[i];
        // Entries of tokens without replacements keep their positions, since working and typed
        // text then share the same offsets.
        if (entry.token >= tokens.size()) continue;
        const TokenReplacements &token = tokens[entry.token];
        if (token.records == nullptr || token.count == 0) continue;
        const std::span<const TextReplacement> records(token.records, token.count);
        // The two ends are mapped differently, so an entry covering part of a replacement widens
        // to the whole typed word.
        const int32_t first = TranslateTextPosition(records, entry.first, false);
        const int32_t last = TranslateTextPosition(records, entry.last, true);
        entry.first = first;
        entry.last = last;
    }
}

}  // namespace

int32_t TranslateTextPosition(std::span<const TextReplacement> replacements, int32_t position, bool asLast) {
    const TextReplacement *r = PostTextGoverning(replacements, position);
    if (r == nullptr) return position;
    const int64_t replaced = static_cast<int64_t>(strnlen(r->text, sizeof r->text));
    const int64_t processedEnd = static_cast<int64_t>(r->processedPosition) + replaced;
    // Take "ST" at 4 replaced by "SAINT" at 4: processedEnd is 9 and inputEnd 6. Position 5 lies
    // inside and becomes 4 as a first character or 5 as a last one; position 10 lies behind and
    // becomes 10 + (6 - 9) = 7. The shift comes from this record alone, so its two positions must
    // already include the effect of earlier replacements.
    const int64_t inputEnd = static_cast<int64_t>(r->inputPosition) + r->inputLength;
    int64_t moved = 0;
    if (position < processedEnd)
        moved = asLast ? inputEnd - 1 : static_cast<int64_t>(r->inputPosition);
    else
        moved = position + (inputEnd - processedEnd);
    // An empty typed span at position 0 gives -1 for a last character; this raises it to 0.
    if (moved < 0) moved = 0;
    if (moved >= static_cast<int64_t>(kEngineTextSize)) moved = kEngineTextSize - 1;
    return static_cast<int32_t>(moved);
}

StatusCode GetPostProcessingText(EngineInstance *instance, std::span<const TokenReplacements> tokens) {
    if (instance == nullptr) return KT_OK;
    EngineMatches &matches = instance->matches;
    // The best match goes first; a listed match sharing its map then finds it done and only takes
    // the flag.
    PostTextTranslateMap(matches, matches.best, tokens);
    for (uint32_t i = 0; i < matches.count && matches.list != nullptr; ++i) {
        if (matches.list[i].lld != nullptr) PostTextTranslateMap(matches, matches.list[i], tokens);
    }
    EngineTokenArray &address = instance->input.address;
    for (uint32_t i = 0; i < address.count && i < tokens.size(); ++i) {
        const char *typed = tokens[i].typedText;
        // Without typed text the token keeps its working text.
        if (typed == nullptr) continue;
        char *text = address.records[i].text;
        // One character is held back for the NUL, so longer typed text is cut. memmove also allows
        // typed to lie in the same buffer as text.
        const size_t n = strnlen(typed, kEngineTextSize - 1);
        std::memmove(text, typed, n);
        text[n] = '\0';
    }
    return KT_OK;
}

}  // namespace kt::engine
