// The PO box number pattern matcher (grammar in tok_pobox_number.h). The
// pattern is checked for closed brackets before it is walked; the walk is
// greedy and never backtracks, so its cost stays bounded by the pattern
// and text lengths.
#include "tokeniser/postcode/tok_pobox_number.h"

#include "kt_string.h"

namespace kt::tokeniser {
namespace {

constexpr size_t kBadElement = static_cast<size_t>(-1);

class POBoxNumberWalk {
public:
    POBoxNumberWalk(const char *pattern, const unsigned char *text) : pattern_(pattern), text_(text) {}

    // The position after the element at p, or kBadElement when the pattern
    // ends inside it.
    size_t ElementEnd(size_t p) const {
        switch (pattern_[p]) {
        case '\0': return kBadElement;
        case '\\': return pattern_[p + 1] == '\0' ? kBadElement : p + 2;
        case '+': return ElementEnd(pattern_[p + 1] == '+' ? p + 2 : p + 1);
        case '(': return ListEnd(p + 1, ')');
        case '[': return ListEnd(p + 1, ']');
        default: return p + 1;
        }
    }

    // Matches the element at p from text position t; on a match t moves
    // past what it covered, on a failure t is left where it was.
    bool MatchElement(size_t p, size_t &t) const {
        const unsigned char c = text_[t];
        switch (pattern_[p]) {
        case 'd': return Take(c >= '0' && c <= '9', t);
        case 'a': return Take((gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_LETTER) != 0, t);
        case '\\': return Take(c != '\0' && c == static_cast<unsigned char>(pattern_[p + 1]), t);
        case '?': {
            size_t end = t;
            while (text_[end] == ' ') ++end;
            if (end == t) return false;
            t = end;
            return true;
        }
        case '+': return MatchRepeat(p, t);
        case '(': return MatchGroup(p + 1, t);
        case '[': return MatchChoice(p + 1, t);
        default: return false;
        }
    }

    // The elements from p to the end of the pattern, all in order.
    bool MatchSequence(size_t p, size_t &t) const {
        const size_t start = t;
        for (; pattern_[p] != '\0'; p = ElementEnd(p)) {
            if (!MatchElement(p, t)) {
                t = start;
                return false;
            }
        }
        return true;
    }

    // True when every element from p to the end of the pattern is complete.
    bool SequenceIsWhole(size_t p) const {
        while (pattern_[p] != '\0') {
            p = ElementEnd(p);
            if (p == kBadElement) return false;
        }
        return true;
    }

private:
    static bool Take(bool ok, size_t &t) {
        if (ok) ++t;
        return ok;
    }

    size_t ListEnd(size_t p, char close) const {
        while (pattern_[p] != close) {
            p = ElementEnd(p);
            if (p == kBadElement) return kBadElement;
        }
        return p + 1;
    }

    bool MatchRepeat(size_t p, size_t &t) const {
        const bool zeroAllowed = pattern_[p + 1] == '+';
        const size_t element = zeroAllowed ? p + 2 : p + 1;
        size_t times = 0;
        for (;;) {
            const size_t before = t;
            if (!MatchElement(element, t)) break;
            ++times;
            if (t == before) break;   // an element that covers nothing would repeat for ever
        }
        return times > 0 || zeroAllowed;
    }

    bool MatchGroup(size_t p, size_t &t) const {
        const size_t start = t;
        for (; pattern_[p] != ')'; p = ElementEnd(p)) {
            if (!MatchElement(p, t)) {
                t = start;
                return false;
            }
        }
        return true;
    }

    bool MatchChoice(size_t p, size_t &t) const {
        const size_t start = t;
        for (; pattern_[p] != ']'; p = ElementEnd(p)) {
            const char kind = pattern_[p];
            const bool compound = kind == '(' || kind == '[' || kind == '+';
            const bool matched = MatchElement(p, t);
            if (!compound && matched) return true;
            if (compound && !matched) break;
        }
        t = start;
        return false;
    }

    const char *pattern_;
    const unsigned char *text_;
};

}  // namespace

bool MatchPOBoxNumber(const char *psPattern, const char *psText, size_t *pnLength) {
    const POBoxNumberWalk walk(psPattern, reinterpret_cast<const unsigned char *>(psText));
    size_t t = 0;
    if (psPattern[0] == '(' || psPattern[0] == '[') {
        if (walk.ElementEnd(0) == kBadElement || !walk.MatchElement(0, t)) return false;
    } else if (!walk.SequenceIsWhole(0) || !walk.MatchSequence(0, t)) {
        return false;
    }
    *pnLength = t;
    return true;
}

}  // namespace kt::tokeniser
