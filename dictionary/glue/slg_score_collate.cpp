// Collation of a position's dictionary terms: each term is compared with the
// data and scored, counted as whole-matched or split, and what the
// dictionaries left over (unmatched words, non-indexed words, a premise
// word) becomes the number-search text that the premise-number search
// places below the position. Also the UnmatchedTermBlock of a result.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "dictionary/glue/slg_score.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_mvs.h"
#include "kt_status_kernel.h"

namespace kt::slg {
namespace {

constexpr uint32_t kSlgNoMatchObject = 0xffff;
constexpr uint32_t kSlgMaskedTerms = 32;
constexpr uint32_t kSlgAnyElement = 0xffff;

void SlgMarkTerm(SingleLineResult &result, uint32_t term) {
    if (term < kSlgMaskedTerms) result.unmatchedMask |= uint64_t{1} << term;
}

// Appends one piece to the number-search text (one blank between pieces),
// cut at the text's bound.
void SlgAppendPiece(SlgMatchContext &context, const char *word, uint32_t term) {
    kt::String &text = context.numberText;
    if (word == nullptr || word[0] == '\0') return;
    const size_t start = text.empty() ? 0 : text.size() + 1;
    if (start >= kSlgNumberTextMax) return;
    if (!text.empty()) text.push_back(' ');
    text.append(word, std::min(std::strlen(word), kSlgNumberTextMax - start));
    context.pieceStart.push_back(static_cast<uint32_t>(start));
    context.pieceTerm.push_back(term);
}

void SlgTrim(kt::String &text) {
    size_t end = text.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0) --end;
    text.resize(end);
}

void SlgPutU16(kt::Vector<uint8_t> &buffer, size_t at, uint32_t value) {
    buffer[at] = static_cast<uint8_t>(value & 0xff);
    buffer[at + 1] = static_cast<uint8_t>((value >> 8) & 0xff);
}

// Appends bytes to the unmatched buffer, growing it in steps of 256.
bool SlgAppendBytes(kt::Vector<uint8_t> &buffer, size_t &used, const void *bytes, size_t length) {
    if (used + length > buffer.size()) {
        const size_t room = (used + length + 255) / 256 * 256;
        if (kt::NoMemoryStatus([&] { buffer.resize(room); }) != KT_OK) return false;
    }
    std::memcpy(buffer.data() + used, bytes, length);
    used += length;
    return true;
}

}  // namespace

StatusCode SlgCollateTerms(SlgMatchContext &context) {
    MorvaneGlueInstance &instance = *context.instance;
    SingleLineResult &result = context.first;
    context.current = &result;
    const uint32_t n = std::min(SlgTermCount(instance), context.report->dwTermCount);
    bool premiseSet = false;
    uint32_t premiseTerm = 0;
    bool postcodeSplit = false;

    for (uint32_t i = 0; i < n; ++i) {
        const MVSMatchInfo &info = context.report->ptInfo[i];
        const char *word = instance.termWords[i].c_str();
        if (info.dwObject == kSlgNoMatchObject) {
            SlgMarkTerm(result, i);
            SlgAppendPiece(context, word, i);
        } else if (info.dwObject == KT_OBJ_PREMISE && info.dwLevel != 0) {
            SlgCompareWord(context, i, false);
            premiseSet = true;
            premiseTerm = i;
            SlgMarkTerm(result, i);
            SlgAppendPiece(context, word, i);
        } else {
            context.termScoreTotal += SlgCompareWord(context, i, true);
            if (info.pszNonIndexed == nullptr) {
                ++context.wholeMatched;
            } else {
                ++context.splitTerms;
                SlgAppendPiece(context, info.pszNonIndexed, i);
                SlgMarkTerm(result, i);
                if (info.dwObject == KT_OBJ_POSTCODE) postcodeSplit = true;
            }
        }
    }

    const bool onlyPremiseWord = premiseSet && context.pieceTerm.size() == 1 &&
                                 context.pieceTerm[0] == premiseTerm &&
                                 context.report->ptInfo[premiseTerm].pszNonIndexed == nullptr;
    if (context.numberText.empty() || onlyPremiseWord) {
        if (premiseSet) {
            context.termScoreTotal += SlgCompareWord(context, premiseTerm, true);
            ++context.wholeMatched;
            // Counted as matched, the premise word is no longer reported.
            if (premiseTerm < kSlgMaskedTerms) result.unmatchedMask &= ~(uint64_t{1} << premiseTerm);
        }
        return KT_OK;
    }

    SlgTrim(context.numberText);
    OLT elements[3] = {{KT_OBJ_PREMISE, kSlgAnyElement, kSlgAnyElement},
                       {KT_OBJ_POBOX, kSlgAnyElement, kSlgAnyElement},
                       {KT_OBJ_POSTCODE, 1, 0}};
    const OLT *list = elements;
    uint32_t count = 2;
    // The word set aside beside a postcode is either the postcode's own
    // second part, looked for in its postcode level, or a house number typed
    // with it ("10 SW1A 2AA"), looked for among the premises as well.
    if (postcodeSplit) {
        if (context.pieceStart.size() == 1 && IsFormat1(context.numberText.c_str()) == 0) {
            list = &elements[2];
            count = 1;
        } else {
            count = 3;
        }
    }
    context.added = nullptr;
    const StatusCode status = SearchDatastoreForNumber(context, premiseSet, list, count);
    // The number results join the list behind the position's own result.
    SingleLineResult *tail = &result;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = context.added;
    context.added = nullptr;
    return status;
}

StatusCode SlgBuildUnmatchedBlock(SlgMatchContext &context, const SingleLineResult &result, uint32_t *length) {
    *length = 0;
    MorvaneGlueInstance &instance = *context.instance;
    kt::Vector<uint8_t> &buffer = instance.unmatched;
    const uint32_t n = std::min(SlgTermCount(instance), context.report->dwTermCount);
    size_t used = 0;
    uint32_t entries = 0;
    const uint8_t zero[2] = {0, 0};
    if (!SlgAppendBytes(buffer, used, zero, 2)) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: unable to increase unmatched info buffer", 1);
    }
    auto addEntry = [&](uint32_t index, const char *text) {
        const uint8_t head[2] = {static_cast<uint8_t>(index & 0xff), static_cast<uint8_t>((index >> 8) & 0xff)};
        if (text == nullptr) text = "";
        if (!SlgAppendBytes(buffer, used, head, 2)) return false;
        if (!SlgAppendBytes(buffer, used, text, std::strlen(text) + 1)) return false;
        ++entries;
        return true;
    };
    for (uint32_t i = 0; i < n && i < kSlgMaskedTerms; ++i) {
        if ((result.unmatchedMask & (uint64_t{1} << i)) == 0) continue;
        const MVSMatchInfo &info = context.report->ptInfo[i];
        if (!addEntry(i, info.dwObject == kSlgNoMatchObject ? "" : info.pszNonIndexed)) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: unable to increase unmatched info buffer", 1);
        }
    }
    if (instance.scanTerm.present && result.scanTermMatched == 0 && !addEntry(n, "")) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: unable to increase unmatched info buffer", 1);
    }
    if (entries == 0) {
        used = 0;
    } else {
        SlgPutU16(buffer, 0, entries);
    }
    *length = static_cast<uint32_t>(used);
    return KT_OK;
}

}  // namespace kt::slg
