// The reply codec and the engine's search reply: the header, one
// ReturnAddress per match with the input the best match left unused, the
// premise suffixes, the match's figures and LLD, the certified fields and
// the suppression results.
#include "verify/engine/reply/engine_search_reply.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_status_engine.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/matching/engine_element_checks.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/engine_country_reply_hooks.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_input_words.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/reply/engine_suppression.h"
#include "verify/engine/engine_text.h"

namespace kt::engine {

// ---- The byte sink ---------------------------------------------------------

StatusCode ReplySink::Bytes(const void *data, size_t n) {
    if (n == 0) return KT_OK;
    if (out_ != nullptr) {
        const size_t at = out_->size();
        out_->resize(at + n);
        std::memcpy(out_->data() + at, data, n);
        return KT_OK;
    }
    const StatusCode status = CheckReturnBlock(instance_, n);
    if (status != KT_OK) return status;
    ReturnBlock &block = instance_->reply;
    std::memcpy(block.data + block.used, data, n);
    block.used += n;
    return KT_OK;
}

StatusCode ReplySink::U16(uint64_t v) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    return Bytes(bytes, 2);
}

StatusCode ReplySink::U32(uint64_t v) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    return Bytes(bytes, 4);
}

StatusCode ReplySink::Text(const char *text, size_t maxChars) {
    size_t n = 0;
    if (text != nullptr)
        while (n < maxChars && text[n] != '\0') ++n;
    // The text and its NUL go in one piece, so a failed growth leaves no half text.
    std::string piece(text != nullptr ? text : "", n);
    return Bytes(piece.c_str(), n + 1);
}

StatusCode ReplySink::Data(const LLD *data) {
    // The store packs into a block of its own; the reply then takes it
    // whole, so the ReturnBlock's recorded capacity always holds.
    uint8_t *packed = nullptr;
    uint64_t used = 0;
    StatusCode status = PackLLDToString(&packed, 0, &used, data, 0);
    if (status == KT_OK) status = Bytes(packed, static_cast<size_t>(used));
    KTFreeFixed(packed);
    return status;
}

uint64_t ReplySink::Used() const { return out_ != nullptr ? out_->size() : instance_->reply.used; }

void ReplySink::PatchU16(uint64_t at, uint16_t v) {
    uint8_t *base = out_ != nullptr ? out_->data() : instance_->reply.data;
    base[at] = static_cast<uint8_t>(v);
    base[at + 1] = static_cast<uint8_t>(v >> 8);
}

// ---- Pieces ----------------------------------------------------------------

StatusCode PutReplyHeader(ReplySink &out, const char *dataId, uint32_t count, uint16_t verifyLevel,
                          uint16_t maximumReached, uint16_t partialExpanded) {
    StatusCode status = out.Text(dataId);
    if (status == KT_OK) status = out.U32(count);
    if (status == KT_OK) status = out.U16(verifyLevel);
    if (status == KT_OK) status = out.U16(maximumReached);
    if (status == KT_OK) status = out.U16(partialExpanded);
    return status;
}

StatusCode PutReplyUnused(ReplySink &out, uint16_t component, uint16_t flags, uint16_t value, const char *text,
                          size_t length) {
    StatusCode status = out.U16(component);
    if (status == KT_OK) status = out.U16(flags);
    if (status == KT_OK) status = out.U16(value);
    if (status == KT_OK) status = out.Text(text, length);
    return status;
}

StatusCode PutReplyPremSuffix(ReplySink &out, const ReplyPremSuffix &suffix) {
    StatusCode status = out.U32(suffix.premise);
    if (status == KT_OK) status = out.U8(static_cast<uint8_t>(suffix.letter));
    if (status == KT_OK) status = out.U16(suffix.level);
    if (status == KT_OK) status = out.U16(suffix.tag);
    if (status == KT_OK) status = out.U16(suffix.component);
    return status;
}

StatusCode PutReplyFigures(ReplySink &out, uint32_t matchFlags, uint16_t confidence, const uint32_t info[3],
                           uint16_t score) {
    StatusCode status = out.U32(matchFlags);
    if (status == KT_OK) status = out.U16(confidence);
    for (int i = 0; i < 3 && status == KT_OK; ++i) status = out.U32(info[i]);
    if (status == KT_OK) status = out.U16(score);
    return status;
}

StatusCode PutReplyUsaFields(ReplySink &out, const ReplyUsaFields &u) {
    StatusCode status = out.U16(u.typeLetter);
    if (status == KT_OK) status = out.U16(u.addressAction);
    if (status == KT_OK) status = out.Text(u.matchCode.c_str(), u.matchCode.size());
    if (status == KT_OK) status = out.Text(u.barcodeDigits.c_str(), u.barcodeDigits.size());
    if (status == KT_OK) status = out.U16(u.positions.size());
    for (size_t i = 0; i < u.positions.size() && status == KT_OK; ++i) status = out.U32(u.positions[i]);
    for (size_t i = 0; i < u.codes.size() && status == KT_OK; ++i)
        status = out.Text(u.codes[i].c_str(), u.codes[i].size());
    if (status == KT_OK) status = out.U16(u.value);
    if (status == KT_OK) status = out.Text(u.text5.c_str(), u.text5.size());
    if (status == KT_OK) status = out.Text(u.text41.c_str(), u.text41.size());
    if (status == KT_OK) status = out.Text(u.text4.c_str(), u.text4.size());
    if (status == KT_OK) status = out.U16(u.flag);
    return status;
}

StatusCode PutReplySuppression(ReplySink &out, const ReplySuppression &result) {
    StatusCode status = out.Data(result.setData);
    if (status == KT_OK) status = out.Data(result.resultData);
    for (size_t i = 0; i < result.ruleResults.size() && status == KT_OK; ++i) status = out.U16(result.ruleResults[i]);
    if (status == KT_OK) status = out.U16(result.value);
    return status;
}

namespace {

StatusCode ReplyPutRecordMatch(ReplySink &out, const ReplyMatch &m) {
    StatusCode status = out.U16(m.replyFlag);
    if (status == KT_OK) status = out.U16(m.unused.size());
    for (size_t i = 0; i < m.unused.size() && status == KT_OK; ++i) {
        const ReplyUnused &u = m.unused[i];
        status = PutReplyUnused(out, u.component, u.flags, u.value, u.text.c_str(), u.text.size());
    }
    if (status == KT_OK && m.townChecked) status = out.U16(*m.townChecked);
    if (status == KT_OK) status = out.U16(m.suffixes.size());
    for (size_t i = 0; i < m.suffixes.size() && status == KT_OK; ++i) status = PutReplyPremSuffix(out, m.suffixes[i]);
    if (status == KT_OK) status = PutReplyFigures(out, m.matchFlags, m.confidence, m.info.data(), m.score);
    if (status == KT_OK) status = out.Data(m.data);
    if (status == KT_OK && m.usa) status = PutReplyUsaFields(out, *m.usa);
    if (status == KT_OK && m.frxCertified) status = out.U16(*m.frxCertified);
    return status;
}

}  // namespace

StatusCode PutReplyRecord(ReplySink &out, const ReplyRecord &r) {
    StatusCode status = PutReplyHeader(out, r.dataId.c_str(),
                                       r.matchCount.value_or(static_cast<uint32_t>(r.matches.size())), r.verifyLevel,
                                       r.maximumReached, r.thirdFlag);
    for (size_t i = 0; i < r.matches.size() && status == KT_OK; ++i) status = ReplyPutRecordMatch(out, r.matches[i]);
    for (size_t i = 0; i < r.suppression.size() && status == KT_OK; ++i)
        status = PutReplySuppression(out, r.suppression[i]);
    return status;
}

std::vector<uint8_t> EncodeSearchReply(const ReplyRecord &record) {
    std::vector<uint8_t> body;
    ReplySink out(&body);
    if (PutReplyRecord(out, record) != KT_OK) body.clear();
    return body;
}

// ---- Text helpers ----------------------------------------------------------

namespace {

constexpr uint32_t kReplyObjPremise = 0;
constexpr uint32_t kReplyObjRange = 1;
constexpr uint32_t kReplyObjOrganisation = 2;
constexpr uint32_t kReplyObjStreet = 3;
constexpr uint32_t kReplyObjPostcode = 4;
constexpr uint32_t kReplyObjPoBox = 5;
constexpr uint32_t kReplyObjPlace = 6;
// The German place level below the town: the Ortsteil.
constexpr uint32_t kReplyDeuOrtsteilLevel = 2;

constexpr uint64_t kReplyBitPostcode = 0x10;
constexpr uint64_t kReplyBitsPostcodePoBox = 0x30;

constexpr uint32_t kReplyHighlightUnknownPremise = 0x10000;
// Flag word bit: Singapore floor and unit processing of street pieces.
constexpr uint32_t kReplySgpFloorUnit = 0x40000;
constexpr uint32_t kReplyPartialCoverage = 0x100000;
constexpr uint64_t kReplyTimedOutInfo = 0x200000;

// Unused-element flag bits.
constexpr uint16_t kReplyUnusedWhole = 0x1;
constexpr uint16_t kReplyUnusedPart = 0x2;
constexpr uint16_t kReplyUnusedCareOfBare = 0x20;
constexpr uint16_t kReplyUnusedStreetAfter = 0x100;
constexpr uint16_t kReplyUnusedBeforeStreet = 0x200;
constexpr uint16_t kReplyUnusedAfter = 0x400;
constexpr uint16_t kReplyUnusedBefore = 0x800;
constexpr uint16_t kReplyUnusedReported = 0x1000;
constexpr uint16_t kReplyUnusedOther = 0x2000;
constexpr uint16_t kReplyUnusedRetained = 0x4000;

bool ReplyAlnum(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0; }
bool ReplyLetter(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_LETTER) != 0; }
bool ReplyDigit(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_DIGIT) != 0; }
bool ReplyBlank(unsigned char c) { return (gabyAsciiAttr[c] & KT_ATTR_SPACE) != 0; }

