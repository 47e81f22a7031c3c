// The layout line parser: turns the line definitions of a layout into its
// lines and elements. Elements named on a line are fixed to it; the
// elements of the default item order that the layout does not name are
// filled in between them over ranges of lines; literal texts, widths, labels
// and Overlay items are read from the tokens.
#include <cstdio>
#include <cstring>

#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/layouts/fmt_line.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Reads the line definitions in ascending order and splits each at its commas. ParseLine sends a
// token to HandleGlobal, stores it as a literal, or gives it to HandleElementToken, which passes
// anything that is not a width, label or fill mark to PlaceElement. The LineParser carries fill
// mode, the next default-order position and the first line of the open range from line to line, so
// the lines cannot be parsed separately. When a named element ends a fill, the default-order
// entries before it are added first, then the element itself; ParseAddressLines places what is
// still open after the last line.
constexpr size_t kLineValueSize = 256;   // a line definition: at most 255 characters
constexpr size_t kGlobalListSize = 256;
constexpr uint32_t kAncillaryObject = 12;
constexpr uint32_t kPersonObject = 11;

bool SameElement(const FormatElement &e, uint32_t object, uint32_t level, uint32_t item, uint32_t sub) {
    return e.dwObject == object && e.dwLevel == level && e.dwItem == item && e.dwSubItem == sub;
}

