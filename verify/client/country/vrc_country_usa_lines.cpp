// USA certified search: the firm, urbanization, primary, secondary and
// last line and the ZIP text built from the tokens, in the order the
// postal rules read an address, and the USA block of the 2803 body.
//
// Token positions of the input specification are "the token before" a
// line (0xffffffff before token 0, 255 when not found) and are compared
// as signed numbers so that neither wraps.
#include "verify/client/country/vrc_country_usa_lines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "kt_lld.h"
#include "kt_tokeniser.h"
#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/client/vrc_codes.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/support/vrh_text_chars.h"

namespace kt::vrc {
namespace {

constexpr int64_t kUsaUnknownPosition = 255;

// Object bits of the token patterns.
constexpr uint64_t kUsaBitPremise = uint64_t{1} << KT_OBJ_PREMISE;
constexpr uint64_t kUsaBitOrganisation = uint64_t{1} << KT_OBJ_ORGANISATION;
constexpr uint64_t kUsaBitStreet = uint64_t{1} << KT_OBJ_STREET;
constexpr uint64_t kUsaBitPostcode = uint64_t{1} << KT_OBJ_POSTCODE;
constexpr uint64_t kUsaBitPOBox = uint64_t{1} << KT_OBJ_POBOX;
constexpr uint64_t kUsaBitPlace = uint64_t{1} << KT_OBJ_PLACE;

// The seven input-specification values of the search, by position.
enum UsaSpecValue : uint32_t {
    kUsaSpecFirmLine = 0,
    kUsaSpecUrbanizationLine = 1,
    kUsaSpecAddressLine = 2,
    kUsaSpecLastLine = 3,
    kUsaSpecAddressFirst = 4,
    kUsaSpecAddressLast = 5,
    kUsaSpecLastLineFirst = 6,
};

// A text of at most Max characters, always terminated; what does not fit
// is cut.
template <size_t Max>
class UsaText {
public:
    std::string_view View() const { return {text_.data(), size_}; }
    bool Empty() const { return size_ == 0; }
    void Clear() { size_ = 0, text_[0] = '\0'; }

    // Adds piece after separator (no separator when this text is empty).
    void Append(std::string_view piece, std::string_view separator = " ") {
        if (piece.empty()) return;
        if (size_ != 0) Put(separator);
        Put(piece);
    }

    // Puts piece and a blank in front of this text.
    void Prepend(std::string_view piece) {
        if (piece.empty()) return;
        UsaText scratch;
        scratch.Append(piece);
        scratch.Append(View());
        *this = scratch;
    }

    void Assign(std::string_view piece) {
        Clear();
        Put(piece);
    }

private:
    void Put(std::string_view piece) {
        const size_t n = std::min(piece.size(), Max - size_);
        std::memcpy(text_.data() + size_, piece.data(), n);
        size_ += n;
        text_[size_] = '\0';
    }

    std::array<char, Max + 1> text_{};
    size_t size_ = 0;
};

using UsaLine = UsaText<kUsaLineMax>;
using UsaParseText = UsaText<KT_TOK_TEXT_SIZE - 1>;

// Every word (run of letters and digits) is a number with at most two
// letters or a single letter: a unit designator such as "12B" or "C".
bool UsaAllUnitDesignators(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        if (!vrh::VrhIsLetterOrDigit(text[i])) {
            ++i;
            continue;
        }
        uint32_t letters = 0, digits = 0;
        for (; i < text.size() && vrh::VrhIsLetterOrDigit(text[i]); ++i)
            ++(vrh::VrhIsDigit(text[i]) ? digits : letters);
        if (digits != 0 ? letters > 2 : letters > 1) return false;
    }
    return true;
}

// The parts counted by a skipped-part record: first to last, both
// included; signed so that a record without parts counts 0 or less and
// never wraps.
int64_t UsaSkippedParts(uint32_t first, uint32_t last) { return int64_t{last} - int64_t{first} + 1; }

class UsaLineBuilder {
public:
    UsaLineBuilder(VRCInstance &instance, const VrcSearchState &search)
        : instance_(instance),
          tokens_(search.ptTokens),
          runs_(search.ptRuns),
          count_(static_cast<int64_t>(std::min(search.ptTokens != nullptr ? search.dwTokenCount : 0u,
                                               KT_TOK_MAX_TOKENS))),
          compat_(instance.tSettings.bCompatibilityFormatting != 0) {
        for (uint32_t n = 0; n < kVrcUsaInputSpecValues; ++n) spec_[n] = SignedPosition(search.adwUsaInputSpec[n]);
    }

