// FRX: the unused input of a match written into the lines of its
// AFNOR-formatted address. The engine marks each unused element with the
// AFNOR line it belongs to (its class) or with the input line it came
// from; classed elements go into their line, the others into empty lines
// at or just below the line they belong to, in passes of rising tolerance.
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "verify/client/country/vrc_country_frx_enhance.h"

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/client/results/vrc_format_steps.h"
#include "verify/client/vrc_instance.h"

namespace kt::vrc {

namespace {

constexpr uint32_t kFrxLinesClassed = 5;
// Value bits of the engine: the AFNOR line (index 0 to 4) an element
// belongs to, and the input line (1 to 6) it came from.
constexpr std::array<uint32_t, kFrxLinesClassed> kFrxClassBits{0x1000, 0x2000, 0x4000, 0x8000, 0x100};
constexpr std::array<uint32_t, 6> kFrxInputLineBits{0x400, 0x800, 0x10, 0x20, 0x40, 0x80};
constexpr uint32_t kFrxPlacedByClass = 0x200;   // value bit set here
constexpr uint32_t kFrxPremiseLineEntries = 3;  // the tokeniser's premise line numbers
constexpr uint32_t kFrxDefaultTarget = 1;
constexpr uint32_t kFrxCleanFrom = 2;           // targets from this line on are cleaned
constexpr char kFrxSubItemSeparator = '\x11';
constexpr uint64_t kFrxScratchIgnored = KT_FADDR_LINE_ABBREVIATED;
constexpr const char *kFrxRoomProbe = "~";

enum class FrxPass { kPlain = 0, kAbbreviated = 2, kForced = 4 };

struct FrxLine {
    size_t length = 0;                    // text length when the call began
    FormattedLine *line = nullptr;
    uint32_t index = 0;
    FormatLine *def = nullptr;            // width limit (nominal) and working width
    kt::Vector<UnusedComponent *> items;
    bool free = false;
    bool abbreviated = false;
};

struct FrxFit {
    bool fits = false;
    bool abbreviated = false;             // only with abbreviations
};

void FrxTake(UnusedComponent &unused) {
    unused.dwFlags &= ~kUnusedStill;
    unused.dwFlags |= kUnusedTaken;
}

bool FrxStill(const UnusedComponent &unused) { return (unused.dwFlags & kUnusedStill) != 0; }

bool FrxKeptChar(char c) {
    if (c == kFrxSubItemSeparator) return true;
    const unsigned char folded = gachAsciiCodePage[static_cast<unsigned char>(c)];
    return (gabyAsciiAttr[folded] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

// Letters, digits and sub-item separators stay; a run of anything else
// between two of them becomes one blank (none right after a sub-item
// separator); runs at either end go.
void FrxCleanText(char *text) {
    size_t out = 0;
    bool gap = false;
    for (size_t in = 0; text[in] != '\0'; ++in) {
        if (!FrxKeptChar(text[in])) {
            gap = true;
            continue;
        }
        if (gap && out != 0 && text[out - 1] != kFrxSubItemSeparator) text[out++] = ' ';
        gap = false;
        text[out++] = text[in];
    }
    text[out] = '\0';
}

class FrxEnhancer {
public:
    FrxEnhancer(VRCInstance &instance, VRCMatch &match, FormatSpec *layout)
        : instance_(instance), match_(match), layout_(layout) {
        const char *sep = KTFormat_GetDefaultSepString(layout);
        sep_ = sep != nullptr ? sep : " ";
    }

    StatusCode Run() {
        const uint32_t n = match_.dwUnusedCount;
        UnusedComponent *unused = match_.ptUnusedComponents;
        for (uint32_t i = 0; i < n; ++i)
            if (Target(unused[i]) >= kFrxCleanFrom) FrxCleanText(unused[i].sText);
        StatusCode status = BuildLines();
        if (status == KT_OK) status = PlaceByClass();
        bool abbreviate = true;  // no pass ran
        if (status == KT_OK && StillCount() != 0) status = RunPasses(&abbreviate);
        uint64_t written = 0;
        if (status == KT_OK) status = WriteAll(abbreviate, &written);
        if (status != KT_OK) return status;
        const uint32_t still = StillCount();
        if (still < n) match_.dwAddressAction = 2;
        if (still != 0) Fail(kInfoUnusedNotPlaced);
        if ((written & KT_FADDR_LINE_OVERFLOW) != 0) Fail(kInfoWarnUnprinted);
        return KT_OK;
    }

private:
    void Fail(uint64_t generic) {
        match_.aqwInfo[kInfoGeneric] |= generic;
        match_.aqwInfo[kInfoCountry] &= ~kFrxInfoAfnorCompliant;
    }

    // The AFNOR line (0 to 4) the component belongs to: its class, else
    // where the tokeniser's input line specification puts the premise
    // items of its input line (line 1 when nowhere).
    uint32_t Target(const UnusedComponent &unused) const {
        for (uint32_t p = 0; p < kFrxLinesClassed; ++p)
            if ((unused.dwValue & kFrxClassBits[p]) != 0) return p;
        uint32_t input = 0;
        for (uint32_t b = 0; b < kFrxInputLineBits.size() && input == 0; ++b)
            if ((unused.dwValue & kFrxInputLineBits[b]) != 0) input = b + 1;
        const uint32_t *table = instance_.pdwFrenchPremiseLines;
        for (uint32_t k = 0; table != nullptr && k < kFrxPremiseLineEntries; ++k)
            if (table[k] == input) return k;
        return kFrxDefaultTarget;
    }

    uint32_t StillCount() const {
        uint32_t count = 0;
        for (uint32_t i = 0; i < match_.dwUnusedCount; ++i) count += FrxStill(match_.ptUnusedComponents[i]) ? 1 : 0;
        return count;
    }

    StatusCode BuildLines() {
        FormattedAddress *address = match_.ptFormatted;
        uint32_t m = KTFormat_GetLineCount(layout_);
        if (address == nullptr) m = 0;
        else if (address->dwLineCount < m) m = address->dwLineCount;
        const StatusCode allocated = kt::NoMemoryStatus([&] {
            lines_.resize(m);
        });
        if (allocated != KT_OK) return allocated;
        for (uint32_t i = 0; i < m; ++i) {
            FrxLine &l = lines_[i];
            l.line = &address->ptLines[i];
            l.length = l.line->psText != nullptr ? std::strlen(l.line->psText) : 0;
            l.index = i;
            l.def = &layout_->ptLines[i];
        }
        return KT_OK;
    }

    static StatusCode Append(FrxLine &line, UnusedComponent *unused) {
        const StatusCode allocated = kt::NoMemoryStatus([&] {
            line.items.push_back(unused);
        });
        if (allocated != KT_OK) return allocated;
        return KT_OK;
    }

    // The line's length with its items and separators (step one of the fit).
    size_t ItemsLength(const FrxLine &line) const {
        size_t len = line.length;
        for (const UnusedComponent *item : line.items) {
            if (len != 0) len += sep_.size();
            len += std::strlen(item->sText);
        }
        return len;
    }

    // Puts insert in front of text, the result kept within w characters;
    // a cut marks *flags with 0x1000.
    static void PutInFront(kt::String &text, std::string_view insert, size_t w, uint64_t *flags) {
        if (insert.size() > w) {
            text.assign(insert.substr(0, w));
            *flags |= KT_FADDR_LINE_OVERFLOW;
            return;
        }
        if (insert.size() + text.size() > w) {
            text.resize(w - insert.size());
            *flags |= KT_FADDR_LINE_OVERFLOW;
        }
        text.insert(0, insert);
    }

    // text with the items put in front in turn (the last one first), each
    // after a separator when the text is not empty.
    kt::String Compose(kt::String text, const kt::Vector<UnusedComponent *> &items, size_t w,
                        uint64_t *flags) const {
        for (const UnusedComponent *item : items) {
            if (!text.empty()) PutInFront(text, sep_, w, flags);
            PutInFront(text, item->sText, w, flags);
        }
        return text;
    }

    // Whether text (unused: a component) fits the line after its items.
    // Past the width limit, with abbreviations, a component fits when a
    // scratch copy of the line with it written in can be shortened by the
    // special abbreviations without being cut.
    FrxFit Fits(FrxLine &line, const char *text, UnusedComponent *unused, bool abbreviations) const {
        size_t len = ItemsLength(line);
        if (len != 0) len += sep_.size();
        len += std::strlen(text);
        const size_t limit = line.def->dwNominalWidth;
        if (len <= limit || !abbreviations || unused == nullptr) return {len <= limit, false};
        FrxFit answer;
        kt::NoMemoryStatus([&] {
            kt::Vector<UnusedComponent *> items(line.items);
            items.push_back(unused);
            uint64_t flags = 0;
            const kt::String composed =
                Compose(kt::String(line.line->psText != nullptr ? line.line->psText : ""), items, len, &flags);
            FormattedLine scratch{nullptr, flags};
            if (SetFormattedLineText(scratch, composed) != KT_OK) {
                _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Creating dummy enhanced address line", 1);
                return;
            }
            FormatLine def = *line.def;
            def.dwWidth = static_cast<uint32_t>(len);
            const StatusCode status = ApplySpecialAbbreviations(layout_, &scratch, &def, line.index);
            if (status != KT_OK) {
                _ErrorSignal(status, "VRC: Formatting unused element into address line", 0);
            } else if ((scratch.qwFlags & ~kFrxScratchIgnored) == 0) {
                answer = {true, true};
            }
            KTFreeFixed(scratch.psText);
        }, "VRC: Creating dummy enhanced address line");
        return answer;
    }

    StatusCode PlaceByClass() {
        for (uint32_t p = 0; p < kFrxLinesClassed && p < lines_.size(); ++p) {
            FrxLine &line = lines_[p];
            for (uint32_t i = 0; i < match_.dwUnusedCount; ++i) {
                UnusedComponent &unused = match_.ptUnusedComponents[i];
                if ((unused.dwFlags & kUnusedTaken) != 0 || (unused.dwValue & kFrxClassBits[p]) == 0) continue;
                const FrxFit fit = Fits(line, unused.sText, &unused, true);
                if (!fit.fits) continue;
                const StatusCode status = Append(line, &unused);
                if (status != KT_OK) return status;
                line.abbreviated = fit.abbreviated;
                unused.dwValue |= kFrxPlacedByClass;
                FrxTake(unused);
            }
        }
        return KT_OK;
    }

    StatusCode RunPasses(bool *abbreviate) {
        kt::Vector<FrxLine *> freeLines;
        const StatusCode allocated = kt::NoMemoryStatus([&] {
            for (FrxLine &line : lines_) {
                line.free = line.length == 0;
                if (line.free) freeLines.push_back(&line);
            }
        });
        if (allocated != KT_OK) return allocated;
        kt::Vector<FrxPass> passes{FrxPass::kPlain};
        // The layout's own switch decides: the layout is shared by every
        // search, so it is read, never switched on here.
        if (layout_->bSpecialAbbrevs != 0) passes.push_back(FrxPass::kAbbreviated);
        passes.push_back(FrxPass::kForced);
        for (FrxPass pass : passes) {
            for (FrxLine *line : freeLines) {
                std::erase_if(line->items,
                              [](const UnusedComponent *u) { return (u->dwValue & kFrxPlacedByClass) == 0; });
            }
            *abbreviate = pass == FrxPass::kAbbreviated;
            bool all = false;
            const StatusCode status = Assign(freeLines, pass, &all);
            if (status != KT_OK || all) return status;
        }
        return KT_OK;
    }

    // Orders the components still to be placed by target line (stable),
    // moving whole records among their own positions.
    void SortStill() {
        kt::Vector<uint32_t> at;
        for (uint32_t i = 0; i < match_.dwUnusedCount; ++i)
            if (FrxStill(match_.ptUnusedComponents[i])) at.push_back(i);
        UnusedComponent *u = match_.ptUnusedComponents;
        for (bool exchanged = true; exchanged;) {
            exchanged = false;
            for (size_t j = 1; j < at.size(); ++j) {
                if (Target(u[at[j - 1]]) <= Target(u[at[j]])) continue;
                std::swap(u[at[j - 1]], u[at[j]]);
                exchanged = true;
            }
        }
    }

    // One pass: the components still to be placed, in target order, go into
    // the free lines from the top; a line is passed by when it is above the
    // target or more than one below, full, or (not forced) too short.
    StatusCode Assign(const kt::Vector<FrxLine *> &freeLines, FrxPass pass, bool *all) {
        kt::Vector<UnusedComponent *> still;
        const StatusCode allocated = kt::NoMemoryStatus([&] {
            if (StillCount() > 1) SortStill();
            for (uint32_t i = 0; i < match_.dwUnusedCount; ++i)
                if (FrxStill(match_.ptUnusedComponents[i])) still.push_back(&match_.ptUnusedComponents[i]);
        });
        if (allocated != KT_OK) return allocated;
        bool line2Free = false;
        for (const FrxLine *line : freeLines) line2Free |= line->index == 2;
        const bool forced = pass == FrxPass::kForced;
        const bool abbreviations = pass == FrxPass::kAbbreviated;
        size_t q = 0;
        for (size_t c = 0; q < still.size() && c < freeLines.size();) {
            FrxLine &line = *freeLines[c];
            UnusedComponent *unused = still[q];
            uint32_t g = Target(*unused);
            if (g == 2 && !line2Free) g = 1;
            if (line.index < g || line.index > g + 1 || !Fits(line, kFrxRoomProbe, nullptr, false).fits ||
                (!forced && !Fits(line, unused->sText, unused, abbreviations).fits)) {
                ++c;
                continue;
            }
            const StatusCode status = Append(line, unused);
            if (status != KT_OK) return status;
            ++q;
            if (forced && ItemsLength(line) >= line.def->dwNominalWidth) ++c;
        }
        *all = q == still.size();
        return KT_OK;
    }

    // Writes the line's items into its text (working width grown for the
    // special abbreviations when they are to shorten it) and takes them.
    // The text is made in a block of its own that replaces the line's only
    // when everything succeeded: a failure leaves the line as it was.
    StatusCode WriteLine(FrxLine &line, bool abbreviations) {
        FormatLine &def = *line.def;
        const uint32_t keptWidth = def.dwWidth;
        size_t w = def.dwWidth;
        const size_t total = ItemsLength(line);
        if (abbreviations && total > w) w = total;
        FormattedLine made{nullptr, line.line->qwFlags};
        auto fail = [&](StatusCode status, const char *text, int level) {
            KTFreeFixed(made.psText);
            def.dwWidth = keptWidth;
            return _ErrorSignal(status, text, level);
        };
        const StatusCode composed = kt::NoMemoryStatus([&] {
            const kt::String text = Compose(kt::String(line.line->psText != nullptr ? line.line->psText : ""),
                                             line.items, w, &made.qwFlags);
            return SetFormattedLineText(made, text) != KT_OK ? KT_ERR_NO_MEMORY : KT_OK;
        });
        if (composed != KT_OK) return fail(KT_ERR_NO_MEMORY, "VRC: Reallocating address line length", 1);
        def.dwWidth = static_cast<uint32_t>(w);
        if (abbreviations) {
            const StatusCode status = ApplySpecialAbbreviations(layout_, &made, &def, line.index);
            if (status != KT_OK) return fail(status, "VRC: Applying special abbreviations", 0);
        }
        // The line leaves within its width limit.
        const size_t limit = def.dwNominalWidth;
        if (std::strlen(made.psText) > limit) {
            made.psText[limit] = '\0';
            made.qwFlags |= KT_FADDR_LINE_OVERFLOW;
        }
        def.dwWidth = keptWidth;
        KTFreeFixed(line.line->psText);
        *line.line = made;
        for (UnusedComponent *item : line.items) FrxTake(*item);
        return KT_OK;
    }

    StatusCode WriteAll(bool abbreviate, uint64_t *written) {
        for (FrxLine &line : lines_) {
            if (line.items.empty()) continue;
            const StatusCode status = WriteLine(line, abbreviate || line.abbreviated);
            if (status != KT_OK) return status;
            *written |= line.line->qwFlags;
        }
        return KT_OK;
    }

    VRCInstance &instance_;
    VRCMatch &match_;
    FormatSpec *layout_;
    kt::String sep_;
    kt::Vector<FrxLine> lines_;
};

}  // namespace

StatusCode FRX_EnhanceAddress(VRCInstance *ptInstance, VRCMatch *ptMatch, FormatSpec *ptAfnorLayout) {
    if (ptInstance == nullptr || ptMatch == nullptr || ptAfnorLayout == nullptr || ptMatch->dwUnusedCount == 0 ||
        ptMatch->ptUnusedComponents == nullptr)
        return KT_OK;
    return kt::NoMemoryStatus([&]() -> StatusCode {
        FrxEnhancer enhancer(*ptInstance, *ptMatch, ptAfnorLayout);
        const StatusCode status = enhancer.Run();
        if (status != KT_OK) return _ErrorSignal(status, "Enhancing FRX specific address", 1);
        return KT_OK;
    }, "Enhancing FRX specific address");
}

}  // namespace kt::vrc