std::string ReplyTrim(std::string text) {
    size_t start = 0;
    while (start < text.size() && ReplyBlank(static_cast<unsigned char>(text[start]))) ++start;
    size_t end = text.size();
    while (end > start && ReplyBlank(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(start, end - start);
}

}  // namespace

int HasAlphanumeric(const char *text, size_t length) {
    if (text == nullptr) return 0;
    for (size_t i = 0; i < length && text[i] != '\0'; ++i)
        if (ReplyAlnum(static_cast<unsigned char>(text[i]))) return 1;
    return 0;
}

// ---- Retention -------------------------------------------------------------

StatusCode AppendTagText(char **tagText, const char *text, uint32_t objectCode, bool before, bool range) {
    const std::string old = *tagText != nullptr ? *tagText : "";
    const std::string piece = text != nullptr ? text : "";
    std::string joined;
    if (before) {
        joined = piece;
        if (objectCode == kReplyObjStreet && (piece.empty() || !ReplyBlank(static_cast<unsigned char>(piece.back()))))
            joined += ' ';
        joined += old;
    } else {
        joined = old;
        if (range) joined += '\x07';
        const bool blank = objectCode == kReplyObjStreet ||
                           (!piece.empty() && ReplyDigit(static_cast<unsigned char>(piece[0]))) ||
                           (objectCode == kReplyObjPremise && piece.size() > 1 && !IsEndOfRangeForm(piece.c_str()));
        if (blank) joined += ' ';
        joined += piece;
    }
    auto *grown = static_cast<char *>(_AllocFixed(0, joined.size() + 1));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to extend tag text", 1);
    std::memcpy(grown, joined.c_str(), joined.size() + 1);
    KTFreeFixed(*tagText);
    *tagText = grown;
    return KT_OK;
}

namespace {

// Whether the form the tag matched is an alias of the second kind: of the
// first matchNum separators along its text, the last is byte 11.
bool ReplyMatchedSecondAlias(const LLDTag &tag) {
    if (tag.sTagData == nullptr || tag.wMatchNum == 0) return false;
    uint32_t passed = 0;
    char last = 0;
    for (const char *p = tag.sTagData; *p != '\0' && passed < tag.wMatchNum; ++p) {
        if (*p == '\x05' || *p == '\x0b') {
            ++passed;
            last = *p;
        }
    }
    return last == '\x0b';
}

// Cuts the tag's text back to its first form, adds the piece and trims it.
StatusCode ReplyRetainInTag(LLDTag &tag, uint32_t objectCode, const char *text, bool before) {
    if (tag.sTagData != nullptr) tag.sTagData[std::strcspn(tag.sTagData, "\x05\x0b")] = '\0';
    tag.wMatchNum = 0;
    const StatusCode status = AppendTagText(&tag.sTagData, text, objectCode, before, false);
    if (status != KT_OK) return status;
    const std::string trimmed = ReplyTrim(tag.sTagData);
    std::memcpy(tag.sTagData, trimmed.c_str(), trimmed.size() + 1);
    return KT_OK;
}

}  // namespace

StatusCode RetainTextInElement(LLD *data, uint32_t objectCode, uint32_t level, uint32_t tag, const char *text,
                               bool before) {
    if (data == nullptr || text == nullptr) return KT_OK;
    for (uint32_t o = 0; o < data->wObjCount; ++o) {
        LLDObject *object = data->pptObj[o];
        if (object == nullptr) continue;
        if (object->wObjectCode == kReplyObjRange) {
            for (uint32_t l = 0; l < object->wLevelCount; ++l) {
                LLDLevel *lv = object->pptLevel[l];
                if (lv == nullptr || lv->ptRange == nullptr) continue;
                for (RangeItem *item = &lv->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                    if (item->wObjType != objectCode || item->wLevelNum != level || CalcRangeTagNum(item) != tag)
                        continue;
                    uint32_t oi = 0, li = 0, ti = 0;
                    StatusCode status = SeekOLT(data, 1, objectCode, level, tag, &oi, &li, &ti);
                    if (status != KT_OK) return status;
                    if (item->wTagCount == 0 || item->ptTag == nullptr) return KT_OK;
                    return AppendTagText(&item->ptTag[0].sTagData, text, objectCode, before, true);
                }
            }
            continue;
        }
        if (object->wObjectCode != objectCode) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *lv = object->pptLevel[l];
            if (lv == nullptr || lv->wLevelNum != level) continue;
            for (uint32_t t = 0; t < lv->wTagCount && lv->ptTag != nullptr; ++t) {
                LLDTag &candidate = lv->ptTag[t];
                if (objectCode != kReplyObjStreet && candidate.wTagNum != tag) continue;
                if (ReplyMatchedSecondAlias(candidate)) continue;
                const StatusCode status = ReplyRetainInTag(candidate, objectCode, text, before);
                if (status != KT_OK) return status;
            }
            return KT_OK;
        }
        return KT_OK;
    }
    return KT_OK;
}

// ---- Unmatched input -------------------------------------------------------

namespace {

// The writer of one ReturnAddress's unmatched input.
// The words of a match's data element texts, each object's read once when
// first asked: every word, each two neighbouring words joined, and each
// text's words all joined (KINGSTREET typed for KING STREET).
struct ReplyObjectWords {
    std::vector<std::string> words;
    // The words of the object's names of two words or more, where an
    // abbreviation the country declares may stand for one of them
    // (CHESTER LE ST, NELSON CT); a name of one word is never an
    // abbreviation's (ST is no town STREET).
    std::vector<std::string> wordsOfLongerNames;
};
struct ReplyDataWords {
    const LLD *lld;
    std::map<uint32_t, ReplyObjectWords> byObject;
};

// How far a typed word may lie from a data word and still be taken for a
// typo of it, not replaced by it: a word of kReplyTypoLength letters or
// more within one edit (LEYELMDUN answered as LEYELMMOR is two), a word of
// kReplyShortTypoLength letters or more within one edit only when the
// postcode the input gave confirms the address (MAGN ROAD or OMD ROAD with
// the postcode of MAIN ROAD or OLD ROAD), and a word of kReplySwapLength
// letters or more with two neighbouring letters swapped. Without that
// confirmation one letter changed in a short word makes another word: KING
// for KINGS, HILL for MILL (MAN for ARRAN is further still).
constexpr size_t kReplyTypoLength = 5;
constexpr size_t kReplyShortTypoLength = 3;
constexpr size_t kReplySwapLength = 3;

// The accent removal the engine's text comparisons use: only the
// expansions every style makes (Æ Œ Þ ß to Ae Oe Th ss).
constexpr int kReplyAccentStyle = ',';

// The text upper-cased without its hyphens and apostrophes and with its
// accents removed (QUEEN'S as QUEENS, STOKE-ON-TRENT as STOKEONTRENT,
// KAISERSTRAßE as KAISERSTRASSE, ÉGLISE as EGLISE).
std::string ReplyLettersOnly(const std::string &text) {
    // Every letter gives at most two.
    std::string plain(2 * text.size() + 1, '\0');
    plain.resize(KTRemoveDiacriticsEx(0, kReplyAccentStyle, plain.data(), plain.size(), text.data(), text.size()));
    std::string out;
    for (char c : plain)
        if (c != '-' && c != '\'') out += static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(c)]);
    return out;
}

// Whether b is a with two neighbouring letters swapped.
bool ReplyNeighboursSwapped(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    size_t i = 0;
    while (i < a.size() && a[i] == b[i]) ++i;
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && a.compare(i + 2, std::string::npos, b, i + 2) == 0;
}

// The equivalence classes (class, second class) of a text when one form of
// the country's equivalences takes the whole of it, else zeros.
std::pair<uint64_t, uint64_t> ReplyWholeFormClasses(EngineInstance *instance, const std::string &text) {
    if (text.empty()) return {0, 0};
    const char *cursor = text.c_str();
    EquivResult result{};
    if (GetEquivalence(instance, nullptr, &cursor, &result, 1, 1, 0) != KT_OK) return {0, 0};
    if (cursor != text.c_str() + text.size() - 1) return {0, 0};
    return {result.equivClass, result.secondClass};
}

// Whether the word is a premise form: listed as one, or declared with a
// number after it (FLAT 3, the number carrying the form as its second class).
bool ReplyPremiseForm(EngineInstance *instance, const std::string &upper) {
    return ContainsTextualPremForm(instance, upper.c_str()) || ReplyWholeFormClasses(instance, upper + " 1").second != 0;
}

struct ReplyUnusedWriter {
    EngineInstance *instance;
    MatchRecord *match;
    ReplySink &out;
    uint32_t count = 0;
    // Per address token, the characters that the writing steps have looked
    // at (written, retained, or dropped by their own rules): the sweep for
    // lost words (LostWords) leaves them alone.
    std::vector<std::vector<bool>> examined;
    // Whether a postcode typed as the data holds it confirms the match (set
    // by LostWords): a short word one letter off is then a typo.
    bool postcodeConfirms = false;
    // Whether the input holds a well-formed postcode that the match does
    // not confirm (set by LostWords): a place word one letter off a text of
    // the match's place is then no typo of it. The typed postcode names
    // another place, and one letter off a place name there is often another
    // place's name (ESSEN typed with an Essen postcode, the state HESSEN of
    // an address in Fulda returned).
    bool postcodeRefused = false;
    // The unmapped elements of the match whose text some input words were
    // found to be (HeldElementWords), by their order in the match's data.
    std::set<uint32_t> heldElements{};

    const EngineSettings &Settings() const { return instance->settings; }
    uint32_t TokenCount() const { return instance->input.address.records != nullptr ? instance->input.address.count : 0; }
    EngineToken &Token(uint32_t t) { return instance->input.address.records[t]; }
    size_t TextLength(uint32_t t) { return strnlen(Token(t).text, kEngineTextSize); }

    bool MapHoldsStreet() const {
        for (uint32_t i = 0; i < match->mapCount; ++i)
            if (match->map[i].objectCode == kReplyObjStreet) return true;
        return false;
    }
    bool AusLateStage() const {
        return Settings().country == kCountryAus && (instance->search.stage == 5 || instance->search.stage == 6);
    }

    StatusCode AddToUnused(uint32_t component, const char *text, size_t length, uint16_t flags) {
        const StatusCode status = PutReplyUnused(out, static_cast<uint16_t>(component), flags, 0, text, length);
        if (status == KT_OK) ++count;
        return status;
    }

