// The search of one postcode format over a text and the choice of the
// best format (see tok_postcode_search.h). Formats are read in place.
#include "tokeniser/postcode/tok_postcode_search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "tokeniser/tok_format_match.h"

namespace kt::tok {
namespace {

// Runs the patterns of a list of formats over one text and ranks what they find.
// ChoosePostcodeFormat filters the formats by certification mode and hands each remaining one to
// SearchPostcodeFormat, which calls FormatMatch at successive offsets until a match covers at
// least one character. PcSearchIsBetter then decides whether that hit replaces the best so far. A
// trace line is made in two halves, the search writing the kind and text and the chooser closing
// the quote, so both use the same log.
constexpr size_t kPcSearchTraceTextMax = 255;

bool PcSearchIsBlank(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_SPACE) != 0; }

void PcSearchTraceMatch(EngineLog *log, const PostcodeFormat &format, const PostcodeFormatHit &hit,
                        const char *text) {
    const char *kind = !format.dwFull ? "Matched partial postcode '"
                       : hit.marker   ? "Matched marker postcode '"
                                      : "Matched full postcode '";
    // The longest lead-in has 26 characters, so 64 leaves room for it beside 255 characters of
    // text and the terminator.
    char line[64 + kPcSearchTraceTextMax + 1];
    const size_t length = std::min<size_t>(hit.end - hit.start, kPcSearchTraceTextMax);
    std::snprintf(line, sizeof line, "%s%.*s", kind, static_cast<int>(length), text + hit.start);
    LogPrintEnc(log, line);
}

// Whether the hit replaces the best so far, the rules tested in order.
bool PcSearchIsBetter(const PostcodeFormatHit &hit, const PostcodeFormatHit &best) {
    // An unmatched best has zero mistakes by default, so it must not reach the comparisons below.
    if (!best.matched) return true;
    if (best.partial && !hit.partial) return true;
    if (best.marker && !hit.marker) return true;
    // Both are marker matches here, and the longer wins: 5 characters replace 3.
    if (best.marker && hit.end - hit.start > best.end - best.start) return true;
    if (hit.mistakes < best.mistakes) return true;
    // No rule above returns false, so a hit can still win here: a clean one with 2 mistakes
    // replaces an unclean one with 1. A full tie keeps the earlier format.
    return !best.clean && hit.clean;
}

}  // namespace

StatusCode SearchPostcodeFormat(const TokeniserInstance *ptInstance, const PostcodeSetting &setting,
                                const PostcodeFormat &format, const char *psText, EngineLog *ptTraceLog,
                                PostcodeFormatHit *hit) {
    *hit = PostcodeFormatHit{};
    const char *text = psText != nullptr ? psText : "";
    size_t offset = 0;
    for (;;) {
        uint32_t matched = 0, marker = 0, length = 0, mistakes = 0, clean = 0;
        const StatusCode status =
            FormatMatch(ptInstance, &setting, text + offset, format.sPattern, format.dwMarkerLength,
                        format.dwMaxSubstitutions, &mistakes, format.dwMaxMistakes, &matched, &marker, &length,
                        &clean, format.dwMerged);
        if (status != KT_OK) return status;
        // A match that covers no characters (a format without a pattern)
        // locates nothing: the walk goes on, and so do later formats.
        if (matched && length != 0) {
            // The matcher passes over blanks before the match; the match
            // starts after them.
            size_t start = offset;
            while (PcSearchIsBlank(text[start])) ++start;
            hit->matched = true;
            hit->start = static_cast<uint32_t>(start);
            // The length counts from the first non-blank: a match of 3 characters starting at 3
            // ends at 6, one past its last character.
            hit->end = static_cast<uint32_t>(start + length);
            hit->marker = marker != 0;
            hit->partial = !format.dwFull || hit->marker;
            hit->mistakes = mistakes;
            hit->clean = clean != 0;
            if (ptTraceLog != nullptr) PcSearchTraceMatch(ptTraceLog, format, *hit, text);
            return KT_OK;
        }
        // Tested after the try, so even an empty text is matched once; without it the step below
        // would pass the terminator.
        if (text[offset] == '\0') return KT_OK;
        if (PostcodeIsWordCharacter(static_cast<unsigned char>(text[offset]))) {
            while (text[offset] != '\0' && !PcSearchIsBlank(text[offset])) ++offset;
        } else {
            // In "#AB1" the next try starts at "A", inside the same word.
            ++offset;
        }
        while (PcSearchIsBlank(text[offset])) ++offset;
        if (text[offset] == '\0') return KT_OK;
    }
}

StatusCode ChoosePostcodeFormat(const TokeniserInstance *ptInstance, const PostcodeSetting &setting,
                                const char *psText, PostcodeFormatHit *best) {
    *best = PostcodeFormatHit{};
    uint64_t count = 0;
    if (setting.hFormats == nullptr || KTListEntries(setting.hFormats, &count) != KT_OK) return KT_OK;
    const bool certified = ptInstance != nullptr && ptInstance->dwCertified != 0;
    EngineLog *log = ptInstance != nullptr && ptInstance->tAddress.dwTrace != 0 ? ptInstance->ptEngineLog : nullptr;
    for (uint64_t n = 0; n < count; ++n) {
        const auto *format = static_cast<const PostcodeFormat *>(KTListLock(setting.hFormats, n));
        if (format == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to lock postcode format list", 1);
        if (certified ? format->dwCertified == 0 : format->dwNonCertified == 0) {
            KTListUnLock(setting.hFormats, n);
            continue;
        }
        PostcodeFormatHit hit;
        const StatusCode status = SearchPostcodeFormat(ptInstance, setting, *format, psText, log, &hit);
        // Unlocked before the status is tested, so an error return leaves no entry locked.
        KTListUnLock(setting.hFormats, n);
        if (status != KT_OK) return status;
        if (!hit.matched) continue;
        // PcSplitApply uses this index to lock the winning format again.
        hit.formatIndex = static_cast<uint32_t>(n);
        if (log != nullptr) {
            char line[64];
            std::snprintf(line, sizeof line, "' [Mistakes: %u, Can reformat: %s]\n", hit.mistakes,
                          hit.clean ? "Yes" : "No");
            LogPrintEnc(log, line);
        }
        if (PcSearchIsBetter(hit, *best)) *best = hit;
        // Only a matched hit gets this far, so best is filled in. Cleanness is not asked for: an
        // exact but unclean match also ends the walk.
        if (!best->partial && !best->marker && best->mistakes == 0) break;
    }
    return KT_OK;
}

}  // namespace kt::tok