// Adds the default-order entries [from, to) with the line range given; in
// GS12 mode an entry the layout already holds is passed over.
StatusCode FillIn(LineParser *p, uint32_t from, uint32_t to, uint32_t first, uint32_t last, bool skipHeld) {
    FormatSpec *spec = p->spec;
    for (uint32_t i = from; i < to; ++i) {
        uint32_t object = kNone, level = kNone, item = kNone, sub = kNone;
        uint64_t flags = 0;
        KTCDF_GetOrderItem(spec->ptCountry, i, &object, &level, &item, &sub, &flags);
        if (skipHeld) {
            bool held = false;
            // A GS12 fill starts at position 0 again, so without this check entries placed earlier
            // would be added twice. The lines and flags of an element play no part in the
            // comparison.
            for (uint32_t e = 0; e < spec->dwElementCount && !held; ++e)
                held = SameElement(spec->ptElements[e], object, level, item, sub);
            if (held) continue;
        }
        const StatusCode status = AssignItem(spec, first, last, object, level, item, sub, flags, nullptr);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// The name an element gives the automatic label: a blank for an element of
// any level, or of any item unless the item was written as the digit 0;
// else the item's name.
StatusCode ElementName(LineParser *p, const char *token, uint32_t object, uint32_t level, uint32_t item,
                       uint32_t sub, char *name) {
    // With item kNone, a token like X1 gives a blank name, while X10 has its name looked up. A
    // blank name makes UpdateLineLabel empty the label and fix it.
    const bool itemWrittenZero = std::strlen(token) > 2 && token[2] == '0';
    if (level == kNone || (item == kNone && !itemWrittenZero)) {
        KTStrCpyMax(name, " ", kElementNameSize);
        return KT_OK;
    }
    return KTCDF_GetItemNameEx(p->spec->ptCountry, object, level, item, sub, name, kElementNameSize, nullptr, 0,
                               nullptr, 0, nullptr);
}

// An element token that names an element: a specifier or an Overlay item.
StatusCode PlaceElement(LineParser *p, const char *token) {
    FormatSpec *spec = p->spec;
    CountryData *cd = spec->ptCountry;
    FormatLine &line = spec->ptLines[p->line];
    uint32_t object = kNone, level = kNone, item = kNone, sub = kNone;
    uint64_t flags = 0;
    bool isOverlay = false, usable = true;
    char text[256] = "";
    OverlayToken overlay{};

    if (std::strchr(token, '.') != nullptr) {
        isOverlay = true;
        ResolveOverlayToken(cd, token, &overlay);
        usable = overlay.usable;
        object = kOverlayObject;
        line.dwType = KT_FMT_LINE_OVERLAY;
        line.qwFlags |= KT_FMT_LINE_HAS_OVERLAY;
        if (usable) {
            level = overlay.level;
            item = overlay.item;
            flags = overlay.marks;
            const StatusCode status = RecordOverlayItem(p, overlay, text, sizeof text);
            if (status != KT_OK) return status;
        } else {
            // An Overlay token that cannot be resolved is signalled and flagged but does not fail
            // the layout: no element is added for it, yet it still ends a running fill. A
            // specifier without an object, in contrast, stops the parse.
            line.qwFlags |= KT_FMT_LINE_BAD_OVERLAY;
            _ErrorSignal(KT_ERR_FMT_LINE_DEFINITION, token, 1);
        }
    } else {
        ParseSpecifier(token, &object, &level, &item, &sub, &flags);
        if (object == kNone) return _ErrorSignal(KT_ERR_FMT_LINE_DEFINITION, token, 1);
        // dwType keeps the last kind set on the line, while the flags add up over its tokens; an
        // address element leaves dwType alone.
        if (object == kAncillaryObject) {
            line.dwType = KT_FMT_LINE_ANCILLARY;
            line.qwFlags |= KT_FMT_LINE_HAS_ANCILLARY;
        } else if (object == kPersonObject) {
            line.dwType = KT_FMT_LINE_NAME;
            line.qwFlags |= KT_FMT_LINE_HAS_NAME;
        } else {
            line.qwFlags |= KT_FMT_LINE_HAS_ADDRESS;
        }
    }

    ++p->elementTokens;
    const uint32_t orderCount = KTCDF_GetOrderCount(cd);
    uint32_t position = usable ? KTCDF_FindOrderItem(cd, object, level, item, sub) : kNone;
    const bool wasFilling = p->fillMode;
    if (p->fillMode) {
        // An element outside the default order, or an unusable token, gives no position to stop
        // at, so the fill runs to the end of the order.
        if (position == kNone || position > orderCount) position = orderCount;
        const uint32_t from = p->gs12Mode ? 0 : p->orderPos;
        const uint32_t last = p->dots ? p->line : p->line - 1;   // line 0: open (kOpenLine)
        const StatusCode status = FillIn(p, from, position, p->rangeStart, last, p->gs12Mode);
        if (status != KT_OK) return status;
    }
    if (usable) {
        const StatusCode status =
            AssignItem(spec, p->line, p->line, object, level, item, sub, flags | KT_FMT_ELEM_EXPLICIT, text);
        if (status != KT_OK) return status;
    }

    char name[kElementNameSize] = "";
    if (usable) {
        const StatusCode status = ElementName(p, isOverlay ? "" : token, object, level, item, sub, name);
        if (status != KT_OK) return status;
    }

    for (uint32_t e = spec->dwElementCount; e-- > 0;) {
        if (spec->ptElements[e].dwLastLine == kOpenLine) spec->ptElements[e].dwLastLine = p->line;
    }

    // An element at position 3 lets the next fill go on from 4. Without a position, nothing is
    // left after a fill, and with no fill before it the order starts again at 0.
    if (position != kNone && position < orderCount) {
        p->orderPos = position + 1;
    } else {
        p->orderPos = wasFilling ? orderCount : 0;
    }
    p->fillMode = false;
    p->rangeStart = p->line + 1;
    // The Overlay case takes the last element of the array for the one just placed, so nothing may
    // be appended between AssignItem and this call.
    UpdateLineLabel(p, name, isOverlay && usable, level, item);
    return KT_OK;
}

// One element token: a width, a label, a fill mark, or an element.
StatusCode HandleElementToken(LineParser *p, const char *token) {
    FormatSpec *spec = p->spec;
    FormatLine &line = spec->ptLines[p->line];
    const char first = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(token[0])]);
    const uint32_t orderCount = KTCDF_GetOrderCount(spec->ptCountry);
    if (first == 'W') {
        const int64_t width = KTStrVal(token + 1, nullptr);
        // A width that is no positive number leaves the line's width as it is.
        if (width > 0 && width <= 0xFFFFFFFF) {
            line.dwWidth = static_cast<uint32_t>(width);
            line.dwNominalWidth = static_cast<uint32_t>(width);
        }
    } else if (first == 'T') {
        KTStrCpyMax(line.sLabel, token + 1, sizeof line.sLabel);
        p->labelFixed = true;
    } else if (std::strcmp(token, "...") == 0) {
        // A fill already running keeps its earlier first line; the dots then only stretch its
        // range to take in the current line.
        if (!p->fillMode) p->rangeStart = p->line;
        p->fillMode = true;
        p->dots = true;
    } else if (std::strcmp(token, "<") == 0) {
        p->fillMode = true;
        p->orderPos = 0;
        p->rangeStart = p->line;
    } else if (std::strcmp(token, ">") == 0) {
        // Places the rest of the order up to this line. With orderPos at the end, a later fill
        // that goes on from there has nothing to add.
        const StatusCode status = FillIn(p, p->orderPos, orderCount, p->rangeStart, p->line, false);
        if (status != KT_OK) return status;
        p->orderPos = orderCount;
        p->rangeStart = p->line + 1;
    } else {
        return PlaceElement(p, token);
    }
    // Widths and marks count as a blank name, which empties and fixes a label not yet fixed. A
    // label from a T token is already fixed and stays, and inside a global element's list the
    // global label takes the place of the blank.
    UpdateLineLabel(p, " ", false, kNone, kNone);
    return KT_OK;
}