    StatusCode Names();
    StatusCode LeadingInput();
    StatusCode Prefix(uint32_t t);
    StatusCode AroundStreet();
    StatusCode Span(uint32_t mapIndex, uint32_t tokenIndex, int32_t start, int32_t length, bool before, bool whole);
    StatusCode LostWords();
    void Examine(uint32_t t, int32_t start, int32_t length, bool seen = true);
    void Unexamine(uint32_t t, int32_t start, int32_t length) { Examine(t, start, length, false); }
    bool SuffixLetter(const EngineToken &token, const char *word, size_t length) const;
    void TakeWordsOutOfTotal(uint32_t tokenIndex, int32_t start, int32_t length);
    std::string StreetWords(const std::string &text, bool before, bool keepDescriptors) const;
    bool IsDescriptor(const std::string &word) const;
    size_t DescriptorCount(const std::string &text) const;
    bool StreetHoldsItsDescriptors(const MapEntry &street);
    void HeldElementWords(uint32_t t, std::span<const std::pair<int32_t, int32_t>> words, std::span<bool> touched);
    void JoinedSuffixLetter(uint32_t t);
    bool PremiseWordCarriesText(uint32_t t, int32_t start, int32_t end);
    bool OrdinalSplit(uint32_t t, int32_t start, int32_t end);
    bool OrtsteilOfAnotherPlace(uint32_t t, int32_t start, int32_t end) const;
    bool RepeatsEarlierPlace(uint32_t i);
    bool WordReplaced(const char *word, size_t length, uint32_t objectCode, ReplyDataWords &data);
    // Whether the word, letters only, is a word of the match's street or a
    // declared form of one.
    bool StreetHoldsWord(const char *word, size_t length, ReplyDataWords &data) {
        for (size_t c = 0; c < length; ++c)
            if (!ReplyLetter(static_cast<unsigned char>(word[c]))) return false;
        return length != 0 && !WordReplaced(word, length, kReplyObjStreet, data);
    }
    // Whether the word, letters only, is the full or short form of a word of
    // the match's locality (SAINT for ST, NTH for NORTH).
    bool PlaceAbbreviatesWord(const char *word, size_t length) const;
    // Whether the word is a street descriptor or a premise form.
    bool DeclaredForm(const char *word, size_t length) {
        if (length == 0 || length >= kEngineTextSize) return false;
        const std::string upper = ReplyLettersOnly(std::string(word, length));
        return ContainsStreetDesc(instance, upper.c_str()) || ReplyPremiseForm(instance, upper);
    }
};

// The first word of the token starting at or after position, or wordCount.
int32_t ReplyWordAtOrAfter(const EngineToken &token, int32_t position) {
    const int32_t words = std::clamp(token.wordCount, 0, static_cast<int32_t>(kEngineWords));
    for (int32_t w = 0; w < words; ++w)
        if (token.wordPositions[w][0] >= position) return w;
    return words;
}

// Where word w starts (the text's end past the last word).
int32_t ReplyWordStart(const EngineToken &token, int32_t w) {
    const int32_t words = std::clamp(token.wordCount, 0, static_cast<int32_t>(kEngineWords));
    if (w < words) return token.wordPositions[w][0];
    return static_cast<int32_t>(strnlen(token.text, kEngineTextSize));
}

void ReplyUnusedWriter::TakeWordsOutOfTotal(uint32_t tokenIndex, int32_t start, int32_t length) {
    if (!Settings().interactive) return;
    if ((match->matchFlags & 0x1) != 0) return;
    if (Settings().searchMode == 4) {
        if (match->mapCount == 0 || Settings().numberAssociation == 2) return;
        const MapEntry &first = match->map[0];
        if (tokenIndex > first.token) return;
        if (tokenIndex == first.token && start + length - 1 < first.first) return;
    }
    const EngineToken &token = Token(tokenIndex);
    const int32_t firstWord = ReplyWordAtOrAfter(token, start);
    const int32_t endWord = ReplyWordAtOrAfter(token, start + length - 1);
    if (endWord <= firstWord) return;
    const int32_t from = ReplyWordStart(token, firstWord);
    const int32_t to = ReplyWordStart(token, firstWord + 1);
    if (!HasAlphanumeric(token.text + from, static_cast<size_t>(std::max(0, to - from)))) return;
    const uint32_t covered = static_cast<uint32_t>(endWord - firstWord);
    match->wordTotal = match->wordTotal > covered ? match->wordTotal - covered : 0;
    match->weightedScore = match->wordTotal == 0 ? 0 : static_cast<uint32_t>(match->scoreSum / match->wordTotal);
}

// Whether the word is a street descriptor form (searching or post-processing
// list, or the fuzzy post-processing list), leading non-letters ignored.
bool ReplyUnusedWriter::IsDescriptor(const std::string &word) const {
    const EngineSettings &s = Settings();
    const EngineWordSettings &w = instance->words;
    std::string plain;
    for (char c : word) plain += static_cast<char>(gachAsciiCodePage[static_cast<unsigned char>(c)]);
    size_t lead = 0;
    while (lead < plain.size() && !ReplyLetter(static_cast<unsigned char>(plain[lead]))) ++lead;
    const char *probe = plain.c_str() + lead;
    return SeekResource(s.streetDescSearch.count, s.streetDescSearch.words, probe) ||
           SeekResource(w.streetDescPost.count, w.streetDescPost.words, probe) ||
           SeekResourceFuzzy(w.streetDescFuzzy.list.count, w.streetDescFuzzy.list.words, w.streetDescFuzzy.distances,
                             probe);
}

// The number of descriptor words of a text (blanks part the words).
size_t ReplyUnusedWriter::DescriptorCount(const std::string &text) const {
    size_t count = 0, p = 0;
    while (p < text.size()) {
        while (p < text.size() && ReplyBlank(static_cast<unsigned char>(text[p]))) ++p;
        size_t end = p;
        while (end < text.size() && !ReplyBlank(static_cast<unsigned char>(text[end]))) ++end;
        if (end > p && IsDescriptor(text.substr(p, end - p))) ++count;
        p = end;
    }
    return count;
}

// Whether the input the map gives to this street element already holds as
// many descriptor words as the street's main text in the match's data: a
// further descriptor beside it is then input the street did not use.
bool ReplyUnusedWriter::StreetHoldsItsDescriptors(const MapEntry &street) {
    if (match->lld == nullptr) return false;
    const char *data = nullptr;
    for (uint32_t o = 0; o < match->lld->wObjCount && data == nullptr; ++o) {
        const LLDObject *object = match->lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != kReplyObjStreet) continue;
        for (uint32_t l = 0; l < object->wLevelCount && data == nullptr; ++l) {
            const LLDLevel *lv = object->pptLevel[l];
            if (lv == nullptr || lv->wLevelNum != street.level) continue;
            for (uint32_t t = 0; t < lv->wTagCount && lv->ptTag != nullptr; ++t) {
                if (lv->ptTag[t].wTagNum == street.tag && lv->ptTag[t].sTagData != nullptr) {
                    data = lv->ptTag[t].sTagData;
                    break;
                }
            }
        }
    }
    if (data == nullptr) return false;
    const std::string main(data, std::strcspn(data, "\x05\x0b"));
    size_t mapped = 0;
    for (uint32_t i = 0; i < match->mapCount; ++i) {
        const MapEntry &e = match->map[i];
        if (e.objectCode != kReplyObjStreet || e.level != street.level || e.tag != street.tag ||
            e.token >= TokenCount())
            continue;
        const auto length = static_cast<int32_t>(TextLength(e.token));
        const int32_t from = std::clamp(e.first, 0, length);
        const int32_t to = std::clamp(e.last + 1, from, length);
        mapped += DescriptorCount(std::string(Token(e.token).text + from, static_cast<size_t>(to - from)));
    }
    return mapped >= DescriptorCount(main);
}

// The street text of a piece without its street descriptors (with them
// when keepDescriptors: the street already has its own).
std::string ReplyUnusedWriter::StreetWords(const std::string &text, bool before, bool keepDescriptors) const {
    const EngineSettings &s = Settings();
    const bool upToFirst = s.numberAssociation == 2 && s.streetAssociation == 2 && before;
    std::string kept;
    size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && ReplyBlank(static_cast<unsigned char>(text[p]))) ++p;
        size_t end = p;
        while (end < text.size() && !ReplyBlank(static_cast<unsigned char>(text[end]))) ++end;
        if (end == p) break;
        const std::string word = text.substr(p, end - p);
        const bool listed = !keepDescriptors && IsDescriptor(word);
        if (listed && upToFirst) break;
        if (!listed) {
            if (!kept.empty()) kept += ' ';
            kept += word;
        }
        p = end;
    }
    return ReplyTrim(kept);
}

StatusCode ReplyUnusedWriter::Span(uint32_t mapIndex, uint32_t tokenIndex, int32_t start, int32_t length, bool before,
                                   bool whole) {
    if (mapIndex >= match->mapCount || tokenIndex >= TokenCount() || start < 0 || length <= 0) return KT_OK;
    const int32_t textLength = static_cast<int32_t>(TextLength(tokenIndex));
    if (start >= textLength) return KT_OK;
    length = std::min(length, textLength - start);
    Examine(tokenIndex, start, length);
    TakeWordsOutOfTotal(tokenIndex, start, length);

    const EngineSettings &s = Settings();
    const MapEntry element = match->map[mapIndex];
    const bool place = element.objectCode == kReplyObjPlace;
    const bool retain = s.searchMode == 4 && (s.flagWord & kReplyHighlightUnknownPremise) == 0 &&
                        (!s.interactive || (match->matchFlags & 0x1) == 0) && !place;
    // Words typed after a place in its line are never retained in the place
    // returned, so they are reported: NEWPORT UPON USK typed and NEWPORT
    // found leaves UPON USK unused, NEWCASTLE UPON TYNE typed and NEWCASTLE
    // EMLYN found leaves UPON TYNE (marked retained, they reached no line
    // and no unused list: the words were lost).
    uint16_t flags = retain ? kReplyUnusedRetained : kReplyUnusedReported;
    flags |= whole ? kReplyUnusedWhole : kReplyUnusedPart;
    flags |= before ? kReplyUnusedBefore : kReplyUnusedAfter;
    if (element.objectCode == kReplyObjStreet &&
        (s.numberAssociation == 1 || (s.numberAssociation == 2 && mapIndex + 1 != match->mapCount)))
        flags |= kReplyUnusedStreetAfter;

    std::string text(Token(tokenIndex).text + start, static_cast<size_t>(length));
    if (element.objectCode == kReplyObjStreet) {
        text = StreetWords(text, before, StreetHoldsItsDescriptors(element));
        if (s.country == kCountrySgp && (s.flagWord & kReplySgpFloorUnit) != 0) {
            const StatusCode status = SgpFloorUnitProcess(instance, match, text);
            if (status != KT_OK) return status;
        }
    }
    size_t lead = 0;
    while (lead < text.size() && ReplyBlank(static_cast<unsigned char>(text[lead]))) ++lead;
    text.erase(0, lead);
    const bool keepRangeEnd = !before && element.objectCode == kReplyObjPremise && retain && IsEndOfRangeForm(text.c_str());
    const bool keepHash = s.country == kCountryUsa && !text.empty() && text[0] == '#';
    if (!keepRangeEnd && !keepHash) {
        lead = 0;
        while (lead < text.size() && !ReplyAlnum(static_cast<unsigned char>(text[lead]))) ++lead;
        text.erase(0, lead);
    }
    if (text.empty()) return KT_OK;
    StatusCode status = AddToUnused(tokenIndex, text.c_str(), text.size(), flags);
    if (status != KT_OK || !retain) return status;

    MapEntry target = element;
    bool targetBefore = before;
    if (s.numberAssociation == 1 && !whole && !before && element.objectCode == kReplyObjStreet &&
        ReplyDigit(static_cast<unsigned char>(text[0])) && mapIndex + 1 < match->mapCount &&
        match->map[mapIndex + 1].objectCode == kReplyObjPremise && match->map[mapIndex + 1].token == element.token) {
        target = match->map[mapIndex + 1];
        targetBefore = true;
    }
    status = RetainTextInElement(match->lld, target.objectCode, target.level, target.tag, text.c_str(), targetBefore);
    if (status != KT_OK) return _ErrorSignal(status, "VOV: Failed to retain unmatched text", 0);
    return KT_OK;
}

