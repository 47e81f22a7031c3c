// The mapping of the matches' maps back to the input as typed, when the
// pre-processing replaced words of the input before the search.
#include <cstring>

#include "verify/engine/rules/rules_extinfo_post.h"

namespace kt::engine {

namespace {

// The replacement with the highest processed position not above the
// position; of equal positions the first listed. Null when none.
const TextReplacement *PostTextGoverning(std::span<const TextReplacement> replacements, int32_t position) {
    const TextReplacement *found = nullptr;
    for (const TextReplacement &r : replacements) {
        if (static_cast<int64_t>(r.processedPosition) > position) continue;
        if (found == nullptr || r.processedPosition > found->processedPosition) found = &r;
    }
    return found;
}

// Maps are compared by address, not by content: two records may share one array. A second pass
// over the same array would shift positions that already count in the typed text.
bool PostTextAlreadyDone(const TranslatedMaps &done, const MapEntry *map) {
    for (uint32_t i = 0; i < done.count; ++i) {
        if (done.maps[i] == map) return true;
    }
    return false;
}

// Rewrites the map's entries in place, from positions in the processed text to positions in the
// typed text. With a null done nothing is remembered, so each call translates again.
void PostTextTranslateMap(MatchRecord &match, std::span<const TokenReplacements> tokens, TranslatedMaps *done) {
    if (match.map == nullptr || match.mapCount == 0) return;
    if (done != nullptr) {
        if (PostTextAlreadyDone(*done, match.map)) return;
        // A full record stops remembering; the translation itself still runs
        // for every map not yet listed.
        if (done->count < TranslatedMaps::kCapacity) done->maps[done->count++] = match.map;
    }
    for (uint32_t i = 0; i < match.mapCount; ++i) {
        MapEntry &entry = match.map[i];
        // An entry whose token has no replacement list, or an empty one, keeps its positions,
        // since that token's text was not changed.
        if (entry.token >= tokens.size()) continue;
        const TokenReplacements &token = tokens[entry.token];
        if (token.records == nullptr || token.count == 0) continue;
        const std::span<const TextReplacement> records(token.records, token.count);
        const int32_t first = TranslateTextPosition(records, entry.first, false);
        const int32_t last = TranslateTextPosition(records, entry.last, true);
        entry.first = first;
        entry.last = last;
    }
}

}  // namespace

// Example: "ST" typed at 5 became "STREET", so processedEnd is 11 and inputEnd is 7. Position 8
// lies inside the new word and gives 5 as a first, 6 as a last; position 12 lies behind it and
// gives 12 + (7 - 11) = 8. Only the governing record is applied, so its two positions must already
// include the shifts of earlier replacements.
int32_t TranslateTextPosition(std::span<const TextReplacement> replacements, int32_t position, bool asLast) {
    const TextReplacement *r = PostTextGoverning(replacements, position);
    if (r == nullptr) return position;
    const int64_t replaced = static_cast<int64_t>(strnlen(r->text, sizeof r->text));
    const int64_t processedEnd = static_cast<int64_t>(r->processedPosition) + replaced;
    const int64_t inputEnd = static_cast<int64_t>(r->inputPosition) + r->inputLength;
    int64_t moved = 0;
    // A position inside the replacement has no exact counterpart, so the ends widen to the whole
    // typed word; last is inclusive, hence the - 1.
    if (position < processedEnd)
        moved = asLast ? inputEnd - 1 : static_cast<int64_t>(r->inputPosition);
    else
        moved = position + (inputEnd - processedEnd);
    // Keeps the result a valid index into a token's text, also when a replacement of an empty
    // input at position 0 gives -1.
    if (moved < 0) moved = 0;
    if (moved >= static_cast<int64_t>(kEngineTextSize)) moved = kEngineTextSize - 1;
    return static_cast<int32_t>(moved);
}

// The best match may share its map with a listed one; passing translated keeps such a map from
// being moved twice, also across calls.
StatusCode GetPostProcessingText(EngineInstance *instance, std::span<const TokenReplacements> tokens,
                                 TranslatedMaps *translated) {
    if (instance == nullptr) return KT_OK;
    EngineMatches &matches = instance->matches;
    PostTextTranslateMap(matches.best, tokens, translated);
    for (uint32_t i = 0; i < matches.count && matches.list != nullptr; ++i) {
        if (matches.list[i].lld != nullptr) PostTextTranslateMap(matches.list[i], tokens, translated);
    }
    EngineTokenArray &address = instance->input.address;
    for (uint32_t i = 0; i < address.count && i < tokens.size(); ++i) {
        const char *typed = tokens[i].typedText;
        if (typed == nullptr) continue;
        char *text = address.records[i].text;
        const size_t n = strnlen(typed, kEngineTextSize - 1);
        // n leaves room for the terminator, and memmove allows typed to overlap the record's own
        // text.
        std::memmove(text, typed, n);
        text[n] = '\0';
    }
    return KT_OK;
}

}  // namespace kt::engine
