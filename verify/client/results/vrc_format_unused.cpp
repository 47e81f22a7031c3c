// The unused input of a formatted match: placed into free lines of its
// address (moving lines down under EnhancedShunt), premise suffixes and
// split PO boxes added as unused components, and the taken ones removed.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_engine_countries.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/client/results/vrc_format_steps.h"
#include "verify/client/results/vrc_reply_rebuild.h"

namespace kt::vrc {

namespace {

// An entry with any of these bits is not offered to the lines. The mask below lets part-spent
// entries through and applies under bEnhancePartSpent.
constexpr uint32_t kNotInsertable = kUnusedTaken | kUnusedPartSpent | kUnusedType2;
constexpr uint32_t kNotInsertablePartSpent = kUnusedTaken | kUnusedType2;
constexpr uint32_t kAddedUnusedFlags = kUnusedStill | kUnusedWhole;                          // 0x1001
constexpr uint32_t kSuffixUnusedFlags = kUnusedStill | kUnusedPremiseSuffix | kUnusedPart;   // 0x1012
constexpr size_t kOldLineTextMax = kUnusedTextSize - 1;
constexpr uint32_t kSuffixConfidenceCap = 5;

// Only the flags change. The entry stays in the array, so indexes gathered by InsertableEntries
// remain valid until RemoveTakenUnused drops it.
void TakeUnused(UnusedComponent &unused) {
    unused.dwFlags &= ~kUnusedStill;
    unused.dwFlags |= kUnusedTaken;
}

// Returns a view into the caller's text, which must outlive it; text made only of spaces gives an
// empty view.
std::string_view UnusedTrim(std::string_view text) {
    // The unsigned cast keeps bytes above 127 from becoming negative table indexes.
    auto space = [](char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_SPACE) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Inserts rec before the first unused component whose number is not below
// its own. 0 or -1001 with failText.
StatusCode InsertUnused(VRCMatch &match, const UnusedComponent &rec, const char *failText) {
    // On failure the match keeps its old array and count.
    void *grown = _ReAllocFixed(match.ptUnusedComponents, 0, uint64_t{match.dwUnusedCount + 1} * sizeof(UnusedComponent));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, failText, 1);
    match.ptUnusedComponents = static_cast<UnusedComponent *>(grown);
    // Relies on the list being in component order. Adding component 3 to 1, 3, 5 stops at index 1,
    // so the new entry lands before the existing 3.
    uint32_t at = 0;
    while (at < match.dwUnusedCount && match.ptUnusedComponents[at].dwComponent < rec.dwComponent) ++at;
    // The ranges overlap, hence memmove. When the entry goes at the end, no bytes are moved.
    std::memmove(&match.ptUnusedComponents[at + 1], &match.ptUnusedComponents[at],
                 uint64_t{match.dwUnusedCount - at} * sizeof(UnusedComponent));
    match.ptUnusedComponents[at] = rec;
    ++match.dwUnusedCount;
    return KT_OK;
}

// The lines of one formatted address as the placement sees them.
class PlacementLines {
public:
    PlacementLines(FormatSpec *layout, FormattedAddress &address) : layout_(layout), address_(address) {}
    uint32_t Count() const { return address_.dwLineCount; }
    // The view points into the line's block and is no longer valid once Set changes that line,
    // since the block may move.
    std::string_view Text(uint32_t line) const {
        const char *text = address_.ptLines[line].psText;
        return text != nullptr ? std::string_view(text) : std::string_view();
    }
    uint32_t Width(uint32_t line) const { return KTFormat_GetLineWidth(layout_, line); }
    StatusCode Set(uint32_t line, std::string_view text) {
        // SetFormattedLineText reallocates the line's block, so text taken from that block has to
        // be copied out first.
        const kt::String copy(text);  // text may be this line's own
        return SetFormattedLineText(address_.ptLines[line], copy);
    }

private:
    FormatSpec *layout_;
    FormattedAddress &address_;
};

// The first line unused input may go into: after the heading lines (those
// holding a person element the layout names explicitly) that come before
// the first line an element covers.
uint32_t FirstFreeLine(const VRCInstance &instance, uint32_t lines) {
    FormatSpec *layout = instance.ptLayout;
    const VerifySettings &settings = instance.tSettings;
    bool headingSeen = false;
    uint32_t lastHeading = 0;
    for (uint32_t line = 0; line < lines; ++line) {
        bool heading = false;
        for (uint32_t p = 0; p < settings.dwPersonElemCount && settings.ptPersonElems != nullptr && !heading; ++p) {
            const OLT &person = settings.ptPersonElems[p];
            heading = KTFormat_IsFixedElement(layout, person.wObjectCode, person.wLevel, person.wTag, line) != 0;
        }
        // A heading line skips the element test below; its own person element would otherwise end
        // the search there.
        if (heading) {
            headingSeen = true;
            lastHeading = line;
            continue;
        }
        int hasElement = 0;
        KTFormat_LineHasElement(layout, line, &hasElement);
        if (hasElement != 0) return headingSeen ? line : 0;
    }
    // No line after the headings is covered. If the last heading is on the last line, the result
    // equals the line count and PlaceUnusedInLines places nothing.
    return headingSeen ? lastHeading + 1 : 0;
}

// ESP, when the address has a line per input line: entries whose input
// line is empty in the address go into that line.
StatusCode PlaceIntoInputLines(VRCInstance &instance, VRCMatch &match, PlacementLines &lines,
                               const kt::Vector<uint32_t> &insertable) {
    const VrcSearchState &search = instance.tSearch;
    // Only with equal counts does an input line number name the same line of the address.
    if (lines.Count() != search.dwLineCount + search.dwBlankLineCount) return KT_OK;
    for (uint32_t index : insertable) {
        UnusedComponent &unused = match.ptUnusedComponents[index];
        // The component number serves as a token index here, so one beyond the token array is
        // skipped.
        if (unused.dwComponent >= search.dwTokenCount || search.ptTokens == nullptr) continue;
        const uint32_t line = search.ptTokens[unused.dwComponent].dwInputLine;
        // Text is read afresh for each entry, so a line filled by one entry is closed to the next.
        if (line >= lines.Count() || !lines.Text(line).empty()) continue;
        const std::string_view text = UnusedTrim(unused.sText);
        // Text wider than the line is cut to the line's width.
        const StatusCode status = lines.Set(line, text.substr(0, lines.Width(line)));
        if (status != KT_OK) return status;
        TakeUnused(unused);
    }
    return KT_OK;
}

// Run is the entry point: Shunt may first open a gap at the first free line, then Place puts in
// one entry at a time. One object serves one run, because Shunt leaves its reservation in the
// fields for Place.
class UnusedPlacer {
public:
    UnusedPlacer(VRCInstance &instance, VRCMatch &match, PlacementLines &lines, uint32_t first)
        : instance_(instance), match_(match), lines_(lines), first_(first),
          shunt_(instance.tSettings.bEnhancedShunt != 0), sep_(KTFormat_GetDefaultSeparator(instance.ptLayout)) {}

