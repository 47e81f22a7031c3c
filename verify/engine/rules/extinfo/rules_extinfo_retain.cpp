// The RetainUnused rules: unused input text before or between two matched
// elements is written into a target element of the match's data.
#include <cctype>
#include <string>

#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/matching/engine_element_checks.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/scoring/engine_match_info.h"
#include "verify/engine/rules/extinfo/rules_extinfo_pieces.h"
#include "verify/engine/rules/extinfo/rules_extinfo_post.h"

namespace kt::engine {

namespace {

// Runs the match through each rule in turn, stopping at the first failure. A rule looks for its
// elements in the map, gathers unused text in front of the first entry or between two neighbouring
// entries, and stores the joined text under its target element. While gathering, a RetainWork
// carries the running map count, the piece count and the text; new map entries are written behind
// the match's own count. That count is raised only after the text has been stored, and the map is
// then sorted, so later rules see the added entries.
constexpr int32_t kRetainBetween = 0;
constexpr int32_t kRetainBefore = -1;
// These flags are bits of the rule's values[0]. This one has an effect only for rules of kind -1.
constexpr uint32_t kRetainLastNumber = 0x1;
constexpr uint32_t kRetainInsideWord = 0x2;
// Leaves out text in the tokens of e and f themselves, so only whole tokens beside them are used.
constexpr uint32_t kRetainNotInElements = 0x4;
constexpr uint32_t kRetainSuffixLetter = 0x8;
constexpr uint32_t kRetainStopAtDescriptor = 0x10;
constexpr uint32_t kRetainOnlyConfident = 0x20;
constexpr uint32_t kRetainConfident = 9;
constexpr uint32_t kRetainPremiseObject = 0;
constexpr uint32_t kRetainPieceScore = 100;

// The collection of one rule on one match.
struct RetainWork {
    EngineInstance *instance;
    MatchRecord *match;
    const RetainUnusedRule *rule;
    // Runs ahead of match->mapCount until the rule has succeeded.
    uint32_t mapCount;             // the map's count with the pieces added
    uint32_t pieces;               // pieces counted toward the rule's maximum
    bool added = false;
    // Set once a piece ends the collection; the collectors then read no further tokens.
    bool stop = false;
    kt::String text;
};

uint32_t RetainFlags(const RetainUnusedRule &rule) { return rule.values[0]; }
uint32_t RetainMaxPieces(const RetainUnusedRule &rule) { return rule.values[1]; }

std::string_view RetainTokenText(const EngineInstance *instance, uint32_t token) {
    const EngineTokenArray &tokens = instance->input.address;
    if (token >= tokens.count || tokens.records == nullptr) return {};
    return PieceTokenText(tokens.records[token].text);
}

bool RetainRoom(const RetainWork &w) {
    const uint32_t capacity = w.instance->settings.maxMapEntries;
    // The zero test comes first because capacity - 1 would wrap. The last slot stays unused: with
    // a capacity of 50, an entry can be added while mapCount is at most 48.
    return capacity > 0 && w.mapCount < capacity - 1 && w.pieces < RetainMaxPieces(*w.rule);
}

// Narrows the piece to its last number (a run of digits starting a word);
// false when it holds none.
bool RetainLastNumber(std::string_view text, TextPiece *piece) {
    bool found = false;
    TextPiece number{};
    for (uint32_t i = piece->begin; i < piece->end; ++i) {
        const bool wordStart = i == piece->begin || text[i - 1] == ' ';
        if (!wordStart || !std::isdigit(static_cast<unsigned char>(text[i]))) continue;
        uint32_t end = i;
        while (end < piece->end && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        // Later hits overwrite earlier ones, so the last number wins: "12 RUE 7B" gives the span
        // {7, 8}, the digit 7 without its letter.
        number = {i, end};
        found = true;
    }
    if (found) *piece = number;
    return found;
}

// A single letter begins the piece (followed by white space or the end).
bool RetainSingleLetter(std::string_view text, const TextPiece &piece) {
    if (piece.empty() || !std::isalpha(static_cast<unsigned char>(text[piece.begin]))) return false;
    return piece.begin + 1 == piece.end || text[piece.begin + 1] == ' ';
}

// The premise number whose digits end right before position in text.
uint32_t RetainNumberBefore(std::string_view text, uint32_t position) {
    uint32_t begin = position;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(text[begin - 1]))) --begin;
    uint32_t value = 0;
    // The bound stops reading before value can overflow: eight digits stay below it, so at most a
    // ninth is added. For "12B" and position 2 the result is 12; with no digit in front it is 0.
    for (uint32_t i = begin; i < position && value < 100000000; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

void RetainAddEntry(RetainWork &w, uint32_t token, const TextPiece &piece) {
    MapEntry entry{};
    entry.token = token;
    entry.first = static_cast<int32_t>(piece.begin);
    entry.last = static_cast<int32_t>(piece.end) - 1;
    entry.objectCode = w.rule->third.wObjectCode;
    entry.level = w.rule->third.wLevel;
    entry.tag = w.rule->third.wTag;
    entry.score = kRetainPieceScore;
    // The slot lies behind the match's own count, so RetainRoom must have succeeded just before.
    // Nothing here checks the capacity again.
    w.match->map[w.mapCount++] = entry;
}

// Takes one piece of the token's text into the work: the flag-driven
// narrowing, then the map entry and the text (in front for kind -1).
// firstOfAll: the single-letter test applies to this piece.
void RetainTake(RetainWork &w, uint32_t token, TextPiece piece, bool firstOfAll, const MapEntry *suffixOf) {
    const uint32_t flags = RetainFlags(*w.rule);
    const std::string_view text = RetainTokenText(w.instance, token);
    if (piece.empty() || piece.end > text.size()) return;
    if ((flags & kRetainLastNumber) != 0 && w.rule->number == kRetainBefore) {
        // Counted before the search, so a token without a number still uses up one of the rule's
        // pieces.
        ++w.pieces;
        if (!RetainLastNumber(text, &piece)) return;
        w.stop = true;
    } else {
        ++w.pieces;
    }
    // Only the letter is kept: "B RUE" becomes "B", and the collection ends there.
    if ((flags & kRetainSuffixLetter) != 0 && firstOfAll && RetainSingleLetter(text, piece)) {
        piece.end = piece.begin + 1;
        w.stop = true;
        // The letter must directly follow the digits of a premise entry in the same token. For
        // "12B RUE" with the entry ending at 1, the piece begins at 2, and 12 and 'B' are passed
        // on together with the entry's level and tag.
        if (suffixOf != nullptr && suffixOf->objectCode == kRetainPremiseObject && suffixOf->token == token &&
            suffixOf->last >= 0 && piece.begin == static_cast<uint32_t>(suffixOf->last) + 1 &&
            std::isdigit(static_cast<unsigned char>(text[suffixOf->last]))) {
            const EngineToken &owner = w.instance->input.address.records[token];
            RemovePremNumSuffix(w.match->suffixes, &w.match->suffixCount, RetainNumberBefore(text, piece.begin),
                                static_cast<uint8_t>(text[piece.begin]), suffixOf->level, suffixOf->tag,
                                owner.componentNumber);
        }
    }
    const uint32_t country = w.instance->settings.country;
    if ((flags & kRetainStopAtDescriptor) != 0 && (country == kCountryFrp || country == kCountryFrx)) {
        // The check takes a C string, while the view has no NUL at piece.end, hence the copy. The
        // returned pointer is into that copy and is turned back into an offset in the token.
        const kt::String piecetext(text.substr(piece.begin, piece.end - piece.begin));
        const char *end = piecetext.c_str() + piecetext.size();
        if (FRPRetainCheck(w.instance, piecetext.c_str(), &end) != 0) {
            w.stop = true;
            piece.end = piece.begin + static_cast<uint32_t>(end - piecetext.c_str());
            piece.end = PieceCutBackToWord(text, piece.begin, piece.end);
            // When the piece opens with the found word nothing is left to add, but stop stays set,
            // so the collection ends anyway.
            if (piece.empty()) return;
        }
    }
    RetainAddEntry(w, token, piece);
    const std::string_view taken = text.substr(piece.begin, piece.end - piece.begin);
    if (w.rule->number == kRetainBefore) {
        // Tokens are visited from right to left for this kind, so each new piece goes in front:
        // taking "B" and then "A" gives "A B", the order of the input.
        w.text = w.text.empty() ? kt::String(taken) : kt::String(taken) + " " + w.text;
    } else {
        if (!w.text.empty()) w.text += ' ';
        w.text += taken;
    }
    w.added = true;
}

void RetainCollectBefore(RetainWork &w, const MapEntry &e) {
    const uint32_t flags = RetainFlags(*w.rule);
    if ((flags & kRetainNotInElements) == 0 && RetainRoom(w)) {
        RetainTake(w, e.token, PieceBeforeEntry(RetainTokenText(w.instance, e.token), e.first), true, nullptr);
    }
    // The decrement in the condition makes the first token read e.token - 1 and the last one 0,
    // without the unsigned index wrapping. Passing !w.added keeps the single-letter test on until
    // a piece has been added.
    for (uint32_t t = e.token; t-- > 0 && !w.stop && RetainRoom(w);) {
        RetainTake(w, t, PieceWhole(RetainTokenText(w.instance, t)), !w.added, nullptr);
    }
}

void RetainCollectBetween(RetainWork &w, const MapEntry &e, const MapEntry &f) {
    const uint32_t flags = RetainFlags(*w.rule);
    const std::string_view eText = RetainTokenText(w.instance, e.token);
    // The position is compared with the text's length: words of the base
    // table are not characters.
    if (e.token <= f.token && e.last >= 0 && static_cast<uint32_t>(e.last) < eText.size() &&
        (flags & kRetainNotInElements) == 0 && RetainRoom(w)) {
        // With both entries in one token the piece must end where f begins; otherwise it may run
        // to the end of e's token.
        const uint32_t limit =
            f.token == e.token && f.first >= 0 ? static_cast<uint32_t>(f.first) : static_cast<uint32_t>(eText.size());
        // e is handed over so that a suffix letter can be tied to the number it follows.
        RetainTake(w, e.token, PieceAfterEntry(eText, e.last, limit, (flags & kRetainInsideWord) != 0), true, &e);
    }
    for (uint32_t t = e.token + 1; t < f.token && !w.stop && RetainRoom(w); ++t) {
        RetainTake(w, t, PieceWhole(RetainTokenText(w.instance, t)), !w.added, nullptr);
    }
    // Requires f in a later token: within a shared token the first step has already covered the
    // text up to f.
    if ((flags & kRetainNotInElements) == 0 && e.token < f.token && f.first > 0 && !w.stop && RetainRoom(w)) {
        RetainTake(w, f.token, PieceBeforeEntry(RetainTokenText(w.instance, f.token), f.first), !w.added, nullptr);
    }
}

StatusCode RetainApplyRule(EngineInstance *instance, MatchRecord *match, const RetainUnusedRule &rule) {
    if (match->map == nullptr || match->lld == nullptr) return KT_OK;
    if ((RetainFlags(rule) & kRetainOnlyConfident) != 0 && match->confidence != kRetainConfident) return KT_OK;
    if (rule.number != kRetainBetween && rule.number != kRetainBefore) return KT_OK;
    const uint32_t count = match->mapCount;
    uint32_t start = count;
    for (uint32_t i = 0; i < count && start == count; ++i) {
        // Kind -1 looks for the second element alone; kind 0 needs both elements in adjacent map
        // entries. The first hit ends the loop.
        if (rule.number == kRetainBefore ? PieceEntryIs(match->map[i], rule.second)
                                         : i + 1 < count && PieceEntryIs(match->map[i], rule.first) &&
                                               PieceEntryIs(match->map[i + 1], rule.second))
            start = i;
    }
    // For kind -1 the entry must also be the map's first, so no other mapped entry stands ahead of
    // it in the map.
    if (start == count || (rule.number == kRetainBefore && start != 0)) return KT_OK;
    const OLT &target = rule.third;
    if (ElementExists(match->lld, 1, target.wObjectCode, target.wLevel, target.wTag, 0) != 0) return KT_OK;
    // The pieces' entries go behind the map; copies of e and f stay valid.
    const MapEntry e = match->map[start];
    RetainWork w{instance, match, &rule, count, 0, false, false, {}};
    if (rule.number == kRetainBefore)
        RetainCollectBefore(w, e);
    else
        RetainCollectBetween(w, e, match->map[start + 1]);
    if (!w.added) return KT_OK;
    char trimmed[kEngineTextSize * 4];
    // The text is cut to one character less than the buffer, which leaves room for the NUL.
    KTStrTrim(trimmed, w.text.substr(0, sizeof trimmed - 1).c_str());
    if (AddItemToDataEx(match->lld, 0, target.wObjectCode, target.wLevel, target.wTag, trimmed, 0, 0) != KT_OK) {
        // The entries written behind this count stay outside the map, so a failed rule adds none.
        match->mapCount = count;
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to extend tag for retained text", 1);
    }
    match->mapCount = w.mapCount;
    // The new entries sit at the end, whatever their position in the input. The search for
    // neighbouring elements in later rules depends on the map's order.
    SortMap(match->map, match->mapCount, 1);
    SetExtInfo(instance, &match->countryInfo, rule.value, 0);
    return KT_OK;
}

}  // namespace

StatusCode ApplyRetainUnused(EngineInstance *instance, MatchRecord *match) {
    if (instance == nullptr || match == nullptr) return KT_OK;
    const EngineCompareSettings &compare = instance->compare;
    StatusCode status = KT_OK;
    for (uint32_t r = 0; r < compare.retainUnusedCount && compare.retainUnused != nullptr && status == KT_OK; ++r)
        status = RetainApplyRule(instance, match, compare.retainUnused[r]);
    return status;
}

}  // namespace kt::engine
