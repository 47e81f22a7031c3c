// The items of one input line specification line ("S11,L00,#Town"): the
// comma-separated texts of the line, each cut to 63 characters and trimmed,
// and the error texts that name an item and its line.
#ifndef KT_TOKENISER_TOK_LINESPEC_ITEMS_H
#define KT_TOKENISER_TOK_LINESPEC_ITEMS_H

#include <cstdint>
#include <cstdio>

#include "kt_general.h"
#include "kt_string.h"

namespace kt::tokeniser {

inline constexpr size_t kLineItemSize = 64;  // an item: at most 63 characters

// A description item begins with '#'; the line's text after its first '#'
// describes the line to users.
inline bool IsDescriptionItem(const char *item) { return item[0] == '#'; }

// Walks the items of a line text in order. Next() fills item() with the next
// item (empty items included) and gives false after the last one. The
// description item and everything after it belong to the description: the
// walk ends there, so a comma inside a description never makes an item.
class LineItemWalker {
public:
    explicit LineItemWalker(const char *text) : next_(text) {}

    bool Next() {
        if (next_ == nullptr) return false;
        char raw[kLineItemSize];
        next_ = KTStrCpyDelim(raw, next_, sizeof raw, ',');
        KTStrTrim(item_, raw);
        if (IsDescriptionItem(item_)) {
            next_ = nullptr;
            return false;
        }
        return true;
    }

    const char *item() const { return item_; }

    // True when any non-blank text (a further item or a description)
    // follows the current item on the line.
    bool TextFollows() const {
        if (next_ == nullptr) return false;
        for (const char *p = next_; *p != '\0'; ++p) {
            if (*p != ' ' && *p != '\t' && *p != ',') return true;
        }
        return false;
    }

private:
    const char *next_;
    char item_[kLineItemSize] = {};
};

// Signals the status with a detail text made from the format, which takes
// the item text and the line number in that order ("%s" then "%u").
inline StatusCode SignalItemError(StatusCode status, const char *format, const char *item, uint32_t line) {
    char detail[160];
    std::snprintf(detail, sizeof detail, format, item, line);
    return _ErrorSignal(status, detail, 1);
}

// The same for a text that names only the line ("%u").
inline StatusCode SignalLineError(StatusCode status, const char *format, uint32_t line) {
    char detail[160];
    std::snprintf(detail, sizeof detail, format, line);
    return _ErrorSignal(status, detail, 1);
}

}  // namespace kt::tokeniser

#endif