StatusCode ReplyUnusedWriter::Prefix(uint32_t t) {
    const MapEntry &first = match->map[0];
    const EngineSettings &s = Settings();
    EngineToken &token = Token(t);
    const size_t full = std::min(static_cast<size_t>(first.first), TextLength(t));
    size_t length = full;
    if (length == 0) return KT_OK;
    Examine(t, 0, static_cast<int32_t>(full));
    const std::string last(1, token.text[length - 1]);
    if (EquivIsRange(instance, &token, last.c_str())) {
        --length;
        while (length > 0 && !ReplyBlank(static_cast<unsigned char>(token.text[length - 1]))) --length;
    } else if (ReplyAlnum(static_cast<unsigned char>(token.text[length - 1]))) {
        while (length > 0 && ReplyAlnum(static_cast<unsigned char>(token.text[length - 1]))) --length;
    }
    if (length < 2) return KT_OK;
    // Looked up as it stands; written without the blanks that end it.
    const std::string looked(token.text, length);
    const std::string prefix = ReplyTrim(looked);
    if (prefix.empty()) return KT_OK;
    uint16_t flags = length == full ? kReplyUnusedWhole : kReplyUnusedPart;
    if (MapHoldsStreet()) flags |= kReplyUnusedBefore;

    if (s.numberAssociation == 2 && first.objectCode == kReplyObjPremise) {
        uint32_t position = 0;
        bool significant = false;
        if (UnusedCareOf(instance, t, static_cast<uint32_t>(length), &position, &significant)) {
            if (significant)
                return AddToUnused(token.componentNumber, prefix.c_str(), prefix.size(), flags | kReplyUnusedReported);
            if (s.formatCareOf == 0 || (match->matchFlags & 0x3) != 0)
                return AddToUnused(token.componentNumber, prefix.c_str(), prefix.size(),
                                   flags | kReplyUnusedReported | kReplyUnusedCareOfBare);
            // Kept in the address: the care-of form goes in front of the premise.
            const std::string form = ReplyTrim(prefix.substr(0, std::min<size_t>(position, prefix.size())));
            const StatusCode status =
                InsertItemIntoData(match->lld, first.objectCode, first.level, first.tag, first.instance, form.c_str());
            if (status != KT_OK)
                return _ErrorSignal(status, "VOV: Failed to store retained \"Care of\"premise prefix form", 0);
            return KT_OK;
        }
    }
    bool joinedForm = false;
    if (t == 0) {
        const char *cursor = looked.c_str();
        EquivResult result{};
        if (GetEquivalence(instance, &token, &cursor, &result, 1, 1, 4096) == KT_OK && result.secondClass != 0) {
            const char *rest = *cursor != '\0' ? cursor + 1 : cursor;
            joinedForm = true;
            for (; *rest != '\0'; ++rest)
                if (!ReplyBlank(static_cast<unsigned char>(*rest))) joinedForm = false;
        }
    }
    if (joinedForm) flags |= kReplyUnusedReported;
    else if (!AusLateStage()) flags |= kReplyUnusedOther;
    // A record 0x2000 leaves the formatted result with the spent input: the
    // prefix words stay open for LostWords, which lists them as unused.
    if ((flags & kReplyUnusedOther) != 0) Unexamine(t, 0, static_cast<int32_t>(length));
    return AddToUnused(token.componentNumber, prefix.c_str(), prefix.size(), flags);
}