// A global element name: its element list handled token by token, or, with
// an empty list as the line's last token, the line closes the range.
StatusCode HandleGlobal(LineParser *p, const char *token, const char *label, const char *list, bool lastToken) {
    if (list[0] == '\0') {
        if (lastToken) {
            p->rangeStart = p->line + 1;
            p->fillMode = false;
            // Counting the token keeps ParseLine from turning fill mode on again at the end of the
            // line.
            ++p->elementTokens;
        }
        return KT_OK;
    }
    // Stays in force for later tokens and lines until the next global element with a list.
    p->gs12Mode = _StrNICmp(token, "GS12", 4) == 0;
    KTStrCpyMax(p->globalLabel, label, sizeof p->globalLabel);
    for (const char *next = list; next != nullptr;) {
        char entry[kLayoutTokenSize];
        next = KTStrCpyDelim(entry, next, sizeof entry, ',');
        const StatusCode status = HandleElementToken(p, entry);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

StatusCode ParseLine(LineParser *p, const char *value) {
    FormatLine &line = p->spec->ptLines[p->line];
    line.dwWidth = KT_FMT_DEFAULT_LINE_WIDTH;
    line.dwNominalWidth = KT_FMT_DEFAULT_LINE_WIDTH;
    // These start afresh on each line, while fillMode, gs12Mode, orderPos and rangeStart carry
    // over from the line before.
    p->labelFixed = false;
    p->elementTokens = 0;
    p->dots = false;
    for (const char *next = value; next != nullptr;) {
        char token[kLayoutTokenSize];
        next = KTStrCpyDelim(token, next, sizeof token, ',');
        const bool lastToken = next == nullptr;
        StatusCode status = KT_OK;
        if (token[0] == '\0') {
            if (!p->fillMode) p->rangeStart = p->line;
            continue;
        }
        p->globalLabel[0] = '\0';
        char label[kGlobalLabelSize] = "";
        char list[kGlobalListSize] = "";
        int found = 0;
        // Global names are looked up before quotes and element tokens, so a token that is a global
        // name is not read in any other way.
        status = KTCDF_GlobalFormat(p->spec->ptCountry, token, 0, label, sizeof label, list, sizeof list, &found);
        if (status != KT_OK) return status;
        if (found != 0) {
            status = HandleGlobal(p, token, label, list, lastToken);
        } else if (const char *quote = std::strchr(token, '"'); quote != nullptr) {
            char text[kLayoutTokenSize];
            KTStrCpyMax(text, quote + 1, sizeof text);
            if (char *end = std::strchr(text, '"'); end != nullptr) *end = '\0';
            status = AssignItem(p->spec, p->line, p->line, KT_FMT_LITERAL_OBJECT, kNone, kNone, kNone, 0, text);
        } else {
            status = HandleElementToken(p, token);
        }
        if (status != KT_OK) return status;
    }
    // A line with no element token, such as an empty one or one of literals only, is left open for
    // default-order entries.
    if (p->elementTokens == 0) p->fillMode = true;
    return KT_OK;
}

}  // namespace

StatusCode ParseAddressLines(FormatSpec *spec, HINI ini, const char *section, const char *lineKeyStem) {
    LineParser p{};
    p.spec = spec;
    p.ini = ini;
    p.section = section;
    StatusCode status = KT_OK;
    for (uint32_t n = 0; n < spec->dwLineCount && status == KT_OK; ++n) {
        char key[KT_INI_PREFIX_SIZE];
        std::snprintf(key, sizeof key, "%s%u", lineKeyStem, n + 1);
        char value[kLineValueSize];
        FormatGetKey(spec, ini, section, key, "", value, sizeof value);
        p.line = n;
        status = ParseLine(&p, value);
    }
    if (status != KT_OK) return status;
    if (p.fillMode && spec->dwLineCount > 0) {
        const uint32_t orderCount = KTCDF_GetOrderCount(spec->ptCountry);
        status = FillIn(&p, p.orderPos, orderCount, p.rangeStart, spec->dwLineCount - 1, false);
        if (status != KT_OK) return status;
        p.orderPos = orderCount;
    }
    // bBiasElements keeps its value only if at least one element spans several lines; with every
    // element fixed to one line it is cleared.
    bool spans = false;
    for (uint32_t e = 0; e < spec->dwElementCount && !spans; ++e)
        spans = spec->ptElements[e].dwFirstLine != spec->ptElements[e].dwLastLine;
    if (!spans) spec->bBiasElements = 0;
    return KT_OK;
}

}  // namespace kt::cdf