    StatusCode Run(const kt::Vector<uint32_t> &insertable) {
        uint32_t shift = 0;
        if (shunt_) {
            // A stop comes with status 0: the address is kept and no entry is placed.
            bool stop = false;
            const StatusCode status = Shunt(static_cast<uint32_t>(insertable.size()), &shift, &stop);
            if (status != KT_OK || stop) return status;
        }
        // Entries go in from last to first so they read in their original order. With a gap of 2
        // and entries A and B, B goes to first_ + 1 and A to first_. Once the shift is 0, further
        // entries go to first_ and stand ahead of what is there.
        for (auto it = insertable.rbegin(); it != insertable.rend(); ++it) {
            if (shift > 0) --shift;
            bool placed = false;
            const StatusCode status = Place(match_.ptUnusedComponents[*it].sText, first_ + shift, &placed);
            if (status != KT_OK) return status;
            // The first entry without room ends the run; the ones before it in the list stay
            // unused.
            if (!placed) break;
            TakeUnused(match_.ptUnusedComponents[*it]);
        }
        return KT_OK;
    }

private:
    uint64_t &Generic() { return match_.aqwInfo[kInfoGeneric]; }
    // Without a reservation all lines are open.
    bool BeforeReserved(uint32_t line) const { return !reserved_ || line < reservedStart_; }