// The text of each name component that no name element covers: around
// its name entries (0x1042) or, without any, the whole text (0x1041).
StatusCode ReplyUnusedWriter::Names() {
    const EngineTokenArray &names = instance->input.names;
    if (names.records == nullptr) return KT_OK;
    MapEntry *map = match->secondMap;
    const uint32_t n = map != nullptr ? std::min(match->secondMapCount, kSecondMapEntries) : 0;
    if (n > 1) SortMap(map, n, 1);
    constexpr uint32_t kName = 11;
    auto isName = [&](uint32_t i, uint32_t t) { return i < n && map[i].objectCode == kName && map[i].token == t; };
    for (uint32_t t = 0; t < names.count; ++t) {
        const EngineToken &token = names.records[t];
        const std::string text(token.text, strnlen(token.text, kEngineTextSize));
        const auto length = static_cast<int32_t>(text.size());
        auto piece = [&](int32_t from, int32_t to) {
            from = std::clamp(from, 0, length);
            to = std::clamp(to, from, length);
            return ReplyTrim(text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
        };
        bool any = false;
        int32_t previousEnd = -1;
        for (uint32_t i = 0; i < n; ++i) {
            if (!isName(i, t)) continue;
            any = true;
            std::string before;
            if (!(i > 0 && isName(i - 1, t))) before = piece(0, map[i].first);
            const int32_t from = std::max(map[i].last + 1, previousEnd);
            const int32_t to = isName(i + 1, t) ? map[i + 1].first : length;
            std::string after = piece(from, to);
            previousEnd = std::max(previousEnd, map[i].last + 1);
            for (const std::string *part : {&before, &after}) {
                if (part->empty()) continue;
                const StatusCode status = AddToUnused(token.componentNumber, part->c_str(), part->size(), 0x1042);
                if (status != KT_OK) return status;
            }
        }
        if (!any && !text.empty()) {
            const StatusCode status = AddToUnused(token.componentNumber, text.c_str(), text.size(), 0x1041);
            if (status != KT_OK) return status;
        }
    }
    return KT_OK;
}

StatusCode ReplyUnusedWriter::LeadingInput() {
    const MapEntry &first = match->map[0];
    const EngineSettings &s = Settings();
    const bool street = MapHoldsStreet();
    for (uint32_t t = 0; t < TokenCount() && (t < first.token || (t == first.token && first.first > 0)); ++t) {
        EngineToken &token = Token(t);
        if (t == first.token && first.objectCode == kReplyObjStreet && s.searchMode != 5 && !AusLateStage()) continue;
        if ((token.objectBits & kReplyBitPostcode) != 0) continue;
        if (t == first.token) {
            const StatusCode status = Prefix(t);
            if (status != KT_OK) return status;
            continue;
        }
        uint16_t flags = kReplyUnusedReported | kReplyUnusedWhole;
        if (t + 1 == first.token && first.objectCode == kReplyObjStreet && s.numberAssociation == 2)
            flags |= kReplyUnusedBeforeStreet;
        if (street) flags |= kReplyUnusedBefore;
        const StatusCode status = AddToUnused(token.componentNumber, "", 0, flags);
        if (status != KT_OK) return status;
        Examine(t, 0, static_cast<int32_t>(TextLength(t)));
    }
    return KT_OK;
}

StatusCode ReplyUnusedWriter::AroundStreet() {
    const EngineSettings &s = Settings();
    const MapEntry *map = match->map;
    const uint32_t n = match->mapCount;
    uint32_t g = n, lastStreet = n;
    for (uint32_t i = 0; i < n; ++i) {
        if (map[i].objectCode != kReplyObjStreet) continue;
        if (g == n) g = i;
        lastStreet = i;
    }
    if (g == n) return KT_OK;
    for (uint32_t i = 0; i < n; ++i)
        if (map[i].token >= TokenCount()) return KT_OK;

    // Before the street: the street entry and the earlier entries of its token.
    if (s.searchMode != 5) {
        for (uint32_t e = g + 1; e-- > 0;) {
            if (e != g && (e == 0 || map[e].token != map[g].token)) break;
            const bool sameToken = e > 0 && map[e - 1].token == map[e].token;
            int32_t start = 0, length = map[e].first;
            if (sameToken) {
                const int32_t d = map[e].first - map[e - 1].last;
                start = map[e - 1].last + 1;
                length = d <= 0 ? 0 : (d > 1 ? d - 2 : d);
            }
            const bool frenchPremiseStreet = (s.country == kCountryFrp || s.country == kCountryFrx) && e > 0 &&
                                             map[e - 1].objectCode == kReplyObjPremise &&
                                             map[e].objectCode == kReplyObjStreet;
            const bool before = !sameToken || frenchPremiseStreet;
            const char *text = Token(map[e].token).text;
            const int32_t textLength = static_cast<int32_t>(TextLength(map[e].token));
            start = std::clamp(start, 0, textLength);
            length = std::clamp(length, 0, textLength - start);
            while (length > 0 && start + length <= textLength && ReplyLetter(static_cast<unsigned char>(text[start + length - 1])) &&
                   start + length < textLength && !ReplyBlank(static_cast<unsigned char>(text[start + length])))
                --length;
            if (length > 1) {
                const uint32_t attached = before ? e : e - 1;
                const StatusCode status = Span(attached, map[e].token, start, length, before, false);
                if (status != KT_OK) return status;
            }
            if (e == 0) break;
        }
    }

    // After the street: the last street entry and the entries after it in its token.
    const uint32_t streetToken = map[lastStreet].token;
    for (uint32_t e = lastStreet; e < n && map[e].token == streetToken; ++e) {
        const char *text = Token(streetToken).text;
        const int32_t textLength = static_cast<int32_t>(TextLength(streetToken));
        int32_t start = map[e].last + 1;
        const int32_t end =
            std::clamp(e + 1 < n && map[e + 1].token == streetToken ? map[e + 1].first : textLength, 0, textLength);
        if (map[e].last >= 0 && map[e].last < textLength && ReplyLetter(static_cast<unsigned char>(text[map[e].last]))) {
            while (start < end && ReplyLetter(static_cast<unsigned char>(text[start]))) ++start;
            while (start < end && ReplyBlank(static_cast<unsigned char>(text[start]))) ++start;
        }
        if (end - start > 1) {
            const StatusCode status = Span(e, streetToken, start, end - start, false, false);
            if (status != KT_OK) return status;
        }
    }

    // Between street and place: whole tokens that no entry holds.
    uint32_t f = lastStreet;
    while (f < n && map[f].token == streetToken) ++f;
    if (f >= n) return KT_OK;
    uint32_t p = f + 1;
    while (p < n && map[p].objectCode != kReplyObjPlace && map[p].objectCode != kReplyObjPostcode) ++p;
    if (p >= n) return KT_OK;
    uint32_t h = map[f].token;
    for (uint32_t i = f; i < p; ++i) h = std::max(h, map[i].token);
    for (uint32_t t = h + 1; t < map[p].token && t < TokenCount(); ++t) {
        EngineToken &token = Token(t);
        if ((token.objectBits & kReplyBitsPostcodePoBox) != 0 || token.text[0] == '\0') continue;
        bool admitted = false;
        if (s.country == kCountryEsp || s.country == kCountryFra) admitted = true;
        else if (s.country == kCountryUsa) admitted = ContainsPremForm(instance, token.text);
        else admitted = ReplyDigit(static_cast<unsigned char>(token.text[0])) ||
                        (token.text[1] != '\0' && ReplyBlank(static_cast<unsigned char>(token.text[1])));
        if (!admitted) continue;
        const StatusCode status = Span(p - 1, t, 0, static_cast<int32_t>(TextLength(t)), false, true);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

void ReplyUnusedWriter::Examine(uint32_t t, int32_t start, int32_t length, bool seen) {
    if (t >= TokenCount() || start < 0 || length <= 0) return;
    if (examined.size() < TokenCount()) examined.resize(TokenCount());
    std::vector<bool> &chars = examined[t];
    if (chars.empty()) chars.assign(TextLength(t), false);
    const auto end = std::min(static_cast<size_t>(start) + static_cast<size_t>(length), chars.size());
    for (auto c = static_cast<size_t>(start); c < end; ++c) chars[c] = seen;
}

// Whether the word is a lone letter that the match keeps as the suffix of a
// premise number of this token (the client reports it with the suffixes).
bool ReplyUnusedWriter::SuffixLetter(const EngineToken &token, const char *word, size_t length) const {
    if (length != 1) return false;
    const uint32_t count = std::min(match->suffixCount, kMatchSuffixEntries);
    for (uint32_t i = 0; i < count; ++i) {
        const MatchSuffix &suffix = match->suffixes[i];
        if (suffix.component == token.componentNumber &&
            gachAnsiUpperCase[static_cast<unsigned char>(suffix.letter)] == gachAnsiUpperCase[static_cast<unsigned char>(word[0])])
            return true;
    }
    return false;
}

// The forms of the element texts of a match's data (main text and aliases,
// range objects left out; only those of one object when onlyObject is not
// negative; none of an element an entry of unmapped's map addresses, when
// given), each as its upper-cased words.
std::vector<std::vector<std::string>> ReplyDataForms(const LLD *data, int64_t onlyObject = -1,
                                                     const MatchRecord *unmapped = nullptr,
                                                     std::vector<uint32_t> *elementOf = nullptr) {
    std::vector<std::vector<std::string>> forms;
    if (data == nullptr) return forms;
    uint32_t element = 0;
    for (uint32_t o = 0; o < data->wObjCount; ++o) {
        const LLDObject *object = data->pptObj[o];
        if (object == nullptr || object->wObjectCode == kReplyObjRange) continue;
        if (onlyObject >= 0 && object->wObjectCode != onlyObject) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *lv = object->pptLevel[l];
            for (uint32_t t = 0; lv != nullptr && lv->ptTag != nullptr && t < lv->wTagCount; ++t) {
                const char *text = lv->ptTag[t].sTagData;
                if (text == nullptr) continue;
                bool mapped = false;
                for (uint32_t i = 0; unmapped != nullptr && i < unmapped->mapCount && !mapped; ++i) {
                    const MapEntry &e = unmapped->map[i];
                    mapped = e.objectCode == object->wObjectCode && e.level == lv->wLevelNum &&
                             e.tag == lv->ptTag[t].wTagNum;
                }
                ++element;
                if (mapped) continue;
                std::vector<std::string> form;
                std::string word;
                bool template_ = false;
                for (const char *c = text;; ++c) {
                    const auto b = static_cast<unsigned char>(*c);
                    const bool end = b == '\0' || b == 0x05 || b == 0x0b;
                    if (end || ReplyBlank(b) || b == 0x11) {
                        if (!word.empty()) form.push_back(word);
                        word.clear();
                    } else if (b < 0x20) {
                        template_ = true;
                    } else {
                        word += static_cast<char>(gachAnsiUpperCase[b]);
                    }
                    if (end) {
                        if (!template_ && !form.empty()) {
                            forms.push_back(form);
                            if (elementOf != nullptr) elementOf->push_back(element);
                        }
                        form.clear();
                        template_ = false;
                        if (b == '\0') break;
                    }
                }
            }
        }
    }
    return forms;
}

// A text with its blanks left out, upper-cased, up to its first control
// character (the end of a tag's main form).
std::string ReplyPostcodeKey(const char *text) {
    std::string key;
    for (const char *c = text; c != nullptr && static_cast<unsigned char>(*c) >= 0x20; ++c)
        if (!ReplyBlank(static_cast<unsigned char>(*c))) key += static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(*c)]);
    return key;
}

// Whether the match's data holds a postcode that reads as the text: the
// input postcode that a partial match took over without mapping it.
bool ReplyHoldsPostcode(const LLD *data, const char *text) {
    const std::string key = ReplyPostcodeKey(text);
    if (data == nullptr || key.empty()) return false;
    for (uint32_t o = 0; o < data->wObjCount; ++o) {
        const LLDObject *object = data->pptObj[o];
        if (object == nullptr || object->wObjectCode != kReplyObjPostcode) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *lv = object->pptLevel[l];
            for (uint32_t t = 0; lv != nullptr && lv->ptTag != nullptr && t < lv->wTagCount; ++t)
                if (ReplyPostcodeKey(lv->ptTag[t].sTagData) == key) return true;
        }
    }
    return false;
}

// Marks as used the runs of unused words of token t that read, word for
// word, as the text of an element of the match's data that no map entry
// addresses: input the returned address holds although the map has no
// entry for it (a component after the town that the map left out while the
// match's data carries its street and premise). A word typed again beside
// a mapped element stays unused. The longest run from each word wins.
void ReplyUnusedWriter::HeldElementWords(uint32_t t, std::span<const std::pair<int32_t, int32_t>> words,
                                         std::span<bool> touched) {
    if (std::find(touched.begin(), touched.end(), false) == touched.end()) return;
    std::vector<uint32_t> elementOf;
    const std::vector<std::vector<std::string>> forms = ReplyDataForms(match->lld, -1, match, &elementOf);
    if (forms.empty()) return;
    const EngineToken &token = Token(t);
    std::vector<std::string> upper;
    for (const auto &[start, end] : words) {
        std::string word;
        for (int32_t c = start; c < end; ++c)
            word += static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(token.text[c])]);
        upper.push_back(word);
    }
    for (size_t w = 0; w < words.size(); ++w) {
        size_t run = 0;
        while (w + run < words.size() && !touched[w + run]) ++run;
        size_t best = 0;
        uint32_t bestElement = 0;
        for (size_t f = 0; f < forms.size(); ++f) {
            const std::vector<std::string> &form = forms[f];
            if (heldElements.count(elementOf[f]) != 0) continue;
            if (form.size() > best && form.size() <= run &&
                std::equal(form.begin(), form.end(), upper.begin() + static_cast<std::ptrdiff_t>(w))) {
                best = form.size();
                bestElement = elementOf[f];
            }
        }
        // An element holds the words of one place in the input: typed
        // again elsewhere (19 BIS BIS), the words are unused input.
        if (best > 0) heldElements.insert(bestElement);
        for (size_t k = 0; k < best; ++k) touched[w + k] = true;
        if (best > 0) w += best - 1;
    }
}

// A letter joined to the digits that end a premise entry of token t and
// ending its word ("10A" mapped as 10), which the premise in the match's
// data does not carry, goes to the match's premise suffixes: the reply
// reports it with them, as the suffix letters the element checks find.
void ReplyUnusedWriter::JoinedSuffixLetter(uint32_t t) {
    const EngineToken &token = Token(t);
    const auto length = static_cast<int32_t>(TextLength(t));
    for (uint32_t i = 0; i < match->mapCount; ++i) {
        const MapEntry &e = match->map[i];
        if (e.token != t || e.objectCode != kReplyObjPremise || e.last < 0 || e.last + 1 >= length) continue;
        const auto digit = static_cast<unsigned char>(token.text[e.last]);
        const auto letter = static_cast<unsigned char>(token.text[e.last + 1]);
        if (!ReplyDigit(digit) || !ReplyLetter(letter)) continue;
        if (e.last + 2 < length && !ReplyBlank(static_cast<unsigned char>(token.text[e.last + 2]))) continue;
        bool covered = false;
        for (uint32_t j = 0; j < match->mapCount && !covered; ++j)
            covered = j != i && match->map[j].token == t && match->map[j].first <= e.last + 1 &&
                      match->map[j].last >= e.last + 1;
        if (covered) continue;
        // The data's premise text ending in the letter holds it.
        bool held = false;
        for (const std::vector<std::string> &form : ReplyDataForms(match->lld, kReplyObjPremise))
            for (const std::string &word : form)
                held = held || (word.size() > 1 && ReplyDigit(static_cast<unsigned char>(word[0])) &&
                                static_cast<unsigned char>(word.back()) == gachAnsiUpperCase[letter]);
        if (held) continue;
        uint32_t number = 0, scale = 1;
        for (int32_t c = e.last; c >= 0 && ReplyDigit(static_cast<unsigned char>(token.text[c])) && scale <= 100000000;
             --c, scale *= 10)
            number += static_cast<uint32_t>(token.text[c] - '0') * scale;
        StorePremNumSuffix(match->suffixes, &match->suffixCount, number, letter, e.level, e.tag, token.componentNumber);
    }
}