    StatusCode Build() {
        const StatusCode status = TakeParseResults();
        if (status != KT_OK) return status;
        TakeFirmAndUrbanization();
        TakePOBoxes();
        TakeZip();
        BuildLastLine();
        BuildAddressLine();
        PlaceRemainingTokens();
        JoinUnitDesignator();
        return KT_OK;
    }

    // The seven texts of the block after the StandardizedOutputFile text.
    std::array<std::string_view, kSearchUsaLines> Lines(std::string_view outputFile) const {
        return {outputFile, firm_.View(), urbanization_.View(), primary_.View(), secondary_.View(),
                last_.View(), zip_.View()};
    }

    // The updated last-line flag and first token, as the instance keeps them.
    void StoreSpec(VrcSearchState &search) const {
        search.adwUsaInputSpec[kUsaSpecLastLine] = static_cast<uint32_t>(spec_[kUsaSpecLastLine]);
        search.adwUsaInputSpec[kUsaSpecLastLineFirst] = static_cast<uint32_t>(spec_[kUsaSpecLastLineFirst]);
    }

private:
    static int64_t SignedPosition(uint32_t value) {
        return value == 0xffffffffu ? -1 : static_cast<int64_t>(value);
    }

    const Token &At(int64_t i) const { return tokens_[i]; }
    bool Exists(int64_t i) const { return i >= 0 && i < count_; }
    // Live (not set aside) and not yet taken by an earlier step.
    bool Free(int64_t i) const { return Exists(i) && tokens_[i].iConsumed == 0 && !taken_[i]; }
    bool FreeWithBatch(int64_t i) const { return Free(i) && At(i).qwEngineMask != 0; }
    void Take(int64_t i) { taken_[i] = true; }
    std::string_view Text(int64_t i) const {
        const char *text = At(i).sNormalised;
        return {text, strnlen(text, KT_TOK_TEXT_SIZE)};
    }
    const SkippedRun *Run(int64_t i) const {
        return runs_ != nullptr && i >= 0 && i < static_cast<int64_t>(KT_TOK_RUN_COUNT) ? &runs_[i] : nullptr;
    }

    // Step 1: the tokens of the two parse-result lists.
    StatusCode TakeParseResults() {
        TokParseResultsRequest request{};
        request.tHeader.qwSize = sizeof request;
        request.tHeader.dwVersion = kTokVersion;
        request.tHeader.dwFunction = KT_TOK_PARSE_RESULTS;
        request.tHeader.pvInstance = instance_.ptTokeniser;
        KTTOKAccess(&request.tHeader);
        if (request.tHeader.iStatus < 0) return static_cast<StatusCode>(request.tHeader.iStatus);
        postcode_ = request.dwPostcodeToken < count_ ? static_cast<int64_t>(request.dwPostcodeToken) : -1;
        TakeList(request.pdwSplitBeforeTokens, request.dwSplitBeforeCount, parse_[0], parsePattern_[0]);
        TakeList(request.pdwSplitAfterTokens, request.dwSplitAfterCount, parse_[1], parsePattern_[1]);
        return KT_OK;
    }

