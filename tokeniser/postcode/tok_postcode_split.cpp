// Locating the postcode among the tokens and giving it a token of its own:
// the backward search over the candidate tokens (with scanning, over a
// window of consecutive candidates joined by blanks), then the splits
// before and after the postcode, the merge of a postcode spread over
// several tokens, the format's elements, the rewrite through the output
// template and the partial search terms. Formats are read in place and the
// window lives on the stack: nothing is allocated per address.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kt_engine_countries.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "tokeniser/tok_format_match.h"
#include "tokeniser/postcode/tok_postcode_search.h"
#include "tokeniser/postcode/tok_postcode_split.h"
#include "tokeniser/postcode/tok_postcode_template.h"

namespace kt::tok {

PostcodeFormatLock::PostcodeFormatLock(HLIST list, uint64_t index) : list_(list), index_(index) {
    if (list_ != nullptr) format = static_cast<const PostcodeFormat *>(KTListLock(list_, index_));
}

PostcodeFormatLock::~PostcodeFormatLock() {
    if (format != nullptr) KTListUnLock(list_, index_);
}

StatusCode LockPostcodeFormat(const PostcodeFormatLock &lock) {
    if (lock.format != nullptr) return KT_OK;
    return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to lock postcode format list", 1);
}

namespace {

constexpr uint32_t kPcSplitStreetObject = 3;
constexpr uint32_t kPcSplitPOBoxObject = 5;
constexpr uint32_t kPcSplitPostcodeObject = 4;
constexpr size_t kPcSplitWindowMax = 3167;      // 32 texts of 95 characters and their blanks fit
constexpr uint32_t kPcSplitMergedFixedMax = 256;

bool PcSplitIsLetter(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_LETTER) != 0; }

bool PcSplitHasLetter(const char *text) {
    for (; *text != '\0'; ++text) {
        if (PcSplitIsLetter(static_cast<unsigned char>(*text))) return true;
    }
    return false;
}

bool PcSplitHasLetterOrDigit(const char *text) {
    for (; *text != '\0'; ++text) {
        if ((gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(*text)]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0) {
            return true;
        }
    }
    return false;
}

bool PcSplitIsCandidate(const Token &token) {
    return ((token.qwEngineMask | token.qwFixedMask) & kt::tokeniser::ElementBit(kPcSplitPostcodeObject)) != 0;
}

// A place in the tokens: a token index and an offset in its normalised text.
struct PcSplitPlace {
    uint32_t token = 0;
    uint32_t offset = 0;
};

// The normalised texts of consecutive candidate tokens joined by single
// blanks, the earliest token first, with the span of each in the text.
class PcSplitWindow {
public:
    void Clear() {
        length_ = 0;
        count_ = 0;
        text_[0] = '\0';
    }
    bool Empty() const { return count_ == 0; }
    const char *Text() const { return text_; }

    // Puts the token's text at the front; false (the window unchanged)
    // when it would not fit.
    bool Prepend(uint32_t token, const char *normalised) {
        const size_t length = strnlen(normalised, KT_TOK_TEXT_SIZE - 1);
        const size_t room = count_ == 0 ? length : length + 1;
        if (count_ == KT_TOK_MAX_TOKENS || length_ + room > kPcSplitWindowMax) return false;
        std::memmove(text_ + room, text_, length_ + 1);
        std::memcpy(text_, normalised, length);
        if (count_ != 0) text_[length] = ' ';
        length_ += room;
        std::memmove(&spans_[1], &spans_[0], count_ * sizeof(Span));
        for (uint32_t n = 1; n <= count_; ++n) spans_[n].offset += static_cast<uint32_t>(room);
        spans_[0] = Span{token, 0, static_cast<uint32_t>(length)};
        ++count_;
        return true;
    }

    // The place of the first character of a match.
    PcSplitPlace StartOf(uint32_t offset) const {
        for (uint32_t n = 0; n < count_; ++n) {
            const Span &s = spans_[n];
            if (offset < s.offset + s.length) return {s.token, offset > s.offset ? offset - s.offset : 0};
        }
        const Span &last = spans_[count_ - 1];
        return {last.token, last.length};
    }

