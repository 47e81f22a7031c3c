// The premise pattern language: PatternMatch recognises a premise text
// (a number, a flat, a range) at the start of a token's text and copies the
// parts marked with '<' ... '>' into capture texts for the output
// templates. Letters are tested through the code page, so accented letters
// count; digits and blanks (any white space) on the byte itself.
#include <cstddef>
#include <cstdint>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/client/search/vrc_search_preprocess.h"
#include "verify/client/support/vrh_text_chars.h"

namespace kt::vrc {
namespace {

using kt::vrh::VrhByte;
using kt::vrh::VrhIsDigit;
using kt::vrh::VrhIsLetter;
using kt::vrh::VrhIsSpace;

constexpr const char *kCaptureOverflowText = "VRC: Capturing text for premise retention";

// The outcome of one element, or of the whole pattern. kInvalid (a
// character the language does not know, a "/" or "\" without its
// character, a set without its "]") fails the whole match even under
// '*' or '~'; kOverflow ends the call with -1001.
enum class PatternStep { kMatched, kFailed, kInvalid, kOverflow };

// One run of a pattern over a text. Elements that fail consume nothing, so
// an optional or negated element that fails leaves the position as it was.
class PremisePatternRun {
public:
    PremisePatternRun(const char *text, const char *pattern, char **captures, uint32_t capacity, size_t captureSize)
        : text_(text), pattern_(pattern), captures_(captures), capacity_(capacity), captureSize_(captureSize) {}

    PatternStep Run() {
        while (pattern_[at_] != '\0') {
            const char mark = pattern_[at_];
            if (mark != '*' && mark != '~') {
                const PatternStep step = Element(true);
                if (step != PatternStep::kMatched) return step;
                continue;
            }
            ++at_;
            const char next = pattern_[at_];
            if (next == '\0' || next == '*' || next == '~') return PatternStep::kInvalid;
            // '~': the open capture takes nothing while the element is tried.
            const PatternStep step = Element(mark == '*');
            if (step == PatternStep::kInvalid || step == PatternStep::kOverflow) return step;
            if (mark == '~' && step == PatternStep::kMatched) return PatternStep::kFailed;
        }
        return open_ ? PatternStep::kFailed : PatternStep::kMatched;
    }

    size_t end() const { return pos_; }
    uint32_t closed() const { return closed_; }

private:
    char Current() const { return text_[pos_]; }

    // Takes the current character, copying it into the open capture.
    PatternStep Take(bool copy) {
        if (open_ && copy) {
            if (length_ + 1 >= captureSize_) return PatternStep::kOverflow;  // the last place is the terminator's
            char *capture = captures_[closed_];
            capture[length_++] = Current();
            capture[length_] = '\0';
        }
        ++pos_;
        return PatternStep::kMatched;
    }

    template <class Test>
    PatternStep TakeOne(Test test, bool copy) {
        if (Current() == '\0' || !test(Current())) return PatternStep::kFailed;
        return Take(copy);
    }

    // Takes every following character that passes; fails when fewer than
    // `least` did.
    template <class Test>
    PatternStep TakeRun(Test test, size_t least, bool copy) {
        size_t taken = 0;
        while (Current() != '\0' && test(Current())) {
            if (Take(copy) == PatternStep::kOverflow) return PatternStep::kOverflow;
            ++taken;
        }
        return taken >= least ? PatternStep::kMatched : PatternStep::kFailed;
    }

    // [set]: one pass over the set in the order written; each character
    // equal to the current input character takes it.
    PatternStep Set(bool copy) {
        size_t taken = 0;
        for (;;) {
            char member = pattern_[at_];
            if (member == '\0') return PatternStep::kInvalid;
            ++at_;
            if (member == ']') break;
            if (member == '\\') {
                member = pattern_[at_];
                if (member == '\0') return PatternStep::kInvalid;
                ++at_;
            }
            if (Current() != '\0' && Current() == member) {
                if (Take(copy) == PatternStep::kOverflow) return PatternStep::kOverflow;
                ++taken;
            }
        }
        return taken > 0 ? PatternStep::kMatched : PatternStep::kFailed;
    }

    PatternStep Open() {
        if (captures_ == nullptr) return PatternStep::kMatched;
        if (closed_ >= capacity_ || captureSize_ == 0) return PatternStep::kOverflow;
        open_ = true;
        length_ = 0;
        captures_[closed_][0] = '\0';
        return PatternStep::kMatched;
    }

    PatternStep Close() {
        if (!open_) return PatternStep::kFailed;
        open_ = false;
        ++closed_;
        return PatternStep::kMatched;
    }

    // The element at the pattern position; leaves the position after it.
    PatternStep Element(bool copy) {
        const char element = pattern_[at_++];
        switch (element) {
        case 'A': return TakeOne(VrhIsLetter, copy);
        case 'N': return TakeOne(VrhIsDigit, copy);
        case 'D': return TakeRun(VrhIsDigit, 1, copy);
        case '!': return TakeRun(VrhIsSpace, 1, copy);
        case '?': return TakeRun(VrhIsSpace, 0, copy);
        case '/':
        case '\\': {
            const char wanted = pattern_[at_];
            if (wanted == '\0') return PatternStep::kInvalid;
            ++at_;
            if (element == '\\') return TakeOne([wanted](char ch) { return ch == wanted; }, copy);
            return TakeOne(
                [wanted](char ch) { return gachAnsiUpperCase[VrhByte(ch)] == gachAnsiUpperCase[VrhByte(wanted)]; },
                copy);
        }
        case '[': return Set(copy);
        case '<': return Open();
        case '>': return Close();
        default: return PatternStep::kInvalid;
        }
    }

    const char *text_;
    const char *pattern_;
    char **captures_;
    uint32_t capacity_;
    size_t captureSize_;
    size_t pos_ = 0;      // input position
    size_t at_ = 0;       // pattern position
    bool open_ = false;   // a capture (number closed_) is open
    size_t length_ = 0;   // characters in the open capture
    uint32_t closed_ = 0;
};

}  // namespace

StatusCode PatternMatch(const char *psText, const char *psPattern, int bWholeWord, size_t *pnEnd,
                        char **ppsCaptures, uint32_t *pdwCaptureCount, size_t nCaptureSize, int *piMatched) {
    *pnEnd = 0;
    *piMatched = 0;
    // Captures need the array's length: without a count there is no array.
    const uint32_t capacity = pdwCaptureCount != nullptr ? *pdwCaptureCount : 0;
    if (pdwCaptureCount == nullptr) ppsCaptures = nullptr;
    if (ppsCaptures != nullptr) *pdwCaptureCount = 0;
    if (psText == nullptr || psPattern == nullptr) return KT_OK;

    PremisePatternRun run(psText, psPattern, ppsCaptures, capacity, nCaptureSize);
    const PatternStep step = run.Run();
    if (step == PatternStep::kOverflow) return _ErrorSignal(KT_ERR_NO_MEMORY, kCaptureOverflowText, 1);
    if (step != PatternStep::kMatched) return KT_OK;
    const char after = psText[run.end()];
    if (bWholeWord != 0 && after != '\0' && !VrhIsSpace(after)) return KT_OK;

    *pnEnd = run.end();
    *piMatched = 1;
    if (ppsCaptures != nullptr) *pdwCaptureCount = run.closed();
    return KT_OK;
}

}  // namespace kt::vrc
