// The UnusedTextInsertion rules of search mode 4: unmatched input between
// two matched elements is written into a target element of the match's
// data, alone or around the target's own text.
#include <string>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/rules/extinfo/rules_extinfo_pieces.h"
#include "verify/engine/rules/extinfo/rules_extinfo_post.h"

namespace kt::engine {

namespace {

// Applies each rule to the first neighbouring pair of map entries that match its first two
// elements, collecting the unmatched input between them for its third. Pieces are written as new
// entries beyond the match's current map count, while InsertWork tracks the tentative count and
// the joined text. Only when the limits hold and the data has accepted the text does the match
// take over the new count, so an abandoned rule leaves its entries outside the map.
constexpr uint32_t kInsertWhereMissing = 0;
constexpr uint32_t kInsertBeforeData = 1;
constexpr uint32_t kInsertAfterData = 2;
constexpr size_t kInsertMaxText = 1023;
constexpr uint32_t kInsertPieceScore = 100;
constexpr size_t kInsertTagText = 1024;

struct InsertWork {
    EngineInstance *instance;
    MatchRecord *match;
    const UnusedTextRule *rule;
    uint32_t mapCount;
    uint32_t pieces = 0;
    bool full = false;             // a piece found no room in the map
    kt::String text;
};

std::string_view InsertTokenText(const EngineInstance *instance, uint32_t token) {
    const EngineTokenArray &tokens = instance->input.address;
    if (token >= tokens.count || tokens.records == nullptr) return {};
    return PieceTokenText(tokens.records[token].text);
}

// Adds one piece both as a map entry and as text, with a blank between pieces. An empty piece, or
// one reaching past the token's text, is ignored and not counted.
void InsertTake(InsertWork &w, uint32_t token, const TextPiece &piece) {
    const std::string_view text = InsertTokenText(w.instance, token);
    if (piece.empty() || piece.end > text.size()) return;
    // Counted before the room check, so a piece that does not fit still makes the caller see that
    // there was something to insert.
    ++w.pieces;
    const uint32_t capacity = w.instance->settings.maxMapEntries;
    // One slot always stays free: with a capacity of 10, the last index written is 8. Testing for
    // 0 first keeps the unsigned subtraction from wrapping.
    if (capacity == 0 || w.mapCount >= capacity - 1) {
        w.full = true;
        return;
    }
    MapEntry entry{};
    entry.token = token;
    entry.first = static_cast<int32_t>(piece.begin);
    // The piece's end is exclusive and the entry's last is inclusive, so a piece from 3 to 7 is
    // stored as 3 and 6.
    entry.last = static_cast<int32_t>(piece.end) - 1;
    entry.objectCode = w.rule->elements[2].wObjectCode;
    entry.level = w.rule->elements[2].wLevel;
    entry.tag = w.rule->elements[2].wTag;
    entry.score = kInsertPieceScore;
    w.match->map[w.mapCount++] = entry;
    if (!w.text.empty()) w.text += ' ';
    w.text += text.substr(piece.begin, piece.end - piece.begin);
}

// Collects in reading order: the rest of E's token, the whole tokens between, then the start of
// F's token. The two partial pieces need the around setting.
void InsertCollect(InsertWork &w, const MapEntry &e, const MapEntry &f, bool around) {
    const std::string_view eText = InsertTokenText(w.instance, e.token);
    if (around && e.token <= f.token && e.last >= 0 && static_cast<uint32_t>(e.last) < eText.size()) {
        // When E and F share a token, the piece stops where F begins; the last step is then
        // skipped, so the gap is not taken twice.
        const uint32_t limit =
            f.token == e.token && f.first >= 0 ? static_cast<uint32_t>(f.first) : static_cast<uint32_t>(eText.size());
        InsertTake(w, e.token, PieceAfterEntry(eText, e.last, limit, false));
    }
    for (uint32_t t = e.token + 1; t < f.token; ++t) InsertTake(w, t, PieceWhole(InsertTokenText(w.instance, t)));
    if (around && e.token < f.token && f.first > 0)
        InsertTake(w, f.token, PieceBeforeEntry(InsertTokenText(w.instance, f.token), f.first));
}

// T's whole text with its marks read as blanks; false when T is absent.
bool InsertDataText(const LLD *lld, const OLT &target, kt::String *text) {
    if (ElementExists(lld, 1, target.wObjectCode, target.wLevel, target.wTag, 0) == 0) return false;
    char buffer[kInsertTagText] = {};
    const char *whole = nullptr;
    GetTagText(lld, target.wObjectCode, target.wLevel, target.wTag, &whole, buffer, sizeof buffer, 1);
    text->assign(buffer);
    for (char &c : *text) {
        // Control characters below 0x20 become blanks, so that they are not written back as part
        // of the new text.
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return true;
}

StatusCode InsertApplyRule(EngineInstance *instance, MatchRecord *match, const UnusedTextRule &rule, bool around) {
    if (match->map == nullptr || match->lld == nullptr) return KT_OK;
    const uint32_t count = match->mapCount;
    uint32_t start = count;
    for (uint32_t i = 0; i + 1 < count && start == count; ++i) {
        // The two entries must be direct neighbours in the map, and only the first such pair is
        // used.
        if (PieceEntryIs(match->map[i], rule.elements[0]) && PieceEntryIs(match->map[i + 1], rule.elements[1]))
            start = i;
    }
    if (start == count) return KT_OK;
    const OLT &target = rule.elements[2];
    const uint32_t mode = rule.values[1];
    kt::String data;
    const bool present = InsertDataText(match->lld, target, &data);
    // In this mode existing data wins and nothing is collected. In the other modes an absent
    // target leaves data empty, so the result is the input text alone.
    if (present && mode == kInsertWhereMissing) return KT_OK;
    const MapEntry e = match->map[start];
    const MapEntry f = match->map[start + 1];
    InsertWork w{instance, match, &rule, count, 0, false, {}};
    InsertCollect(w, e, f, around);
    if (w.pieces == 0) return KT_OK;
    // The rule is all or nothing: with a limit of 2, a third piece cancels the insertion instead
    // of shortening it. This is not an error, so later rules still run.
    if (w.pieces > rule.values[0] || w.full) {
        match->mapCount = count;
        return KT_OK;
    }
    kt::String result = w.text;
    if (mode == kInsertBeforeData) result = w.text + data;
    if (mode == kInsertAfterData) result = data + w.text;
    // The cut takes the tail: the old data loses its end when the input goes before it, and the
    // input loses its own when it goes after.
    if (result.size() > kInsertMaxText) result.resize(kInsertMaxText);
    if (AddItemToDataEx(match->lld, 0, target.wObjectCode, target.wLevel, target.wTag, result.c_str(), 0, 0) !=
        KT_OK) {
        match->mapCount = count;
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Unable to extend tag for unmatched text insertion", 1);
    }
    match->mapCount = w.mapCount;
    // The new entries were appended behind the old ones, and the next rule again looks for
    // neighbours, so the map is sorted before returning.
    SortMap(match->map, match->mapCount, 1);
    return KT_OK;
}

}  // namespace

StatusCode ApplyUnusedTextInsertion(EngineInstance *instance, MatchRecord *match, bool insertAroundElements) {
    if (instance == nullptr || match == nullptr) return KT_OK;
    const EngineCompareSettings &compare = instance->compare;
    StatusCode status = KT_OK;
    // Rules run in order on the same match, so each sees the map and data left by those before it;
    // the first error ends the loop.
    for (uint32_t r = 0; r < compare.unusedTextCount && compare.unusedText != nullptr && status == KT_OK; ++r)
        status = InsertApplyRule(instance, match, compare.unusedText[r], insertAroundElements);
    return status;
}

}  // namespace kt::engine