    // The place just after the last character of a match: in the last
    // token that the match reaches into, never at the start of a token
    // that follows blanks the match took.
    PcSplitPlace EndOf(uint32_t offset) const {
        for (uint32_t n = count_; n-- > 0;) {
            const Span &s = spans_[n];
            if (s.offset < offset) return {s.token, std::min(offset - s.offset, s.length)};
        }
        return {spans_[0].token, 0};
    }

private:
    struct Span {
        uint32_t token;
        uint32_t offset;
        uint32_t length;
    };
    char text_[kPcSplitWindowMax + 1] = {};
    Span spans_[KT_TOK_MAX_TOKENS] = {};
    uint32_t count_ = 0;
    size_t length_ = 0;
};

// The best match of the search, with its places in the tokens.
struct PcSplitBest {
    PostcodeFormatHit hit;
    PcSplitPlace start;
    PcSplitPlace end;
};

EngineLog *PcSplitTraceLog(const TokeniserInstance &instance) {
    return instance.tAddress.dwTrace != 0 ? instance.ptEngineLog : nullptr;
}

void PcSplitTrace(EngineLog *log, const char *format, const char *text) {
    if (log == nullptr) return;
    char line[KT_TOK_TEXT_SIZE + 64];
    std::snprintf(line, sizeof line, format, text);
    LogPrintEnc(log, line);
}

// The lowest token the search looks at; the token count when none.
uint32_t PcSplitLowestToken(const TokenisedAddress &a, const PostcodeSetting &setting) {
    if (setting.dwScanAllTokensExact != 0 || a.dwTokenCount < 3) return 0;
    const uint64_t street = kt::tokeniser::ElementBit(kPcSplitStreetObject);
    const uint64_t box = kt::tokeniser::ElementBit(kPcSplitPOBoxObject);
    for (uint32_t t = 0; t < a.dwTokenCount; ++t) {
        const Token &token = a.atTokens[t];
        const bool qualifies = (token.qwFixedMask & street) != 0 || (token.qwEngineMask & box) != 0 ||
                               (token.qwFixedMask == 0 && PcSplitHasLetter(token.sNormalised));
        if (!qualifies) continue;
        const bool number = token.sNormalised[0] >= '0' && token.sNormalised[0] <= '9' &&
                            !PcSplitHasLetter(token.sNormalised);
        return number ? t : t + 1;
    }
    return a.dwTokenCount;
}

// The backward search: *best->hit.matched says whether a match was kept.
StatusCode PcSplitSearch(const TokeniserInstance &instance, const PostcodeSetting &setting, PcSplitBest *best) {
    const TokenisedAddress &a = instance.tAddress;
    const bool strictFirst = setting.dwScanAllTokensExact != 0 || a.dwTokenCount < 3;
    const uint32_t lowest = PcSplitLowestToken(a, setting);
    PcSplitWindow window;
    window.Clear();
    for (uint32_t t = a.dwTokenCount; t-- > lowest;) {
        const Token &token = a.atTokens[t];
        const bool candidate = PcSplitIsCandidate(token);
        if (candidate) {
            if (!window.Prepend(t, token.sNormalised)) {
                window.Clear();
                window.Prepend(t, token.sNormalised);
            }
            PostcodeFormatHit hit;
            const StatusCode status = ChoosePostcodeFormat(&instance, setting, window.Text(), &hit);
            if (status != KT_OK) return status;
            const bool whole = !hit.partial && !hit.marker && hit.mistakes == 0;
            const bool rejected = strictFirst && t == 0 && !whole;
            // A match that covers no character (a format without a
            // pattern) locates nothing.
            if (hit.matched && hit.end > hit.start && !rejected) {
                const bool kept = best->hit.matched && hit.partial && hit.mistakes >= best->hit.mistakes;
                if (!kept) {
                    best->hit = hit;
                    best->start = window.StartOf(hit.start);
                    best->end = window.EndOf(hit.end);
                    if (!hit.partial) return KT_OK;
                }
            }
        }
        if (setting.dwScanning == 0 || !candidate) window.Clear();
    }
    return KT_OK;
}

// The postcode as located: from the start place to the end place, the
// texts of the tokens between joined without separators, cut at 95.
void PcSplitLocatedText(const TokenisedAddress &a, const PcSplitBest &best, char *out) {
    size_t length = 0;
    for (uint32_t t = best.start.token; t <= best.end.token; ++t) {
        std::string_view text(a.atTokens[t].sNormalised);
        const size_t to = t == best.end.token ? std::min<size_t>(best.end.offset, text.size()) : text.size();
        const size_t from = t == best.start.token ? std::min<size_t>(best.start.offset, to) : 0;
        const size_t take = std::min(to - from, KT_TOK_TEXT_SIZE - 1 - length);
        std::memcpy(out + length, text.data() + from, take);
        length += take;
    }
    out[length] = '\0';
}

// Those of the format's elements that the token's fixed list holds.
uint32_t PcSplitFixedShare(const Token &token, const PostcodeFormat &format, OLT *out) {
    uint32_t count = 0;
    const uint32_t elements = std::min<uint32_t>(format.dwElementCount, 32);
    for (uint32_t n = 0; n < elements; ++n) {
        if (TOKFindElement(token.atFixedElements, token.dwFixedCount, &format.atElements[n], nullptr)) {
            out[count++] = format.atElements[n];
        }
    }
    return count;
}

ElementSet PcSplitFormatSet(const PostcodeFormat &format) {
    return ElementSet{1, std::min<uint32_t>(format.dwElementCount, 32), const_cast<OLT *>(format.atElements)};
}

// The later tokens of a postcode spread over several are emptied and
// consumed; the postcode token holds the located text and, when it has
// fixed elements, the fixed elements of all of them (at most 256).
void PcSplitMerge(TokenisedAddress &a, uint32_t first, uint32_t last) {
    Token &postcode = a.atTokens[first];
    const bool fixed = postcode.qwFixedMask != 0;
    for (uint32_t t = first + 1; t <= last; ++t) {
        Token &later = a.atTokens[t];
        if (fixed) {
            TOKInsertTokenElements(postcode.atFixedElements, kPcSplitMergedFixedMax, &postcode.dwFixedCount,
                                   &postcode.qwFixedMask, later.atFixedElements,
                                   std::min(later.dwFixedCount, KT_TOK_MAX_ELEMENTS));
        }
        later.sNormalised[0] = '\0';
        later.sText[0] = '\0';
        later.iConsumed = 1;
    }
    KTStrCpyMax(postcode.sNormalised, a.sPostcodeText, sizeof postcode.sNormalised);
    KTStrCpyMax(postcode.sText, a.sPostcodeText, sizeof postcode.sText);
}

// The engine element that a French country's postcode token loses when
// the text before the postcode was split off: postcode item 1 for FRA and
// FRP, place level 1 item 6 for FRX. False for other countries.
bool PcSplitLostElement(uint32_t country, OLT *lost) {
    if (country == KT_ENGINE_COUNTRY_FRA || country == KT_ENGINE_COUNTRY_FRP) {
        *lost = OLT{kPcSplitPostcodeObject, 0, 1};
        return true;
    }
    if (country == KT_ENGINE_COUNTRY_FRX) {
        *lost = OLT{KT_OBJ_PLACE, 1, 6};
        return true;
    }
    return false;
}

// Reshapes the tokens around the best match and records what was done.
StatusCode PcSplitApply(TokeniserInstance &instance, const PostcodeSetting &setting, PcSplitBest best) {
    TokenisedAddress &a = instance.tAddress;
    EngineLog *log = PcSplitTraceLog(instance);
    PcSplitLocatedText(a, best, a.sPostcodeText);
    PcSplitTrace(log, "\nPostcode located: %s\n", a.sPostcodeText);

    const PostcodeFormatLock lock(setting.hFormats, best.hit.formatIndex);
    StatusCode status = LockPostcodeFormat(lock);
    if (status != KT_OK) return status;
    const PostcodeFormat &format = *lock.format;
    a.dwPostcodePartial = best.hit.partial ? 1 : 0;
    const bool marker = best.hit.marker;

    // The split after the postcode.
    const bool wordsAfter = PcSplitHasLetterOrDigit(a.atTokens[best.end.token].sNormalised + best.end.offset);
    uint32_t after = 0;
    status = SplitToken(&a, best.end.token, best.end.offset, PostcodeListKind(a.atTokens[best.end.token]), nullptr,
                        nullptr, &after);
    if (status != KT_OK) return status;
    if (after != 0 && a.dwSplitAfterCount < KT_TOK_MAX_TOKENS) {
        a.adwSplitAfterTokens[a.dwSplitAfterCount++] = best.end.token + 1;
    }

    // The split before it.
    uint32_t before = 0;
    if (best.start.offset != 0) {
        const Token &token = a.atTokens[best.start.token];
        const uint32_t kind = PostcodeListKind(token);
        OLT share[32];
        ElementSet set = PcSplitFormatSet(format);
        if (kind != KT_TOK_KIND_ENGINE) set = ElementSet{1, PcSplitFixedShare(token, format, share), share};
        status = SplitToken(&a, best.start.token, best.start.offset, kind, nullptr, marker ? nullptr : &set, &before);
        if (status != KT_OK) return status;
        if (before != 0) {
            if (a.dwSplitBeforeCount < KT_TOK_MAX_TOKENS) {
                a.adwSplitBeforeTokens[a.dwSplitBeforeCount++] = best.start.token;
            }
            ++best.start.token;
            ++best.end.token;
            OLT lost{};
            if (kind == KT_TOK_KIND_ENGINE && PcSplitLostElement(a.dwCountry, &lost)) {
                Token &postcode = a.atTokens[best.start.token];
                TOKRemoveElement(postcode.atEngineElements, &postcode.dwEngineCount, &postcode.qwEngineMask, &lost);
            }
        }
    }
    Token &postcode = a.atTokens[best.start.token];
    if (before == 0 && !marker) {
        const uint32_t kind = PostcodeListKind(postcode);
        OLT share[32];
        ElementSet set = PcSplitFormatSet(format);
        if (kind != KT_TOK_KIND_ENGINE) set = ElementSet{1, PcSplitFixedShare(postcode, format, share), share};
        status = SetToken(&postcode, kind, &set);
        if (status != KT_OK) return status;
    }

    // When the token table was full and a split could not be made, the
    // postcode shares its tokens with other words, which a merge or a
    // rewrite would lose: the texts are then left as they are.
    const bool alone = (best.start.offset == 0 || before != 0) && (!wordsAfter || after != 0);
    if (best.end.token > best.start.token && alone) PcSplitMerge(a, best.start.token, best.end.token);

    // The rewrite in the country's standard form.
    if (format.sOutput[0] != '\0' && !marker && best.hit.clean && alone) {
        a.dwPostcodeReformatted = 1;
        char rewritten[KT_TOK_TEXT_SIZE];
        const std::string_view outputTemplate(format.sOutput, strnlen(format.sOutput, sizeof format.sOutput));
        status = RewritePostcode(setting, outputTemplate, postcode.sNormalised, rewritten);
        if (status == KT_ERR_NO_MEMORY) {
            // A substitution that could not be read leaves the rewrite
            // unfinished: the postcode keeps its text rather than a part.
            a.dwPostcodeReformatted = 0;
            return status;
        }
        std::memcpy(postcode.sNormalised, rewritten, sizeof rewritten);
        PcSplitTrace(log, "\nPostcode reformatted: %s\n\n", postcode.sNormalised);
        if (status != KT_OK) return status;
    } else {
        a.dwPostcodeReformatted = 0;
        if (log != nullptr) LogPrintEnc(log, "\n");
    }

    a.dwPostcodeToken = best.start.token;
    a.dwPostcodeSplit = (after != 0 || before != 0) ? 1 : 0;
    if (after != 0) a.dwPostcodeFlags |= 1;
    if (marker) a.dwPostcodeFlags |= 2;
    return AddPartialPostcodeTerms(instance, best.start.token);
}

}  // namespace
}  // namespace kt::tok

StatusCode SplitPostcode(TokeniserInstance *ptInstance) {
    using namespace kt::tok;
    TokeniserInstance &instance = *ptInstance;
    TokenisedAddress &a = instance.tAddress;
    const PostcodeSetting &setting = instance.atSettings[a.dwCountry < KT_TOK_COUNTRY_COUNT ? a.dwCountry : 0];
    PcSplitBest best;
    StatusCode status = PcSplitSearch(instance, setting, &best);
    if (status != KT_OK || !best.hit.matched) return status;
    status = PcSplitApply(instance, setting, best);
    if (status != KT_OK) return status;
    return SplitFurtherPostcodes(instance, setting);
}
