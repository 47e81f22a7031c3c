// ProcessOutputAddress: whether a formatted match left the input as it was
// (an unchanged complete match) and whether its printed lines differ from
// the input text.
#include <cstring>
#include <string>
#include <string_view>

#include "kernel/memory/kt_allocator.h"
#include "kt_engine_countries.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/client/results/vrc_format_output.h"
#include "verify/client/results/vrc_format_steps.h"

namespace kt::vrc {

namespace {

// Judges a formatted match against the input and records the result in its info bits. Outside
// update cleaning, a complete match is first marked unchanged from its type, confidence, postcode
// action and info bits, without looking at any text. If there is a formatted address, its lines
// are then joined with commas and compared with the input; a difference sets the changed bit.
// French texts are normalised first and follow their own comparison rules. This mask leaves out
// bits 4 to 11 and those above 31.
constexpr uint64_t kUnchangedMask = 0xFFFFF00Full;
// Leaves out bit 26 as well, so that bit does not stop a Singapore match from counting as
// unchanged.
constexpr uint64_t kUnchangedMaskSgp = 0xFBFFF00Full;
// Leaves out bits 22 and 23 in addition to those the general mask leaves out.
constexpr uint64_t kUnchangedMaskFrx = 0xFF3FF00Full;
constexpr uint64_t kJoinSlack = 500;
constexpr uint64_t kFrxEndLineFlags = KT_FMT_LINE_HAS_OVERLAY;  // a line of exactly these flags ends the join
constexpr uint32_t kComparePostcodeAdded = 2;
constexpr uint32_t kComparePostcodeChanged = 3;

bool CompareIsSpace(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_SPACE) != 0; }
bool CompareIsAlnum(char c) {
    const unsigned char folded = gachAsciiCodePage[static_cast<unsigned char>(c)];
    return (gabyAsciiAttr[folded] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

// A growing block of the kernel's allocator holding the joined lines.
class JoinBuffer {
public:
    ~JoinBuffer() { KTFreeFixed(block_); }
    StatusCode Append(std::string_view text) {
        // The extra byte is for the NUL, which used_ does not count.
        if (used_ + text.size() + 1 > size_) {
            // The slack saves a reallocation for each short line: the first empty append allocates
            // 501 bytes, and later text fits until those are used up.
            const uint64_t size = used_ + text.size() + 1 + kJoinSlack;
            void *grown = _ReAllocFixed(block_, 0, size);
            if (grown == nullptr) {
                return _ErrorSignal(KT_ERR_NO_MEMORY,
                                    block_ == nullptr ? "VRC: Allocating output storage for comparison against input"
                                                      : "Re-allocating output storage for comparison against input",
                                    1);
            }
            // Assigned only after success, so on failure the destructor still frees the old block.
            block_ = static_cast<char *>(grown);
            size_ = size;
        }
        // An empty view may carry a null pointer, which must not reach memcpy.
        if (!text.empty()) std::memcpy(block_ + used_, text.data(), text.size());
        used_ += text.size();
        block_[used_] = '\0';
        return KT_OK;
    }
    // The view is valid only until the next Append, which may move the block.
    std::string_view View() const { return block_ != nullptr ? std::string_view(block_, used_) : std::string_view(); }

private:
    char *block_ = nullptr;
    uint64_t size_ = 0;
    uint64_t used_ = 0;
};

StatusCode CompareJoinLines(const FormattedAddress &address, bool frx, JoinBuffer &joined) {
    // The empty append creates the block, so an address without lines still gives a terminated
    // empty text.
    StatusCode status = joined.Append({});
    for (uint32_t i = 0; i < address.dwLineCount && status == KT_OK; ++i) {
        const FormattedLine &line = address.ptLines[i];
        // Tested before the comma is added, so the join ends without a trailing separator for this
        // line.
        if (frx && line.qwFlags == kFrxEndLineFlags) break;
        // Empty lines keep their comma: "A", "" and "B" join to "A,,B".
        if (i != 0) status = joined.Append(",");
        if (status == KT_OK && line.psText != nullptr) status = joined.Append(line.psText);
    }
    return status;
}

std::string_view CompareTrim(std::string_view text) {
    while (!text.empty() && CompareIsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && CompareIsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The French form of a text for the comparison: accents removed, white
// space runs collapsed and (input only) the double quotes enclosing
// comma-separated fields dropped; trimmed.
kt::String FrenchForm(std::string_view text, bool dropFieldQuotes) {
    kt::String plain(text.size() * 2 + 1, '\0');
    const size_t written = KTRemoveDiacriticsEx(KT_DIACRITICS_KEEP_CASE, 0, plain.data(), plain.size(), text.data(),
                                                text.size());
    plain.resize(written);
    kt::String collapsed(plain.size() + 1, '\0');
    // StripDuplicateSpaces returns the end of what it wrote, so the difference is the new length.
    collapsed.resize(static_cast<size_t>(StripDuplicateSpaces(plain.c_str(), collapsed.data()) - collapsed.data()));
    if (dropFieldQuotes) {
        kt::String kept;
        bool open = false;
        for (size_t i = 0; i < collapsed.size(); ++i) {
            const char c = collapsed[i];
            // A quote opens a field only at the start or after a comma, and closes it only at the
            // end or before one. The comparison skips quotes anyway, but removing them here puts a
            // space inside a field next to its comma, as in A," B", where it is ignored too.
            if (c == '"' && !open && (i == 0 || collapsed[i - 1] == ',')) {
                open = true;
                continue;
            }
            if (c == '"' && open && (i + 1 == collapsed.size() || collapsed[i + 1] == ',')) {
                open = false;
                continue;
            }
            kept.push_back(c);
        }
        collapsed = std::move(kept);
    }
    // The French comparison counts spaces that do not touch a comma, so those at the ends must be
    // trimmed here.
    return kt::String(CompareTrim(collapsed));
}

// Whether the character at i is left out of the comparison.
bool CompareIgnored(std::string_view text, size_t i, bool frx) {
    const char c = text[i];
    if (c == '"') return true;
    if (!frx) return CompareIsSpace(c);
    if (c == ',' || CompareIsAlnum(c)) return false;
    if (!CompareIsSpace(c)) return true;
    return (i > 0 && text[i - 1] == ',') || (i + 1 < text.size() && text[i + 1] == ',');
}

// Whether the two texts differ, leaving out what the comparison ignores:
// a text that ends first counts as equal (FRX: only when both end).
bool TextsDiffer(std::string_view input, std::string_view output, bool frx) {
    size_t a = 0;
    size_t b = 0;
    for (;;) {
        while (a < input.size() && CompareIgnored(input, a, frx)) ++a;
        while (b < output.size() && CompareIgnored(output, b, frx)) ++b;
        const bool inputEnded = a >= input.size();
        const bool outputEnded = b >= output.size();
        // "A,B" against "A,B,C" is thus no difference outside FRX, and an empty input never
        // differs there; for FRX both cases differ.
        if (frx ? (inputEnded && outputEnded) : (inputEnded || outputEnded)) return false;
        if (inputEnded || outputEnded) return true;
        const unsigned char x = static_cast<unsigned char>(input[a]);
        const unsigned char y = static_cast<unsigned char>(output[b]);
        // FRX ignores case; elsewhere the bytes must be identical.
        if (frx ? gachAnsiUpperCase[x] != gachAnsiUpperCase[y] : x != y) return true;
        ++a;
        ++b;
    }
}

}  // namespace

StatusCode ProcessOutputAddress(const char *psInput, VRCInstance *ptInstance, VRCMatch *ptMatch) {
    const VRCInstance &instance = *ptInstance;
    VRCMatch &match = *ptMatch;
    const uint32_t country = instance.dwEngineCountry;
    const bool frx = country == KT_ENGINE_COUNTRY_FRX;
    uint64_t &generic = match.aqwInfo[kInfoGeneric];
    if (instance.tSettings.dwCleaningAction != KT_VRC_CLEAN_UPDATE) {
        const bool singapore = country == KT_ENGINE_COUNTRY_SGP || country == KT_ENGINE_COUNTRY_SGF;
        const uint64_t mask = frx ? kUnchangedMaskFrx : singapore ? kUnchangedMaskSgp : kUnchangedMask;
        const bool complete = match.dwTypeLetter == 'R' || match.dwTypeLetter == 'Q';
        // Confidence must be 9, the postcode neither added nor changed, and each info bit under
        // the mask clear.
        if (complete && match.dwConfidence == 9 && match.dwPostcodeAction != kComparePostcodeAdded &&
            match.dwPostcodeAction != kComparePostcodeChanged && (generic & mask) == 0)
            generic |= kInfoUnchangedComplete;
    }
    // Without a formatted address there is nothing to compare, and the verdict above stands alone.
    if (match.ptFormatted == nullptr) return KT_OK;
    JoinBuffer joined;
    const StatusCode status = CompareJoinLines(*match.ptFormatted, frx, joined);
    if (status != KT_OK) return status;
    const std::string_view input = psInput != nullptr ? psInput : "";
    // The French forms are temporaries that live until this whole expression ends, long enough for
    // the views passed on. Field quotes are dropped from the input only.
    const bool changed = frx ? TextsDiffer(FrenchForm(input, true), FrenchForm(joined.View(), false), true)
                             : TextsDiffer(input, joined.View(), false);
    if (!changed) return KT_OK;
    generic |= kInfoAddressChanged;
    // When the texts differ, a French changed bit is exchanged for the changed-output bit, so the
    // two do not stand together after this step.
    if (frx && (match.aqwInfo[kInfoCountry] & kFrxInfoChanged) != 0) {
        match.aqwInfo[kInfoCountry] &= ~kFrxInfoChanged;
        match.aqwInfo[kInfoCountry] |= kFrxInfoChangedOutput;
    }
    return KT_OK;
}

}  // namespace kt::vrc