    // Moves the lines from the first free line down into the run of empty
    // lines that follows them. *stop when a moved text does not fit.
    StatusCode Shunt(uint32_t entries, uint32_t *shift, bool *stop) {
        const uint32_t count = lines_.Count();
        // Finds the block of filled lines from first_ to empty - 1 and the length of the empty run
        // below it.
        uint32_t empty = first_;
        while (empty < count && !lines_.Text(empty).empty()) ++empty;
        uint32_t run = 0;
        while (empty + run < count && lines_.Text(empty + run).empty()) ++run;
        // Applies when the empty lines reach the end of the address. The shift stays 0, so entries
        // can only use lines above reservedStart_.
        if (run != 0 && empty + run == count && instance_.tSettings.bOverlayInLayout != 0) {
            reserved_ = true;  // trailing empty lines are kept for the Overlay items
            reservedStart_ = empty;
            return KT_OK;
        }
        // With no empty line there is nowhere to move to, and when the first free line is itself
        // empty there is nothing to move.
        if (run == 0 || empty <= first_) return KT_OK;
        const uint32_t s = std::min(run, entries);
        // Goes from the bottom up, so that a line is moved away before the one above it is written
        // there.
        for (uint32_t line = empty; line-- > first_;) {
            const std::string_view text = lines_.Text(line);
            // The text must be shorter than the target width: 40 characters do not go into a width
            // of 40.
            if (text.size() >= lines_.Width(line + s)) {
                Generic() |= kInfoUnusedNotPlaced;
                *stop = true;
                return KT_OK;
            }
            StatusCode status = lines_.Set(line + s, text);
            // The source is emptied only after its text was stored in the target line.
            if (status == KT_OK) status = lines_.Set(line, {});
            if (status != KT_OK) return status;
            Generic() |= kInfoLinesMoved;
        }
        *shift = s;
        return KT_OK;
    }

    // Places one entry's text at line, chaining the lines below down under
    // EnhancedShunt; a chain that finds no room is undone.
    StatusCode Place(std::string_view text, uint32_t line, bool *placed) {
        const uint32_t count = lines_.Count();
        // buf is the text still looking for a line: first the entry, later the text pushed out of
        // the line above.
        kt::String buf(text);
        bool chain = false;
        uint32_t chainStart = 0;
        for (uint32_t l = line; l < count; ++l) {
            const std::string_view old = lines_.Text(l);
            const size_t t = old.size();
            const size_t w = lines_.Width(l);
            // Reserves the characters put between two texts: separator and blank, or the blank
            // alone. Width 40 with a separator gives room 38, so 20 and 17 characters fit and make
            // 39. Widths too small give 0, which avoids unsigned wrap-around.
            const size_t room = sep_ != 0 ? (w >= 2 ? w - 2 : 0) : (w >= 1 ? w - 1 : 0);
            // A filled line can take more text only under EnhancedShunt; otherwise the line must
            // be empty.
            if ((t == 0 || shunt_) && buf.size() + t < room && BeforeReserved(l)) {
                // The new text goes in front of the old, which keeps the order of Run's backward
                // walk.
                if (t != 0) {
                    if (sep_ != 0) buf.push_back(sep_);
                    buf.push_back(' ');
                    Generic() |= kInfoLinesMoved;
                } else if (chain) {
                    Generic() |= kInfoLinesMoved;
                }
                buf.append(old.substr(0, kOldLineTextMax));
                *placed = true;
                return lines_.Set(l, buf);
            }
            // The chain ends when buf is wider than the line, or when the next line may not be
            // used. Without EnhancedShunt the entry therefore gets just one try, at its starting
            // line.
            if (buf.size() > w || !shunt_ || l + 1 >= count || !BeforeReserved(l + 1)) {
                Generic() |= kInfoUnusedNotPlaced;
                // Without a chain no line has changed yet, so nothing needs to be undone.
                return chain ? Undo(chainStart, l, buf) : KT_OK;
            }
            if (!chain) {
                chain = true;
                chainStart = l;
            }
            // Copied before Set overwrites the line, as old is only a view of it. The copy becomes
            // the text for the next line.
            kt::String held(old);
            const StatusCode status = lines_.Set(l, buf);
            if (status != KT_OK) return status;
            buf = std::move(held);
        }
        // Reached only when line is not below the count, because the loop returns at the last line
        // at the latest.
        return KT_OK;
    }

    // Lines start + 1 to end - 1 move up one line and buf goes back into
    // line end - 1: the address as it was before the chain.
    StatusCode Undo(uint32_t start, uint32_t end, const kt::String &buf) {
        for (uint32_t l = start + 1; l < end; ++l) {
            const StatusCode status = lines_.Set(l - 1, lines_.Text(l));
            if (status != KT_OK) return status;
        }
        return lines_.Set(end - 1, buf);
    }