// Whether the word from start to end of token t is a premise number that
// carries letters no map entry took ("6TH" mapped as 6): the match did not
// take the word as typed, so it is not used, although the returned premise
// holds its digits. A single letter left is a suffix letter, which
// the suffixes report.
bool ReplyUnusedWriter::PremiseWordCarriesText(uint32_t t, int32_t start, int32_t end) {
    const EngineToken &token = Token(t);
    bool premise = false;
    int32_t letters = 0;
    for (int32_t c = start; c < end; ++c) {
        bool covered = false;
        for (uint32_t i = 0; i < match->mapCount && !covered; ++i) {
            const MapEntry &e = match->map[i];
            if (e.token != t || c < e.first || c > e.last) continue;
            covered = true;
            premise = premise || e.objectCode == kReplyObjPremise;
        }
        if (!covered && ReplyLetter(static_cast<unsigned char>(token.text[c]))) ++letters;
    }
    return premise && letters > 1;
}

bool ReplyUnusedWriter::PlaceAbbreviatesWord(const char *word, size_t length) const {
    if (length == 0 || length >= kEngineTextSize) return false;
    const std::string upper = ReplyLettersOnly(std::string(word, length));
    for (const std::vector<std::string> &form : ReplyDataForms(match->lld, kReplyObjPlace))
        for (const std::string &w : form)
            if (AusLocalityWordsAbbreviated(upper, w)) return true;
    return false;
}

// Whether a word of a street, place, organisation or building that the map
// touched is held by no text of the data's object, as typed, within a
// typo's reach (above) or as a form the country declares equivalent
// (below), hyphens and apostrophes aside: the match put another word in its
// place (LEYELMDUN typed, LEYELMMOR returned; ZELZELZIT typed, QUEEN
// returned; MAN typed, ARRAN returned; the ST of ST HELENS typed, the town
// STREET returned; FLAT typed, UNIT returned), so the word as typed is
// unused input.
bool ReplyUnusedWriter::WordReplaced(const char *word, size_t length, uint32_t objectCode, ReplyDataWords &data) {
    if (objectCode != kReplyObjStreet && objectCode != kReplyObjPlace && objectCode != kReplyObjOrganisation &&
        objectCode != kReplyObjPremise)
        return false;
    if (length >= kEngineTextSize) return false;
    for (size_t c = 0; c < length; ++c)
        if (!ReplyLetter(static_cast<unsigned char>(word[c])) && word[c] != '\'' && word[c] != '-') return false;
    const std::string typed(word, length);
    const std::string upper = ReplyLettersOnly(typed);
    if (upper.empty()) return false;
    const bool premiseForm = objectCode == kReplyObjPremise && ReplyPremiseForm(instance, upper);
    auto [found, added] = data.byObject.try_emplace(objectCode);
    ReplyObjectWords &object = found->second;
    std::vector<std::string> &words = object.words;
    if (added) {
        for (const std::vector<std::string> &form : ReplyDataForms(data.lld, objectCode)) {
            // Each word, its hyphenated parts, each two neighbours joined and
            // the whole text joined, all without hyphens and apostrophes.
            std::vector<std::string> parts;
            for (const std::string &w : form) {
                size_t from = 0;
                for (size_t at = 0; at <= w.size(); ++at) {
                    if (at < w.size() && w[at] != '-') continue;
                    if (at > from) parts.push_back(ReplyLettersOnly(w.substr(from, at - from)));
                    from = at + 1;
                }
                words.push_back(ReplyLettersOnly(w));
                if (form.size() > 1) object.wordsOfLongerNames.push_back(ReplyLettersOnly(w));
            }
            std::string all;
            for (size_t i = 0; i < parts.size(); ++i) {
                words.push_back(parts[i]);
                if (i + 1 < parts.size()) words.push_back(parts[i] + parts[i + 1]);
                all += parts[i];
            }
            words.push_back(all);
        }
    }
    // Without the object's texts in the data there is nothing to tell by,
    // except for a premise form: a premise the data does not hold at all
    // holds no form either (FLAT 7 typed, a street without flats returned).
    if (words.empty()) return premiseForm;
    const size_t reach = postcodeConfirms ? kReplyShortTypoLength : kReplyTypoLength;
    const bool typos = objectCode != kReplyObjPlace || !postcodeRefused;
    for (const std::string &w : words) {
        if (w == upper) return false;
        if (!typos) continue;
        if (upper.size() >= kReplySwapLength && ReplyNeighboursSwapped(upper, w)) return false;
        if (upper.size() >= reach &&
            StandardED(upper.c_str(), w.c_str(), static_cast<uint32_t>(upper.size()), static_cast<uint32_t>(w.size())) <= 1)
            return false;
    }
    // Australia: a locality or street word typed in full for the data's
    // abbreviation or the other way round (SAINT KILDA for ST KILDA, MT
    // PLEASANT for MOUNT PLEASANT) is the data's word, compared so.
    if (Settings().country == kCountryAus && (objectCode == kReplyObjPlace || objectCode == kReplyObjStreet))
        for (const std::string &w : words)
            if (AusLocalityWordsAbbreviated(upper, w)) return false;
    // The forms the country declares equivalent: a flat's form for the
    // premise's (APARTMENT or FLT for FLAT, declared with a number after
    // them, the form being the number's second class; FLAT typed for UNIT
    // held is another kind), any declared form of a street word for the
    // street's (ST for STREET, CRES for CRESCENT), and elsewhere an
    // abbreviation for one word of a longer name (HSE in ALBERT HSE).
    if (premiseForm) {
        const uint64_t second = ReplyWholeFormClasses(instance, upper + " 1").second;
        for (const std::string &w : words)
            if (second != 0 && second == ReplyWholeFormClasses(instance, w + " 1").second) return false;
        return true;
    }
    const uint64_t equivClass = ReplyWholeFormClasses(instance, upper).first;
    if (equivClass <= kEquivRangeClass) return true;
    const std::vector<std::string> &candidates = objectCode == kReplyObjStreet ? words : object.wordsOfLongerNames;
    for (const std::string &w : candidates)
        if (w != upper && ReplyWholeFormClasses(instance, w).first == equivClass) return false;
    return true;
}

// Germany: whether the word from start to end is taken only by the
// match's Ortsteil while the input's well-formed postcode is not the
// match's. The typed town then lies elsewhere, and a word of its name that
// is also the name of the match town's Ortsteil (NEUSTADT of NEUSTADT BEI
// COBURG, an Ortsteil of DRESDEN), which the address lines do not print,
// is typed input the answer does not hold.
bool ReplyUnusedWriter::OrtsteilOfAnotherPlace(uint32_t t, int32_t start, int32_t end) const {
    if (Settings().country != kCountryDeu || !postcodeRefused) return false;
    bool ortsteil = false;
    for (uint32_t i = 0; i < match->mapCount; ++i) {
        const MapEntry &e = match->map[i];
        if (e.token != t || e.last < start || e.first >= end) continue;
        if (e.objectCode != kReplyObjPlace || e.level != kReplyDeuOrtsteilLevel) return false;
        ortsteil = true;
    }
    return ortsteil;
}

// Whether map entry i takes a place name typed again: another level of the
// place that reads as the same typed text earlier in the input (22081
// HAMBURG HAMBURG, the town then its Land of the same name). The name typed
// once is the place the address holds; its repeat is unused input.
bool ReplyUnusedWriter::RepeatsEarlierPlace(uint32_t i) {
    const MapEntry &e = match->map[i];
    if (e.objectCode != kReplyObjPlace || e.token >= TokenCount()) return false;
    const auto length = static_cast<int32_t>(TextLength(e.token));
    if (e.first < 0 || e.last < e.first || e.last >= length) return false;
    const char *text = Token(e.token).text + e.first;
    const auto size = static_cast<size_t>(e.last - e.first + 1);
    for (uint32_t j = 0; j < match->mapCount; ++j) {
        const MapEntry &o = match->map[j];
        if (j == i || o.objectCode != kReplyObjPlace || o.level == e.level || o.token >= TokenCount()) continue;
        if (o.token > e.token || (o.token == e.token && o.last >= e.first)) continue;
        const auto otherLength = static_cast<int32_t>(TextLength(o.token));
        if (o.first < 0 || o.last < o.first || o.last >= otherLength) continue;
        const char *other = Token(o.token).text + o.first;
        auto otherSize = static_cast<size_t>(o.last - o.first + 1);
        // An entry may take the blank after its word (HAMBURG  of HAMBURG HAMBURG).
        while (otherSize > 0 && ReplyBlank(static_cast<unsigned char>(other[otherSize - 1]))) --otherSize;
        if (otherSize == size && _StrNICmp(other, text, size) == 0) return true;
    }
    return false;
}

// Whether the word from start to end is an ordinal ("1ST", "22ND") that map
// entries touch but no one entry takes whole: its letters read as a word of
// their own (ST as STREET) or its number as a premise number, so the word
// as typed is not used.
bool ReplyUnusedWriter::OrdinalSplit(uint32_t t, int32_t start, int32_t end) {
    const EngineToken &token = Token(t);
    int32_t digits = start;
    while (digits < end && ReplyDigit(static_cast<unsigned char>(token.text[digits]))) ++digits;
    if (digits == start || digits + 2 != end ||
        !ElementsOrdinalSuffix(token.text[digits], token.text[digits + 1], '\0'))
        return false;
    bool touched = false;
    for (uint32_t i = 0; i < match->mapCount; ++i) {
        const MapEntry &e = match->map[i];
        if (e.token != t || e.last < start || e.first >= end) continue;
        if (e.first <= start && e.last >= end - 1) return false;
        touched = true;
    }
    return touched;
}