    void TakeList(const uint32_t *indexes, uint32_t listCount, UsaParseText &text, uint64_t &pattern) {
        if (indexes == nullptr) return;
        for (uint32_t n = 0; n < std::min(listCount, KT_TOK_MAX_TOKENS); ++n) {
            const int64_t i = indexes[n];
            if (!Free(i)) continue;
            text.Append(Text(i));
            pattern |= At(i).qwFixedMask;
            Take(i);
        }
    }

    // Step 2.
    void TakeFirmAndUrbanization() {
        if (spec_[kUsaSpecFirmLine] == 0 && spec_[kUsaSpecUrbanizationLine] == 0) return;
        for (int64_t i = 0; i < count_; ++i) {
            if (!Free(i)) continue;
            const Token &token = At(i);
            if (token.qwFixedMask == kUsaBitOrganisation) {
                firm_.Append(Text(i), ",");
                Take(i);
            } else if (token.qwFixedMask == kUsaBitPlace && token.dwFixedCount == 1 &&
                       token.atFixedElements[0].wObjectCode == KT_OBJ_PLACE &&
                       token.atFixedElements[0].wLevel == 3 && token.atFixedElements[0].wTag == 0) {
                urbanization_.Append(Text(i));
                Take(i);
            }
        }
    }

    // Step 3.
    void TakePOBoxes() {
        for (int64_t i = 0; i < count_; ++i) {
            if (!Free(i) || (At(i).qwEngineMask | At(i).qwFixedMask) != kUsaBitPOBox) continue;
            poBox_.Append(Text(i));
            Take(i);
        }
    }

    // Step 4.
    void TakeZip() {
        if (postcode_ < 0) return;
        const Token &token = At(postcode_);
        if (token.qwEngineMask != kUsaBitPostcode && token.qwFixedMask != kUsaBitPostcode) return;
        zip_.Assign(Text(postcode_));
        taken_[postcode_] = true;
        if (spec_[kUsaSpecLastLineFirst] >= postcode_) spec_[kUsaSpecLastLineFirst] = postcode_ - 1;
    }

    // Step 5.
    void BuildLastLine() {
        const bool postcodeOnly = postcode_ >= 0 && At(postcode_).qwEngineMask == kUsaBitPostcode;
        if (spec_[kUsaSpecLastLine] == 0 && !postcodeOnly) return;
        spec_[kUsaSpecLastLine] = 1;
        if (lastLineGiven_) {
            for (int64_t i = std::max<int64_t>(spec_[kUsaSpecLastLineFirst] + 1, 0); i < count_; ++i) {
                if (i == postcode_) {
                    for (int n = 0; n < 2; ++n)
                        if ((parsePattern_[n] & kUsaBitPlace) != 0 || parsePattern_[n] == 0)
                            last_.Append(parse_[n].View());
                    continue;
                }
                if (!Free(i) || (At(i).qwEngineMask == 0 && (At(i).qwFixedMask & kUsaBitPlace) == 0)) continue;
                last_.Append(Text(i));
                Take(i);
            }
            return;
        }
        FindLastLineFromTheEnd();
    }

    // The last line from the end: as many tokens as the count allows, the
    // skipped parts between them counting as parts of it.
    void FindLastLineFromTheEnd() {
        int64_t remaining = postcode_ >= 0 ? 2 : 3;
        const SkippedRun *end = Run(count_);
        if (end != nullptr && (end->dwFlags & KT_TOK_RUN_BEFORE) != 0) {
            remaining += UsaSkippedParts(end->dwFirstBefore, end->dwLastBefore);
            spec_[kUsaSpecLastLineFirst] = count_ - 1;
        }
        const int64_t lowest = spec_[kUsaSpecAddressLine] != 0 ? std::max<int64_t>(spec_[kUsaSpecAddressLast], 1) : 1;
        for (int64_t i = count_ - 1; i >= lowest && remaining > 0; --i) {
            const SkippedRun *run = Run(i);
            if (run != nullptr && (run->dwFlags & KT_TOK_RUN_AFTER) != 0) {
                if (end != nullptr) remaining += UsaSkippedParts(end->dwFirstAfter, end->dwLastAfter);
                spec_[kUsaSpecLastLineFirst] = i;
            }
            if (FreeWithBatch(i)) {
                last_.Prepend(Text(i));
                Take(i);
                --remaining;
                spec_[kUsaSpecLastLineFirst] = i - 1;
                spec_[kUsaSpecLastLine] = 1;
            }
            if (run != nullptr && (run->dwFlags & KT_TOK_RUN_BEFORE) != 0) {
                remaining += UsaSkippedParts(run->dwFirstBefore, run->dwLastBefore);
                spec_[kUsaSpecLastLineFirst] = i - 1;
            }
        }
    }

