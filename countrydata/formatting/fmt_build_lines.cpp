// The line builder: prints one address through a layout into a new
// FormattedAddress. It walks the layout lines in order, asks the
// distribution how many of the next elements go on each line, edits each
// element's text (character substitutions, diacritics, capitals), fits it
// into the line, joins elements with separators, prefixes and suffixes, ends
// lines with terminators and records every printed element. Element texts
// are fetched once per address; the only allocations are those of the
// result (and of scratch space for layouts of more than 32 elements).
#include <cstring>
#include <memory>
#include <new>

#include "countrydata/model/cdf_model.h"
#include "countrydata/cdf_record.h"
#include "countrydata/formatting/fmt_address.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr uint32_t kNone = 0xffffffffu;
constexpr uint32_t kScratchElements = 32;
constexpr const char kUnknownRangeMark[] = "???";

// What the builder keeps of a placed element: the element placed before it
// and the line's length before its separator (where taking it off cuts).
struct PlacedInfo {
    uint32_t before = kNone;
    uint32_t cutLength = 0;
};

bool IsWarning(StatusCode status) { return status != KT_OK && KTErrLvl(status) != 0; }
bool IsError(StatusCode status) { return status != KT_OK && KTErrLvl(status) == 0; }

// Cuts text at its first "???"; 1 when it held one.
bool CutAtUnknownRange(char *text) {
    char *mark = std::strstr(text, kUnknownRangeMark);
    if (mark == nullptr) return false;
    *mark = '\0';
    return true;
}

class LineBuilder {
public:
    LineBuilder(const FmtBuildInput &in, FormattedAddress *addr, FmtElementText *texts, PlacedInfo *placed)
        : in_(in), spec_(in.spec), addr_(addr), texts_(texts), placed_(placed) {}

    // Runs the build. Gives 0, or an error status; warning() then holds the
    // warning to return.
    StatusCode Run(const OverlayLookupResult *overlay);
    StatusCode warning() const { return warning_; }

private:
    FormattedLine &Line(uint32_t i) { return addr_->ptLines[i]; }
    uint32_t Width(uint32_t i) const { return spec_->ptLines[i].dwWidth; }
    static size_t Length(const FormattedLine &line) { return std::strlen(line.psText); }

    // Appends s to line i, cut at the line's width.
    void Append(uint32_t i, const char *s) {
        char *text = Line(i).psText;
        const size_t width = Width(i);
        size_t length = std::strlen(text);
        while (*s != '\0' && length < width) text[length++] = *s++;
        text[length] = '\0';
    }
    // Enlarges line i's buffer to width + 1 bytes and its width to width.
    bool Grow(uint32_t i, uint32_t width) {
        void *grown = _ReAllocFixed(Line(i).psText, 0, static_cast<uint64_t>(width) + 1);
        if (grown == nullptr) return false;
        Line(i).psText = static_cast<char *>(grown);
        spec_->ptLines[i].dwWidth = width;
        return true;
    }

    StatusCode Fetch(uint32_t e, uint32_t line, char *text);
    void MarkSilentOverlayItems();
    void EditText(uint32_t e, char *text);
    void PassOver(uint32_t line);
    StatusCode PlaceElements(uint32_t line, uint32_t n);
    const char *SeparatorFor(const FormatElement &el) const;
    void TakeOffLastPlaced(uint32_t line);
    void Terminate(uint32_t line);

    const FmtBuildInput &in_;
    FormatSpec *spec_;
    FormattedAddress *addr_;
    FmtElementText *texts_;
    PlacedInfo *placed_;
    const OverlayLookupResult *overlay_ = nullptr;

    uint32_t k_ = 0;
    uint32_t lastPlaced_ = kNone;
    uint32_t skip_ = 0;
    uint32_t pendingLine_ = kNone;
    size_t pendingPos_ = 0;
    StatusCode warning_ = KT_OK;
    bool special_ = false;
};

// Element e's text for placing on `line` into text[kElementTextSize]. With
// Overlay hits kept the text is fetched again, so that its hits are
// recorded; otherwise the text fetched at the start serves, and its line
// marks are added to the line.
StatusCode LineBuilder::Fetch(uint32_t e, uint32_t line, char *text) {
    if (addr_->dwHitCount != 0) {
        return GetAddressItem(spec_, in_.address, overlay_, e, text, kElementTextSize, &Line(line).qwFlags,
                              addr_->ptHits, addr_->dwHitCount);
    }
    const FmtElementText &cached = texts_[e];
    std::memcpy(text, cached.text, std::strlen(cached.text) + 1);
    Line(line).qwFlags |= cached.lineFlags;
    return cached.status;
}

