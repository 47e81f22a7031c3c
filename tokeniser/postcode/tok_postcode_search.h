// Finding a postcode in a text with a country's postcode formats: the
// search of one format over the text, word by word, and the choice of the
// best format. Used by postcode splitting.
#pragma once

#include <cstdint>

#include "tokeniser/tok_internal.h"

namespace kt::tok {

// Where a format matched in a text.
struct PostcodeFormatHit {
    bool matched = false;
    uint32_t start = 0;        // offset of the match's first character
    uint32_t end = 0;          // start plus the characters covered
    uint32_t formatIndex = 0;  // in the setting's format list
    bool partial = false;      // the format is not full, or a marker match
    bool marker = false;
    uint32_t mistakes = 0;
    bool clean = false;        // the matched text may be reformatted
};

// Tries the format at the start of the text, then at the start of each
// following word (after a failed try at a letter, digit or blank the next
// try is after the next blank; after any other character it is one
// character on; blanks are passed over). The first match gives *hit. With
// a trace log, a match writes "Matched <kind> postcode '" and the matched
// text. ptInstance may be NULL. 0, or the matcher's status.
StatusCode SearchPostcodeFormat(const TokeniserInstance *ptInstance, const PostcodeSetting &setting,
                                const PostcodeFormat &format, const char *psText, EngineLog *ptTraceLog,
                                PostcodeFormatHit *hit);

// Walks the setting's formats in order (those of the other certification
// mode of the instance passed over), searching each over the text, and
// keeps the best match; stops at the first whole match (full, no marker,
// no mistakes). With tracing on in the instance's address, each match is
// written to its engine log with its mistakes and whether it can be
// reformatted. 0 (hit->matched says whether any format matched), -1001
// when a format cannot be read from its list, or the matcher's status.
StatusCode ChoosePostcodeFormat(const TokeniserInstance *ptInstance, const PostcodeSetting &setting,
                                const char *psText, PostcodeFormatHit *best);

}  // namespace kt::tok