// The words of the address tokens that neither the map covers nor the steps
// before looked at: text in a token without a street entry, whole tokens
// after the first mapped one, input whose map entries an equivalent match
// took away when it merged the two. A word touched by a map entry counts as
// used (its other letters belong to the matched word), and so does a premise
// suffix letter of the match (a letter joined to a mapped premise number
// that the data's premise lacks becomes one first). A token that no entry
// maps but whose text is the postcode in the match's data (a partial match's
// completed postcode) is used, and so are words that read as the text of an
// element of the match's data that the map does not address. The words of
// a prefix written 0x2000 (which the formatted result drops with the spent
// input) are left to this step. The lost words of a token go out as pieces
// of consecutive words, each a record 0x1000 with 0x1 (the whole text) or
// 0x2 (part), 0x400 after the map entry before it or 0x800 before the first
// one; the text is never retained in the address and the word total is
// left as it is.
StatusCode ReplyUnusedWriter::LostWords() {
    const MapEntry *map = match->map;
    const uint32_t n = match->mapCount;
    // A token's text holds at most kEngineTextSize characters, so at most as
    // many words and pieces: fixed arrays, nothing allocated per token.
    using Span = std::pair<int32_t, int32_t>;
    std::array<bool, kEngineTextSize> used{};
    std::array<Span, kEngineTextSize> words{};
    std::array<bool, kEngineTextSize> touched{};
    std::array<Span, kEngineTextSize> pieces{};
    ReplyDataWords dataWords{match->lld, {}};
    for (uint32_t i = 0; i < n && !postcodeConfirms; ++i)
        postcodeConfirms = map[i].objectCode == kReplyObjPostcode && map[i].score >= 100;
    for (uint32_t t = 0; t < TokenCount() && !postcodeConfirms && !postcodeRefused; ++t)
        postcodeRefused = Token(t).lineMark == 1;
    // The data's postcode accounts for one typed postcode: the one a map
    // entry holds, else the first unmapped token that reads as it. Typed
    // again (G5 3AL G5 3AL), the repeat is input the answer does not hold.
    bool postcodeAccounted = false;
    for (uint32_t i = 0; i < n && !postcodeAccounted; ++i) postcodeAccounted = map[i].objectCode == kReplyObjPostcode;
    for (uint32_t t = 0; t < TokenCount(); ++t) {
        const EngineToken &token = Token(t);
        const auto length = static_cast<int32_t>(TextLength(t));
        if (length == 0) continue;
        std::fill_n(used.begin(), length, false);
        bool mapped = false;
        bool entryBefore = false;
        bool streetHere = false;
        bool placeHere = false;
        for (uint32_t i = 0; i < n; ++i) {
            if (map[i].token < t) entryBefore = true;
            if (map[i].token != t) continue;
            mapped = true;
            streetHere = streetHere || map[i].objectCode == kReplyObjStreet;
            placeHere = placeHere || map[i].objectCode == kReplyObjPlace;
            if (RepeatsEarlierPlace(i)) continue;
            const int32_t from = std::clamp(map[i].first, 0, length);
            const int32_t to = std::clamp(map[i].last + 1, from, length);
            for (int32_t c = from; c < to; ++c) used[static_cast<size_t>(c)] = true;
        }
        if (!mapped && !postcodeAccounted && ReplyHoldsPostcode(match->lld, token.text)) {
            postcodeAccounted = true;
            continue;
        }
        if (t < examined.size() && !examined[t].empty()) {
            for (size_t c = 0; c < static_cast<size_t>(length) && c < examined[t].size(); ++c)
                if (examined[t][c]) used[c] = true;
        }
        if (mapped) JoinedSuffixLetter(t);
        // The words with a letter or digit, and whether each is used.
        size_t wordCount = 0;
        int32_t p = 0;
        while (p < length) {
            while (p < length && ReplyBlank(static_cast<unsigned char>(token.text[p]))) ++p;
            if (p >= length) break;
            const int32_t start = p;
            while (p < length && !ReplyBlank(static_cast<unsigned char>(token.text[p]))) ++p;
            const auto size = static_cast<size_t>(p - start);
            if (!HasAlphanumeric(token.text + start, size)) continue;
            bool wordUsed = SuffixLetter(token, token.text + start, size);
            for (int32_t c = start; c < p && !wordUsed; ++c) wordUsed = used[static_cast<size_t>(c)];
            if (wordUsed && PremiseWordCarriesText(t, start, p)) wordUsed = false;
            if (wordUsed && OrdinalSplit(t, start, p)) wordUsed = false;
            // Australia: a word of the street's own text that no entry took
            // (its type, held as another form of the name) is the street's,
            // unless it only repeats the word before it (STREET STREET, ST ST
            // ST): the repeat is typed input the address does not hold.
            const bool repeat = wordCount != 0 &&
                                static_cast<size_t>(words[wordCount - 1].second - words[wordCount - 1].first) == size &&
                                _StrNICmp(token.text + words[wordCount - 1].first, token.text + start, size) == 0;
            if (!wordUsed && streetHere && Settings().country == kCountryAus && !repeat &&
                StreetHoldsWord(token.text + start, size, dataWords))
                wordUsed = true;
            // Australia: a word beside the locality entry that is the full or
            // short form of a word of the returned locality (SAINT of SAINT
            // KILDA, returned as ST KILDA, or MT for MOUNT) is the locality's.
            if (!wordUsed && placeHere && Settings().country == kCountryAus &&
                PlaceAbbreviatesWord(token.text + start, size))
                wordUsed = true;
            // Replaced when every entry touching the word put another in its place.
            bool touchedByMap = false, replaced = true;
            const bool declaredForm = wordUsed && DeclaredForm(token.text + start, size);
            for (uint32_t i = 0; i < n && wordUsed && replaced; ++i) {
                if (map[i].token != t || map[i].first >= p || map[i].last < start) continue;
                touchedByMap = true;
                // An exact comparison over the whole word replaced nothing:
                // no data text need be read (the common case). A street
                // descriptor or premise form compares exactly with any form
                // its equivalences give it, so it is checked all the same.
                const bool exactWhole =
                    !declaredForm && map[i].score >= 100 && map[i].first <= start && map[i].last >= p - 1;
                replaced = !exactWhole && WordReplaced(token.text + start, size, map[i].objectCode, dataWords);
            }
            if (wordUsed && touchedByMap && replaced) wordUsed = false;
            if (wordUsed && OrtsteilOfAnotherPlace(t, start, p)) wordUsed = false;
            words[wordCount] = {start, p};
            touched[wordCount++] = wordUsed;
        }
        HeldElementWords(t, std::span(words.data(), wordCount), std::span(touched.data(), wordCount));
        // Pieces of consecutive lost words; a used word ends a piece, a word
        // without a letter or digit neither starts nor ends one.
        size_t pieceCount = 0;
        bool touchedAny = false, open = false;
        for (size_t w = 0; w < wordCount; ++w) {
            if (touched[w]) {
                touchedAny = true;
                open = false;
            } else if (open) {
                pieces[pieceCount - 1].second = words[w].second;
            } else {
                pieces[pieceCount++] = words[w];
                open = true;
            }
        }
        for (const auto &[pieceStart, pieceEnd] : std::span(pieces.data(), pieceCount)) {
            int32_t from = pieceStart;
            const bool keepHash = Settings().country == kCountryUsa && token.text[from] == '#';
            while (!keepHash && from < pieceEnd && !ReplyAlnum(static_cast<unsigned char>(token.text[from]))) ++from;
            bool before = !entryBefore;
            for (uint32_t i = 0; i < n && before; ++i)
                if (map[i].token == t && map[i].last < pieceStart) before = false;
            const bool whole = !touchedAny && pieceCount == 1;
            uint16_t flags = kReplyUnusedReported | (whole ? kReplyUnusedWhole : kReplyUnusedPart);
            flags |= before ? kReplyUnusedBefore : kReplyUnusedAfter;
            const StatusCode status =
                AddToUnused(token.componentNumber, token.text + from, static_cast<size_t>(pieceEnd - from), flags);
            if (status != KT_OK) return status;
        }
    }
    return KT_OK;
}

// The unmatched input of the best match: the u16 count, then the records.
StatusCode ReplyReturnUnmatchedElements(EngineInstance *instance, MatchRecord *match, ReplySink &out) {
    const uint64_t countAt = out.Used();
    StatusCode status = out.U16(0);
    if (status != KT_OK) return status;
    ReplyUnusedWriter writer{instance, match, out, 0, {}};
    if (instance->input.names.count != 0) status = writer.Names();
    if (status == KT_OK) status = writer.LeadingInput();
    const EngineSettings &s = instance->settings;
    const bool aus = s.country == kCountryAus;
    const bool street = status == KT_OK && !(aus || (s.searchMode == 5 && s.country != kCountryUsa));
    if (street) status = writer.AroundStreet();
    // Whatever input the steps above did not reach is written too, so that
    // no word the match left unused is lost (not in the modes that leave the
    // text around the street to their own rules). Australia leaves the text
    // around the street to its post-processing, which reads the unused
    // input for secondary information and numbers: a premise number the data
    // lacks ("143 JAMES STREET") is listed there.
    if (status == KT_OK && (street || aus)) status = writer.LostWords();
    if (status != KT_OK) return status;
    out.PatchU16(countAt, static_cast<uint16_t>(writer.count));
    return KT_OK;
}

// The unmatched input of a best match that maps no input (no address was
// found): every word is unused. Name components go out as with a match
// (a name component without a name element is written whole); each
// address token's words as one whole record 0x1000 | 0x1 | 0x800, except
// words that read as an element text of the match's data, when it has one.
// Without this a host reading the unused lines of a no-match answer would
// find none and could not tell what became of the input.
StatusCode ReplyReturnUnmappedInput(EngineInstance *instance, MatchRecord *match, ReplySink &out) {
    const uint64_t countAt = out.Used();
    StatusCode status = out.U16(0);
    if (status != KT_OK) return status;
    ReplyUnusedWriter writer{instance, match, out, 0, {}};
    if (instance->input.names.count != 0) status = writer.Names();
    if (status == KT_OK) status = writer.LostWords();
    if (status != KT_OK) return status;
    out.PatchU16(countAt, static_cast<uint16_t>(writer.count));
    return KT_OK;
}

// ---- One ReturnAddress -----------------------------------------------------

uint16_t ReplyPostcodeLineFlag(const EngineInstance *instance, const MatchRecord &match) {
    const EngineTokenArray &tokens = instance->input.address;
    for (uint32_t i = 0; i < match.mapCount && match.map != nullptr; ++i) {
        const MapEntry &entry = match.map[i];
        if (tokens.records == nullptr || entry.token >= tokens.count) continue;
        if (tokens.records[entry.token].lineMark != 0 && entry.objectCode != kReplyObjPostcode) return 0;
    }
    return 1;
}