void LineBuilder::EditText(uint32_t e, char *text) {
    ApplyCharSubstitutions(spec_, text, kElementTextSize);
    if (spec_->bFlattenDiacritics != 0) {
        char flat[kElementTextSize];
        KTRemoveDiacriticsEx(16, static_cast<int>(spec_->ptCountry->dwDataLanguage), flat, sizeof flat, text,
                             KT_STR_WHOLE);
        std::memcpy(text, flat, std::strlen(flat) + 1);
    }
    if ((spec_->ptElements[e].qwFlags & KT_FMT_ELEM_CAPITALISE) != 0) KTStrUpperAnsi(text, text);
}

// Elements whose last line is before `line` were not placed: each with a
// text is reported as dropped on this line.
void LineBuilder::PassOver(uint32_t line) {
    const uint32_t count = spec_->dwElementCount;
    for (; k_ < count && spec_->ptElements[k_].dwLastLine < line; ++k_) {
        const FmtElementText &t = texts_[k_];
        if (t.status != KT_OK || t.text[0] == '\0') continue;
        warning_ = KT_WARN_FMT_ELEMENT_DROPPED;
        Line(line).qwFlags |= KT_FADDR_LINE_DROPPED;
        if (std::strstr(t.text, kUnknownRangeMark) != nullptr) Line(line).qwFlags |= KT_FADDR_LINE_UNKNOWN_RANGE;
    }
}

const char *LineBuilder::SeparatorFor(const FormatElement &el) const {
    if (in_.tab != 0 && spec_->bSingleLine != 0 && spec_->dwSingleLineMode != 3 && el.dwObject == KT_OBJ_POSTCODE &&
        el.dwLevel == 0) {
        return "\t";
    }
    if ((el.qwFlags & KT_FMT_ELEM_OWN_SEPARATORS) != 0 &&
        std::strcmp(el.sSeparatorBefore, spec_->sDefaultSeparator) != 0) {
        return el.sSeparatorBefore;
    }
    if (lastPlaced_ != kNone) {
        const FormatElement &last = spec_->ptElements[lastPlaced_];
        if ((last.qwFlags & KT_FMT_ELEM_OWN_SEPARATORS) != 0) return last.sSeparatorAfter;
    }
    return spec_->sDefaultSeparator[0] != '\0' ? spec_->sDefaultSeparator : " ";
}

// Takes the last placed element off `line` again: the line is cut back to
// its length before the element's separator and the element's visible
// record is dropped, so that the element is printed (and listed) once, on
// a later line.
void LineBuilder::TakeOffLastPlaced(uint32_t line) {
    const PlacedInfo &info = placed_[lastPlaced_];
    Line(line).psText[info.cutLength] = '\0';
    if (addr_->dwVisibleCount != 0) {
        VisibleElement &record = addr_->ptVisible[--addr_->dwVisibleCount];
        KTFreeFixed(record.psText);
        record.psText = nullptr;
    }
    lastPlaced_ = info.before;
}

