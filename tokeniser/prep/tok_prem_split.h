// French premise splitting (function code 38): the word tests and word
// patterns over word-marked texts, the country data's word lists they
// read, and the steps the files tok_prem_split*.cpp share.
//
// Word-marked text: every run of blanks is a blank, the mark byte 17 and a
// blank, so that words stay countable after the word rules have run. Every
// scan treats a blank and the mark alike as white space. Positions are
// offsets into a terminated token text of at most 95 characters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tokeniser/tok_internal.h"

namespace kt::tokeniser::prem {

inline constexpr char kPremMark = '\x11';

// preFlags bits set or read here.
inline constexpr uint32_t kPremKeyword = 0x4;       // sub-premise keyword segment
inline constexpr uint32_t kPremNumber = 0x8;        // premise number segment
inline constexpr uint32_t kPremPlain = 0x20;        // no segment flag, no list bit, no digit
inline constexpr uint32_t kPremLeftOut = 0x40;      // cannot hold a premise, or its word rules failed
inline constexpr uint32_t kPremStreet = 0x80;       // a street descriptor was found
inline constexpr uint32_t kPremCallerSet = 0x200;   // read by the element step, set by a caller
inline constexpr uint32_t kPremNumero = 0x400;      // numero segment ending its text (with 8)
inline constexpr uint32_t kPremList2 = 0x1000;      // keyword of the line 2 sub-premise list
inline constexpr uint32_t kPremList3 = 0x2000;      // keyword of the line 3 sub-premise list

// A segment list holds at most this many offsets (two per segment).
inline constexpr uint32_t kPremMaxOffsets = 96;
inline constexpr size_t kPremTextMax = KT_TOK_TEXT_SIZE - 1;

inline constexpr size_t kPremNoMatch = static_cast<size_t>(-1);

bool PremIsBlank(char c);
// A blank or the word mark.
bool PremIsWhite(char c);
bool PremIsDigit(char c);
bool PremIsLetter(char c);
size_t PremSkipWhite(const char *text, size_t pos);

// ---- Word patterns and word tests (tok_prem_split_words.cpp) ---------------

// Matches the pattern at text position pos. Pattern characters: blank (a
// blank or the mark; a blank, the mark and a blank count as one), N (a
// digit), A (a letter on the ASCII fold), ? (any character); x* repeats x
// zero or more times, the rest of the pattern tried before each further
// repetition. At the end of the text a pattern rest of nothing, a final
// blank or a final "x* " still matches. The position reached, or
// kPremNoMatch.
size_t PremMatchPattern(const char *pattern, const char *text, size_t pos);

// From white space the first character after it; otherwise the end of the
// current word and then past the white space that follows.
size_t PremNextWord(const char *text, size_t pos);
// After optional white space, GAUCHE, DROITE or FACE (any case) followed
// by the end or white space: the position after the word, or kPremNoMatch.
size_t PremSideWordAt(const char *text, size_t pos);
// BOITE, white space, A, AU or AUX, white space, LETTRE, an optional S,
// then white space or the end (all any case), beginning at pos.
bool PremLetterBoxAt(const char *text, size_t pos);
// The word before pos is Route, Rte, Rte., R, R. or Rue (any case).
bool PremRoadWordBefore(const char *text, size_t pos);

// The country data's word lists that the tests read. A list accessor's
// failure is kept in status (the first one) and every later scan finds
// nothing; the caller stops on it.
struct PremLists {
    CountryData *country = nullptr;        // NULL: every list is empty
    const KTCDFResources *resources = nullptr;
    StatusCode status = KT_OK;
};

enum class PremList { kStreetDesc, kPremiseSuffix, kOrdinalSuffix, kSubPremOrdinal };

// The length of the list's first entry (in its column) that the text
// begins with as a keyword, or 0 when none does (an empty keyword is none).
uint32_t PremScanList(PremLists &lists, PremList which, const char *text);
// A sub-premise keyword at the start of the text: first list, then second;
// its length, marker bits and list bit (kPremList2 or kPremList3).
struct PremKeyword {
    uint32_t length = 0;
    uint32_t markers = 0;
    uint32_t listBit = 0;
};
bool PremSubPremKeyword(const PremLists &lists, const char *text, PremKeyword *keyword);
// The word at the start of the text is a French preposition form (whole
// word, any case).
bool PremIsPreposition(PremLists &lists, const char *text);

// Digits followed (after white space) by an ordinal ending, or else an
// ordinal word, at pos: the position after it, or kPremNoMatch.
size_t PremOrdinalAt(PremLists &lists, const char *text, size_t pos);
// After white space an N (any case), then ".", "O", "." (each optional)
// or, when none follows, "umero"; then after white space a number with a
// premise suffix after it, or "NN* *A ", or "NN* ": the position reached,
// or kPremNoMatch.
size_t PremNumeroAt(PremLists &lists, const char *text, size_t pos);

// ---- Segments and cutting (tok_prem_split_segments.cpp, _cut.cpp) ----------

struct PremSegment {
    uint32_t start;
    uint32_t end;
    uint32_t flags;   // 4 or 8 or 0x408, with a keyword's list bit
};

struct PremSegments {
    PremSegment items[kPremMaxOffsets / 2];
    uint32_t count = 0;
    // Adds [start, end) when it is not empty and room is left.
    void Add(size_t start, size_t end, uint32_t flags);
};

// The work of one call: the instance's address, its lists and, for every
// token slot, the token of the call's start that it was cut from.
struct PremWork {
    TokeniserInstance &instance;
    TokenisedAddress &address;
    PremLists lists;
    uint32_t origin[KT_TOK_MAX_TOKENS];
};

// The token is on one of the instance's premise lines.
bool PremOnPremiseLine(const TokeniserInstance &instance, const Token &token);

// Step 1 for every token (tok_prem_split_rules.cpp).
void PremMarkAndApplyWordRules(PremWork &work);
// Writes the word-marked form of the text; false when it needs more than
// 95 characters (out then holds a cut form).
bool PremMarkWords(const char *text, char *out);

// Step 2 for token t: its keyword segments (the token's preFlags may get
// the street bit or a list bit).
void PremKeywordSegments(PremWork &work, uint32_t t, PremSegments &segments);
// Step 3 for token t: its number segments.
void PremNumberSegments(PremWork &work, uint32_t t, PremSegments &segments);
// Step 4: cuts the segments out of token t; the number of tokens made.
uint32_t PremCutSegments(PremWork &work, uint32_t t, const PremSegments &segments);

// Step 6 (tok_prem_split_rules.cpp).
void PremRestoreWording(PremWork &work);

}  // namespace kt::tokeniser::prem