    VRCInstance &instance_;
    VRCMatch &match_;
    PlacementLines &lines_;
    uint32_t first_;
    bool shunt_;
    char sep_;
    // Set by Shunt alone, so without EnhancedShunt no lines are held back.
    bool reserved_ = false;
    // Has a meaning only while reserved_ is true.
    uint32_t reservedStart_ = 0;
};

// Returns positions in the unused array, in list order. They must not be used after InsertUnused
// or RemoveTakenUnused has shifted the entries.
kt::Vector<uint32_t> InsertableEntries(const VRCInstance &instance, const VRCMatch &match) {
    const uint32_t mask = instance.tSettings.bEnhancePartSpent != 0 ? kNotInsertablePartSpent : kNotInsertable;
    kt::Vector<uint32_t> entries;
    for (uint32_t i = 0; i < match.dwUnusedCount; ++i)
        if ((match.ptUnusedComponents[i].dwFlags & mask) == 0) entries.push_back(i);
    return entries;
}

}  // namespace

// Needs a formatted address, which FinishUnused checks before the call.
StatusCode PlaceUnusedInLines(VRCInstance &instance, VRCMatch &match) {
    PlacementLines lines(instance.ptLayout, *match.ptFormatted);
    const uint32_t first = FirstFreeLine(instance, lines.Count());
    if (instance.dwEngineCountry == KT_ENGINE_COUNTRY_ESP) {
        const StatusCode status = PlaceIntoInputLines(instance, match, lines, InsertableEntries(instance, match));
        if (status != KT_OK) return status;
    }
    // Gathered again because the step for ESP may have marked some entries as taken.
    const kt::Vector<uint32_t> insertable = InsertableEntries(instance, match);
    if (insertable.empty() || first >= lines.Count()) return KT_OK;
    // Set as soon as there is an entry to try and a line to start from, before the outcome is
    // known.
    match.dwAddressAction = 2;
    return UnusedPlacer(instance, match, lines, first).Run(insertable);
}

StatusCode PremiseSuffixesToUnused(VRCInstance &instance, VRCMatch &match) {
    SetClientInfo(instance.tSearch.aiCloseSupp, &match.aqwInfo[kInfoGeneric], kInfoPremiseSuffixes,
                  kSuffixConfidenceCap, &match.dwConfidence);
    // Holds the count to the limit kVrcPremiseSuffixes, whatever the match reports.
    const uint32_t count = std::min(match.dwPremiseSuffixCount, kVrcPremiseSuffixes);
    for (uint32_t i = 0; i < count; ++i) {
        const PremSuffix &suffix = match.atPremiseSuffixes[i];
        UnusedComponent rec{};
        // The record is zeroed, so the single letter is already terminated.
        rec.sText[0] = static_cast<char>(suffix.byLetter);
        rec.dwComponent = suffix.wComponent;
        rec.dwFlags = kSuffixUnusedFlags;
        // A failure ends the loop; suffixes inserted before it stay in the list.
        const StatusCode status = InsertUnused(match, rec, "VRC: Adding unused premise suffix");
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

StatusCode AddSplitPOBoxes(VRCInstance &instance, VRCMatch &match) {
    const VrcSearchState &search = instance.tSearch;
    if (search.ptTokens == nullptr) return KT_OK;
    for (uint32_t i = 0; i < search.dwTokenCount; ++i) {
        const Token &token = search.ptTokens[i];
        // Both marks are needed; a token with just one of them is left out.
        if (token.dwPreProcessed == 0 || token.iPoBoxFlag == 0) continue;
        UnusedComponent rec{};
        KTStrCpyMax(rec.sText, token.sNormalised, sizeof rec.sText);
        // The token index serves as the component number, which is what InsertUnused orders by.
        rec.dwComponent = i;
        rec.dwFlags = kAddedUnusedFlags;
        const StatusCode status = InsertUnused(match, rec, "VRC: Adding unused component");
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Compacts in place and keeps the order. With flags taken, still, taken, the middle entry moves to
// index 0 and the count becomes 1; the block itself is not shrunk.
void RemoveTakenUnused(VRCMatch &match, uint32_t mask) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < match.dwUnusedCount; ++i)
        if ((match.ptUnusedComponents[i].dwFlags & mask) == 0) match.ptUnusedComponents[kept++] = match.ptUnusedComponents[i];
    match.dwUnusedCount = kept;
    // The pointer is cleared with the free, so a later InsertUnused starts a new array and does
    // not grow a freed one.
    if (kept == 0) {
        KTFreeFixed(match.ptUnusedComponents);
        match.ptUnusedComponents = nullptr;
    }
}

}  // namespace kt::vrc