StatusCode LineBuilder::PlaceElements(uint32_t line, uint32_t n) {
    const uint32_t count = spec_->dwElementCount;
    const FormatElement *els = spec_->ptElements;
    char text[kElementTextSize];
    for (uint32_t round = 0; round < n && k_ < count && els[k_].dwFirstLine <= line && line <= els[k_].dwLastLine;
         ++round) {
        // Fetch: the next element with a text (or the "???" mark).
        uint32_t e = kNone;
        bool failed = false;
        while (true) {
            const StatusCode status = Fetch(k_, line, text);
            if (IsError(status)) {
                // An element whose text cannot be had is not printed: it is
                // passed over, as the distribution passed over it, so that
                // the elements counted after it keep their places.
                if (++k_ >= count) {
                    failed = true;
                    break;
                }
                continue;
            }
            if (CutAtUnknownRange(text)) Line(line).qwFlags |= KT_FADDR_LINE_UNKNOWN_RANGE;
            e = k_++;
            if (text[0] != '\0' || (Line(line).qwFlags & KT_FADDR_LINE_UNKNOWN_RANGE) != 0 || k_ >= count) break;
        }
        if (failed || text[0] == '\0') continue;
        const FormatElement &el = els[e];
        // A hidden element of a single-line layout is skipped; it still
        // counts as one of the n.
        if (spec_->bSingleLine != 0 && (el.qwFlags & KT_FMT_ELEM_SINGLE_LINE) == 0) continue;

        EditText(e, text);
        const size_t length = Length(Line(line));
        const size_t textLength = std::strlen(text);
        const uint32_t width = Width(line);
        bool printed = true;
        bool cut = false;
        if (length != 0 && length + textLength >= width) {
            if (special_) {
                if (!Grow(line, static_cast<uint32_t>(length + textLength))) {
                    warning_ = KT_WARN_FMT_ELEMENT_DROPPED;
                    Line(line).qwFlags |= KT_FADDR_LINE_DROPPED;
                    return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to extend address line for special formatting", 1);
                }
            } else if (line == el.dwLastLine) {
                if (length + 1 < width) {
                    cut = true;
                    if (warning_ == KT_OK) warning_ = KT_WARN_FMT_LINE_OVERFLOW;
                    Line(line).qwFlags |= KT_FADDR_LINE_OVERFLOW;
                } else {
                    printed = false;
                    warning_ = KT_WARN_FMT_ELEMENT_DROPPED;
                    Line(line).qwFlags |= KT_FADDR_LINE_DROPPED;
                }
            } else {
                printed = false;
            }
        }
        if (!printed) {
            bool wider = false;
            for (uint32_t j = line + 1; j < spec_->dwLineCount && !wider; ++j) wider = Width(j) > length + textLength;
            if ((el.qwFlags & (KT_FMT_ELEM_JOIN_NEXT | KT_FMT_ELEM_JOIN_PREV)) != 0 && wider &&
                lastPlaced_ != kNone) {
                const uint32_t takenOff = lastPlaced_;
                TakeOffLastPlaced(line);
                k_ = takenOff;
            } else {
                k_ = lastPlaced_ == kNone ? 0 : lastPlaced_ + 1;
            }
            return KT_OK;
        }

        PlacedInfo &info = placed_[e];
        info.cutLength = static_cast<uint32_t>(length);
        info.before = lastPlaced_;
        if (length != 0) Append(line, SeparatorFor(el));
        Append(line, el.sPrefix);
        const size_t needed = Length(Line(line)) + textLength + std::strlen(el.sSuffix);
        if (needed > Width(line)) {
            if (special_) {
                if (!Grow(line, static_cast<uint32_t>(needed))) {
                    warning_ = KT_WARN_FMT_LINE_OVERFLOW;
                    Line(line).qwFlags |= KT_FADDR_LINE_OVERFLOW;
                    return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to extend address line for special formatting", 1);
                }
            } else {
                // An element printed cut at the width has set its warning
                // already (only when none was set).
                if (!cut) warning_ = KT_WARN_FMT_LINE_OVERFLOW;
                Line(line).qwFlags |= KT_FADDR_LINE_OVERFLOW;
            }
        }
        Append(line, text);
        Append(line, el.sSuffix);
        lastPlaced_ = e;
        const StatusCode status = AddVisibleElement(addr_, el.dwObject, el.dwLevel, el.dwItem, text);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Terminators once line `line` is done. An element with its own terminator
// that follows a terminated line replaces that line's terminator by its
// terminator-if-followed text; a non-empty line gets the last placed
// element's own terminator or the default one, remembered as pending (the
// last one is cut off after the last line).
void LineBuilder::Terminate(uint32_t line) {
    const bool empty = Line(line).psText[0] == '\0';
    const FormatElement *last = lastPlaced_ != kNone ? &spec_->ptElements[lastPlaced_] : nullptr;
    const bool own = last != nullptr && (last->qwFlags & KT_FMT_ELEM_OWN_TERMINATOR) != 0;
    if (own && !empty && pendingLine_ != kNone && pendingLine_ < line) {
        Line(pendingLine_).psText[pendingPos_] = '\0';
        Append(pendingLine_, last->sTerminatorIfFollowed);
        pendingLine_ = kNone;
    }
    if (empty) return;
    if (spec_->sDefaultTerminator[0] == '\0' && !own) {
        pendingLine_ = kNone;
        return;
    }
    pendingLine_ = line;
    pendingPos_ = Length(Line(line));
    Append(line, own ? last->sTerminator : spec_->sDefaultTerminator);
}

StatusCode LineBuilder::Run(const OverlayLookupResult *overlay) {
    overlay_ = overlay;
    special_ = spec_->bSpecialAbbrevs != 0;
    const uint32_t count = spec_->dwElementCount;
    for (uint32_t i = 0; i < spec_->dwLineCount; ++i) {
        Line(i).psText[0] = '\0';
        PassOver(i);
        if (k_ < count && spec_->ptElements[k_].dwFirstLine <= i) {
            const uint32_t n = ElementsOnLine(spec_, texts_, i, k_, &skip_);
            const StatusCode status = PlaceElements(i, n);
            if (status != KT_OK) return status;
        }
        Terminate(i);
        FormatLine &layoutLine = spec_->ptLines[i];
        if ((spec_->bSpecialAbbrevs != 0 || spec_->bSpecialAbbrevs32 != 0) &&
            layoutLine.dwWidth > layoutLine.dwNominalWidth) {
            const StatusCode status = ApplySpecialAbbreviations(spec_, &Line(i), &layoutLine, i);
            if (IsError(status)) return status;
            if (IsWarning(status)) warning_ = status;
            if ((Line(i).qwFlags & KT_FADDR_LINE_OVERFLOW) != 0) warning_ = KT_WARN_FMT_LINE_OVERFLOW;
            // The terminator may have been cut with the line.
            if (pendingLine_ == i && pendingPos_ > Length(Line(i))) pendingPos_ = Length(Line(i));
        }
    }
    if (pendingLine_ != kNone) Line(pendingLine_).psText[pendingPos_] = '\0';
    MarkSilentOverlayItems();
    return KT_OK;
}

// An Overlay item that gave no text is never placed, so its marks (no
// result for its set, or no text in a record) would not reach a line: they
// go to the first line of its range, where it would have been printed.
void LineBuilder::MarkSilentOverlayItems() {
    constexpr uint64_t kOverlayMarks = KT_FADDR_LINE_OVERLAY_FAILED | KT_FADDR_LINE_OVERLAY_EMPTY;
    for (uint32_t e = 0; e < spec_->dwElementCount; ++e) {
        const FormatElement &el = spec_->ptElements[e];
        if (el.dwObject != kOverlayObject || texts_[e].text[0] != '\0') continue;
        if (el.dwFirstLine < spec_->dwLineCount) Line(el.dwFirstLine).qwFlags |= texts_[e].lineFlags & kOverlayMarks;
    }
}

}  // namespace

StatusCode BuildFormattedAddress(const FmtBuildInput &in, FormattedAddress **out) {
    *out = nullptr;
    FormatSpec *spec = in.spec;
    FormattedAddress *addr = nullptr;
    StatusCode status = FAddrAllocate(spec->dwLineCount, spec->dwElementCount, spec->dwOverlayItemCount, &addr);
    if (status != KT_OK) return status;

    OverlayLookupResult overlay;
    if (in.entries != nullptr && spec->dwOverlaySetCount != 0) {
        status = RetrieveOverlay(spec, in.entries, in.entryCount, &overlay);
        if (IsError(status)) {
            KTFAddr_Delete(addr);
            return status;
        }
    }
    for (uint32_t i = 0; i < spec->dwLineCount; ++i) {
        auto *text = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, static_cast<uint64_t>(spec->ptLines[i].dwWidth) + 1));
        if (text == nullptr) {
            KTFAddr_Delete(addr);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to create address line", 1);
        }
        addr->ptLines[i].psText = text;
        addr->ptLines[i].qwFlags = spec->ptLines[i].qwFlags;
    }
    for (uint32_t h = 0; h < addr->dwHitCount; ++h) addr->ptHits[h].ptItem = &spec->ptOverlayItems[h];
    KTCDF_SetVariation(spec->ptCountry, spec->dwVariation);

    // Every element's text, fetched once (no hits, its line marks kept).
    const uint32_t count = spec->dwElementCount;
    FmtElementText fixedTexts[kScratchElements];
    PlacedInfo fixedPlaced[kScratchElements];
    std::unique_ptr<FmtElementText[]> grownTexts;
    std::unique_ptr<PlacedInfo[]> grownPlaced;
    FmtElementText *texts = fixedTexts;
    PlacedInfo *placed = fixedPlaced;
    if (count > kScratchElements) {
        grownTexts.reset(new (std::nothrow) FmtElementText[count]);
        grownPlaced.reset(new (std::nothrow) PlacedInfo[count]);
        if (!grownTexts || !grownPlaced) {
            KTFAddr_Delete(addr);
            return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to create address", 1);
        }
        texts = grownTexts.get();
        placed = grownPlaced.get();
    }
    for (uint32_t e = 0; e < count; ++e) {
        texts[e].lineFlags = 0;
        texts[e].status = GetAddressItem(spec, in.address, &overlay, e, texts[e].text, kElementTextSize,
                                         &texts[e].lineFlags, nullptr, 0);
        if (IsError(texts[e].status)) texts[e].text[0] = '\0';
    }

    LineBuilder builder(in, addr, texts, placed);
    status = builder.Run(&overlay);
    if (status != KT_OK && !IsWarning(status)) {
        KTFAddr_Delete(addr);
        return status;
    }
    *out = addr;
    const StatusCode warning = status != KT_OK ? status : builder.warning();
    if (warning != KT_OK) return _ErrorSignal(warning, "", 1);
    return KT_OK;
}

}  // namespace kt::cdf
