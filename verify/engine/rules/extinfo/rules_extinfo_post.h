// Post-processing of a search's matches: the mapping of their maps back to
// the input as typed, the retention of unused input text (RetainUnused
// rules) and the insertion of unmatched text (UnusedTextInsertion rules,
// search mode 4).
#pragma once

#include <cstdint>
#include <span>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

// TextReplacement (the token's records) is declared with the engine's
// records.

// What the post-processing needs of one address token: its replacements in
// the order received and its text as typed (null: no typed text kept).
struct TokenReplacements {
    const TextReplacement *records;
    uint32_t count;
    const char *typedText;
};

// Maps a character position of a token's working text back to the typed
// text. asLast: the position is a span's last character (a position inside
// a replacement then goes to the end of the typed word, else to its start).
int32_t TranslateTextPosition(std::span<const TextReplacement> replacements, int32_t position, bool asLast);

// Translates the map of the best match and of each further match that has
// an LLD, then restores every address token's text from its typed text. A
// map is translated once however often this runs: a translated map is
// flagged on its record (mapTranslated), and a record sharing a map another
// record has translated only takes the flag. tokens: one per address token
// (shorter: the remaining tokens have no replacements). Returns 0.
StatusCode GetPostProcessingText(EngineInstance *instance, std::span<const TokenReplacements> tokens);

// Takes the matches' maps back to the typed input (GetPostProcessingText
// with the tokens' replacements and typed texts), each map once in the
// search. 0, or -1001 when the token list cannot be allocated.
StatusCode GlueTypedText(EngineInstance *instance);

// Applies every RetainUnused rule to the match: 0, or -1001 "VOV: Unable
// to extend tag for retained text".
StatusCode ApplyRetainUnused(EngineInstance *instance, MatchRecord *match);
// Applies every UnusedTextInsertion rule to the match: 0, or -1001 "VOV:
// Unable to extend tag for unmatched text insertion". insertAroundElements:
// the text in the tokens of the two elements may be used too.
StatusCode ApplyUnusedTextInsertion(EngineInstance *instance, MatchRecord *match, bool insertAroundElements);

// Cuts the text [start, *end) before its first street descriptor or filter
// word (exact or fuzzy); 1 when one was found (*end then points at it).
uint32_t FRPRetainCheck(EngineInstance *instance, const char *start, const char **end);

// The French post-processing of the matches (built with the French rules).
StatusCode FRXPostProcess(EngineInstance *instance, MapEntry *map, uint32_t *mapCount);

}  // namespace kt::engine