StatusCode ReplyPremSuffixes(const MatchRecord &match, ReplySink &out) {
    const uint32_t count = std::min(match.suffixCount, kReplySuffixMax);
    StatusCode status = out.U16(count);
    for (uint32_t i = 0; i < count && status == KT_OK; ++i) {
        const MatchSuffix &s = match.suffixes[i];
        const ReplyPremSuffix piece{s.premiseNumber, static_cast<char>(s.letter), static_cast<uint16_t>(s.level),
                                    static_cast<uint16_t>(s.tag), static_cast<uint16_t>(s.component)};
        status = PutReplyPremSuffix(out, piece);
    }
    return status;
}

StatusCode ReplyUspsFields(const EngineInstance *instance, ReplySink &out) {
    const UspsSearchResult &u = instance->usps;
    ReplyUsaFields fields;
    fields.typeLetter = static_cast<uint16_t>(u.resultCode1);
    fields.addressAction = static_cast<uint16_t>(u.resultCode2);
    fields.matchCode.assign(u.text1, strnlen(u.text1, 29));
    fields.barcodeDigits.assign(u.text2, strnlen(u.text2, 3));
    const uint32_t positions = std::min<uint32_t>(u.positionCount, kUspsReplyPositions);
    for (uint32_t i = 0; i < positions; ++i) fields.positions.push_back(static_cast<uint32_t>(u.positions[i]));
    for (size_t i = 0; i < 4; ++i)
        if (u.codes[i] != 0) fields.codes[i] = std::string(1, u.codes[i]);
    fields.value = static_cast<uint16_t>(u.valueB);
    fields.text5.assign(u.text5, strnlen(u.text5, 4));
    fields.text41.assign(u.text3, strnlen(u.text3, 40));
    fields.text4.assign(u.text4, strnlen(u.text4, 2));
    fields.flag = static_cast<uint16_t>(u.valueA);
    return PutReplyUsaFields(out, fields);
}

StatusCode ReplyReturnAddress(EngineInstance *instance, MatchRecord *match, bool best, ReplySink &out) {
    const EngineSettings &s = instance->settings;
    const bool usaCertified = s.country == kCountryUsa && s.certified != 0;
    const bool frxCertified = s.country == kCountryFrx && s.certified != 0;
    StatusCode status = out.U16(ReplyPostcodeLineFlag(instance, *match));
    if (status != KT_OK) return status;
    const bool noUnused = !best || usaCertified || s.searchMode == 2 || instance->matches.count != 0;
    const bool mapped = match->map != nullptr && match->mapCount != 0;
    if (noUnused) status = out.U16(0);
    else if (!mapped) status = ReplyReturnUnmappedInput(instance, match, out);
    else if (s.country == kCountryFrx) status = FRXReturnUnmatchedElements(instance, match, out);
    else status = ReplyReturnUnmatchedElements(instance, match, out);
    if (status == KT_OK && s.country == kCountryFrx) status = FRXReturnTownCheckedFlag(instance, match, out);
    if (status == KT_OK) status = ReplyPremSuffixes(*match, out);
    // BuildReturnAddress: the figures and the LLD.
    if (instance->search.timedOut) match->genericInfo |= kReplyTimedOutInfo;
    const uint32_t info[3] = {static_cast<uint32_t>(match->genericInfo), static_cast<uint32_t>(match->countryInfo),
                              static_cast<uint32_t>(match->extraInfo)};
    if (status == KT_OK)
        status = PutReplyFigures(out, static_cast<uint32_t>(match->matchFlags), static_cast<uint16_t>(match->confidence),
                                 info, static_cast<uint16_t>(match->weightedScore));
    if (status == KT_OK) status = out.Data(match->lld);
    if (status == KT_OK && usaCertified) status = ReplyUspsFields(instance, out);
    if (status == KT_OK && frxCertified) status = FRXReturnCertifiedValue(instance, match, out);
    return status;
}

}  // namespace

StatusCode ReplyWriteLostWords(EngineInstance *instance, MatchRecord *match, ReplySink &out,
                               const std::vector<bool> &skip, uint32_t *count) {
    if (instance == nullptr || match == nullptr || count == nullptr) return KT_OK;
    ReplyUnusedWriter writer{instance, match, out, 0, {}};
    const uint32_t tokens = writer.TokenCount();
    writer.examined.resize(tokens);
    for (uint32_t t = 0; t < tokens && t < skip.size(); ++t)
        if (skip[t]) writer.examined[t].assign(kEngineTextSize, true);
    const StatusCode status = writer.LostWords();
    *count += writer.count;
    return status;
}

StatusCode WriteSearchReply(EngineInstance *instance) {
    if (instance == nullptr) return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: No instance for the reply", 1);
    EngineMatches &matches = instance->matches;
    if (matches.count != 0 && matches.list == nullptr) return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Match list missing", 1);
    ReplySink out(instance);
    const SearchState &search = instance->search;
    StatusCode status = PutReplyHeader(out, instance->dataId, matches.count + 1, static_cast<uint16_t>(search.verifyLevel),
                                       static_cast<uint16_t>(search.maxMatchesReached),
                                       static_cast<uint16_t>(search.partialBestExpanded));
    if (status == KT_OK) status = ReplyReturnAddress(instance, &matches.best, true, out);
    for (uint32_t i = 0; i < matches.count && status == KT_OK; ++i)
        status = ReplyReturnAddress(instance, &matches.list[i], false, out);
    if (status == KT_OK && instance->settings.suppressionCount != 0) status = ReturnSuppression(instance);
    return status;
}

StatusCode AddToUnused(EngineInstance *instance, uint32_t component, const char *text, size_t length, uint16_t flags,
                       uint16_t extra) {
    ReplySink out(instance);
    return PutReplyUnused(out, static_cast<uint16_t>(component), flags, extra, text, length);
}

// ---- Verify level and partial data -----------------------------------------

namespace {

// The covered-word sums of one match.
void ReplyWeighMatch(const EngineInstance *instance, MatchRecord &match) {
    match.scoreSum = 0;
    match.wordTotal = 0;
    match.weightedScore = 0;
    if (match.map == nullptr || match.mapCount == 0) return;
    const EngineTokenArray &tokens = instance->input.address;
    if (tokens.records == nullptr) return;
    uint32_t firstToken = 0;
    int32_t ignoreBefore = 0;
    if ((match.matchFlags & 0x1) != 0 || instance->settings.searchMode == 4) {
        firstToken = match.map[0].token;
        ignoreBefore = match.map[0].first;
    }
    for (uint32_t t = firstToken; t < tokens.count; ++t) {
        const EngineToken &token = tokens.records[t];
        const int32_t words = std::clamp(token.wordCount, 0, static_cast<int32_t>(kEngineWords));
        int32_t next = t == firstToken ? ReplyWordAtOrAfter(token, ignoreBefore) : 0;
        auto countLoose = [&](int32_t from, int32_t to) {
            if (to <= from) return;
            const int32_t a = ReplyWordStart(token, from), b = ReplyWordStart(token, to);
            if (HasAlphanumeric(token.text + a, static_cast<size_t>(std::max(0, b - a))))
                match.wordTotal += static_cast<uint32_t>(to - from);
        };
        for (uint32_t i = 0; i < match.mapCount; ++i) {
            const MapEntry &entry = match.map[i];
            if (entry.token != t) continue;
            const int32_t first = ReplyWordAtOrAfter(token, entry.first);
            int32_t last = first - 1;
            for (int32_t w = first; w < words && token.wordPositions[w][0] <= entry.last; ++w) last = w;
            countLoose(next, first);
            if (last >= first) {
                const uint32_t covered = static_cast<uint32_t>(last - first + 1);
                match.scoreSum += static_cast<uint64_t>(entry.score) * covered;
                match.wordTotal += covered;
                next = std::max(next, last + 1);
            }
        }
        countLoose(next, words);
    }
    match.weightedScore = match.wordTotal == 0 ? 0 : static_cast<uint32_t>(match.scoreSum / match.wordTotal);
}

// Whether the data holds a non-empty element (object, level, tag).
bool ReplyHoldsText(const LLD &data, uint32_t objectCode, uint32_t level, uint32_t tag) {
    for (uint32_t o = 0; o < data.wObjCount; ++o) {
        const LLDObject *object = data.pptObj[o];
        if (object == nullptr || object->wObjectCode != objectCode) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *lv = object->pptLevel[l];
            if (lv == nullptr || lv->wLevelNum != level || lv->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < lv->wTagCount; ++t)
                if (lv->ptTag[t].wTagNum == tag && lv->ptTag[t].sTagData != nullptr && lv->ptTag[t].sTagData[0] != '\0')
                    return true;
        }
    }
    return false;
}

void ReplyMarkPartialData(const EngineInstance *instance, MatchRecord &match) {
    if ((match.matchFlags & 0x3) != 0 || match.lld == nullptr) return;
    const LLD &data = *match.lld;
    for (uint32_t o = 0; o < data.wObjCount; ++o) {
        const LLDObject *object = data.pptObj[o];
        if (object == nullptr) continue;
        const uint32_t code = object->wObjectCode;
        if (code == kReplyObjPremise || code == kReplyObjOrganisation || code == kReplyObjStreet || code == kReplyObjPoBox)
            return;
    }
    if (instance->settings.country == kCountryFrx && !ReplyHoldsText(data, kReplyObjPlace, 2, 0)) return;
    match.matchFlags |= 0x1;
    match.genericInfo |= 0x8;
}

}  // namespace

void SetVerifyLevel(EngineInstance *instance) {
    if (instance == nullptr || !instance->settings.interactive) return;
    EngineMatches &matches = instance->matches;
    SearchState &search = instance->search;
    search.verifyLevel = 0;
    if (matches.count == 0) {
        if ((matches.best.genericInfo & 0x2) != 0) search.verifyLevel = 3;
        else if ((matches.best.genericInfo & 0x4) != 0) search.verifyLevel = 4;
    }
    if (instance->settings.country == kCountryUsa && instance->settings.certified != 0) return;
    ReplyWeighMatch(instance, matches.best);
    for (uint32_t i = 0; i < matches.count && matches.list != nullptr; ++i) ReplyWeighMatch(instance, matches.list[i]);
}

StatusCode UpdatePartialDataMatch(EngineInstance *instance) {
    if (instance == nullptr || (instance->settings.flagWord & kReplyPartialCoverage) == 0) return KT_OK;
    EngineMatches &matches = instance->matches;
    ReplyMarkPartialData(instance, matches.best);
    for (uint32_t i = 0; i < matches.count && matches.list != nullptr; ++i) ReplyMarkPartialData(instance, matches.list[i]);
    return KT_OK;
}

}  // namespace kt::engine