    // Moves the line buffer into the lines.
    void Flush() {
        if (buffer_.Empty()) return;
        if (primary_.Empty()) {
            primary_.Append(buffer_.View());
        } else {
            if (!secondary_.Empty()) {
                primary_.Append(secondary_.View());
                secondary_.Clear();
            }
            secondary_.Assign(buffer_.View());
        }
        buffer_.Clear();
    }

    // Adds token i through the line buffer, flushing it at a change of
    // input line.
    void Buffer(int64_t i, int64_t &line) {
        const int64_t tokenLine = At(i).dwInputLine;
        if (line >= 0 && tokenLine != line) Flush();
        line = tokenLine;
        buffer_.Append(Text(i));
    }

    // Adds token i to the primary line when on the input line of the first
    // token so placed, else to the secondary line.
    void PrimaryOrSecondary(int64_t i, int64_t &line) {
        if (line < 0) line = At(i).dwInputLine;
        (At(i).dwInputLine == line ? primary_ : secondary_).Append(Text(i));
    }

    // Step 6.
    void BuildAddressLine() {
        const int64_t first = spec_[kUsaSpecAddressFirst] + 1;
        if (spec_[kUsaSpecAddressLine] == 0 || !Exists(first)) return;
        const int64_t last = std::min(spec_[kUsaSpecAddressLast] - 1, count_ - 1);
        int64_t line = -1;
        for (int64_t i = first; i <= last; ++i) {
            if (!Free(i)) continue;
            const Token &token = At(i);
            if (token.qwEngineMask == 0 && (token.qwFixedMask & (kUsaBitPremise | kUsaBitStreet | kUsaBitPOBox)) == 0)
                continue;
            if (compat_) {
                Buffer(i, line);
                Take(i);
            } else {
                PrimaryOrSecondary(i, line);
            }
        }
        if (compat_) Flush();
    }

    // Step 7.
    void PlaceRemainingTokens() {
        if (spec_[kUsaSpecLastLine] == 0 && zip_.Empty()) return;
        int64_t current = 0;
        const int64_t beforeAddress = std::min(spec_[kUsaSpecAddressFirst], spec_[kUsaSpecLastLineFirst]);
        if (spec_[kUsaSpecAddressLine] != 0 && (spec_[kUsaSpecFirmLine] == 0 || spec_[kUsaSpecUrbanizationLine] == 0))
            current = CompleteFirmAndUrbanization(beforeAddress);
        if (spec_[kUsaSpecAddressLine] != 0) {
            if (compat_)
                PutInFront(std::min(beforeAddress, count_ - 1), current);
            else
                PutBeforePrimary(current, beforeAddress);
            current = spec_[kUsaSpecAddressLast];
        }
        int64_t line = -1;
        for (int64_t i = std::max<int64_t>(current, 0); i <= spec_[kUsaSpecLastLineFirst] && i < count_; ++i) {
            if (!FreeWithBatch(i)) continue;
            if (compat_)
                Buffer(i, line);
            else
                PrimaryOrSecondary(i, line);
            Take(i);
        }
        if (compat_) Flush();
    }

    // The tokens before the address line: those of the first input line
    // met complete the firm line, those of the next the urbanization line,
    // each only when that line is not specified. Gives the first token not
    // placed.
    int64_t CompleteFirmAndUrbanization(int64_t end) {
        UsaLine *targets[2];
        int targetCount = 0;
        if (spec_[kUsaSpecFirmLine] == 0) targets[targetCount++] = &firm_;
        if (spec_[kUsaSpecUrbanizationLine] == 0) targets[targetCount++] = &urbanization_;
        int target = -1;
        int64_t line = -1;
        int64_t i = 0;
        for (; i <= end && i < count_; ++i) {
            if (!FreeWithBatch(i)) continue;
            if (At(i).dwInputLine != line) {
                line = At(i).dwInputLine;
                if (++target >= targetCount) break;
            }
            if (targets[target] == &firm_)
                firm_.Append(Text(i), ",");
            else
                urbanization_.Append(Text(i));
            Take(i);
        }
        return i;
    }

    // Compatibility formatting: the tokens from `from` down to `to` each go
    // in front of the address lines; all of that range is taken.
    void PutInFront(int64_t from, int64_t to) {
        for (int64_t i = from; i >= std::max<int64_t>(to, 0); --i) {
            if (FreeWithBatch(i)) {
                if (!primary_.Empty() && !secondary_.Empty()) {
                    primary_.Prepend(Text(i));
                } else {
                    if (!primary_.Empty()) secondary_.Assign(primary_.View());
                    primary_.Assign(Text(i));
                }
            }
            if (Exists(i)) Take(i);
        }
    }

    // Without compatibility formatting: the tokens from `from` up to `to`
    // start a new primary line (the old one going in front of the
    // secondary line); those of other input lines go in front of the
    // secondary line.
    void PutBeforePrimary(int64_t from, int64_t to) {
        UsaLine spare;
        int64_t line = -1;
        for (int64_t i = std::max<int64_t>(from, 0); i <= to && i < count_; ++i) {
            if (!FreeWithBatch(i)) continue;
            if (line < 0) {
                secondary_.Prepend(primary_.View());
                primary_.Assign(Text(i));
                line = At(i).dwInputLine;
            } else if (At(i).dwInputLine == line) {
                primary_.Append(Text(i));
            } else {
                spare.Append(Text(i));
            }
            Take(i);
        }
        secondary_.Prepend(spare.View());
    }

    // Step 8.
    void JoinUnitDesignator() {
        if (compat_ && !primary_.Empty() && !secondary_.Empty() && UsaAllUnitDesignators(primary_.View())) {
            primary_.Append(secondary_.View());
            secondary_.Clear();
        }
        primary_.Prepend(poBox_.View());
    }

    VRCInstance &instance_;
    const Token *tokens_;
    const SkippedRun *runs_;
    const int64_t count_;
    const bool compat_;
    int64_t spec_[kVrcUsaInputSpecValues]{};
    // The last line's first token came from the input specification.
    const bool lastLineGiven_ = instance_.tSearch.adwUsaInputSpec[kUsaSpecLastLineFirst] != kUsaUnknownPosition;
    bool taken_[KT_TOK_MAX_TOKENS]{};
    int64_t postcode_ = -1;
    UsaParseText parse_[2];
    uint64_t parsePattern_[2]{};
    UsaLine firm_, urbanization_, primary_, secondary_, last_, zip_, poBox_, buffer_;
};

}  // namespace

StatusCode AddUSPSBuffer(VRCInstance *ptInstance, SendBuffer &buffer) {
    VrcSearchState &search = ptInstance->tSearch;
    UsaLineBuilder builder(*ptInstance, search);
    const StatusCode status = builder.Build();
    if (status != KT_OK) return status;
    builder.StoreSpec(search);
    const auto lines = builder.Lines(ptInstance->tSettings.sStandardizedOutputFile);
    return EncodeSearchUsaBlock(buffer, lines,
                                static_cast<uint16_t>(ptInstance->tSettings.bMatchToDTSWanted != 0 ? 1 : 0));
}

}  // namespace kt::vrc
