// Taking an Item answer over into a slot's results: the match information
// by id, the unused input lines and the Overlay formatting details; the
// match code made from the results; and the input lines kept in place of
// the formatted lines for a certified French configuration.
#include <charconv>
#include <cstring>
#include <new>

#include "batch/batch_search.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::batch {
namespace {

// Match information ids and the result each fills.
enum ResultsInfoId : uint64_t {
    kResultsPostcode = 0,
    kResultsMatchType = 1,
    kResultsGeneric = 2,
    kResultsCountry = 3,
    kResultsExtraCountry = 4,
    kResultsAddressAction = 5,
    kResultsPostcodeAction = 6,
    kResultsConfidence = 7,
    kResultsUspsMatchCode = 8,
    kResultsUspsBarcode = 9,
    kResultsDataPositionText = 10,
    kResultsDataPosition = 11,
    kResultsCassCodeFirst = 12,  // 12 to 15
    kResultsCassCodeLast = 15,
    kResultsCassFlag = 16,
    kResultsCassTextFirst = 17,  // 17 and 18
    kResultsCassTextLast = 18,
    kResultsCassFurtherText = 19,
    kResultsCassFurtherValue = 20,
};

const char *ResultsText(const MatchInfoValue &entry) {
    return entry.qwKind == KT_UF_MATCH_INFO_TEXT ? reinterpret_cast<const char *>(entry.qwValue) : nullptr;
}

int32_t ResultsLow32(uint64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Writes the word in lower-case hexadecimal of at least 8 digits ("%08x")
// at out, which has room for 16; the end of what it wrote.
char *AppendHex(char *out, uint64_t value) {
    char digits[16];
    const char *last = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    const auto count = static_cast<size_t>(last - digits);
    const size_t zeros = count < 8 ? 8 - count : 0;
    std::memset(out, '0', zeros);
    std::memcpy(out + zeros, digits, count);
    return out + zeros + count;
}

}  // namespace

void StoreMatchInfo(SlotResults &results, const MatchInfoValue *entries, uint64_t count) {
    if (entries == nullptr) return;
    for (uint64_t n = 0; n < count; ++n) {
        const MatchInfoValue &entry = entries[n];
        const uint64_t value = entry.qwValue;
        switch (entry.qwId) {
        case kResultsPostcode: results.postcode = ResultsText(entry); break;
        case kResultsMatchType: results.matchType = static_cast<char>(value & 0xff); break;
        case kResultsGeneric: results.genericInfo = value; break;
        case kResultsCountry: results.countryInfo = value; break;
        case kResultsExtraCountry: results.extraCountryInfo = value; break;
        case kResultsAddressAction: results.addressAction = value; break;
        case kResultsPostcodeAction: results.postcodeAction = value; break;
        case kResultsConfidence: results.confidence = ResultsLow32(value); break;
        case kResultsUspsMatchCode: results.uspsMatchCode = ResultsText(entry); break;
        case kResultsUspsBarcode: results.uspsBarcode = ResultsText(entry); break;
        case kResultsDataPositionText: results.dataPositionText = ResultsText(entry); break;
        case kResultsDataPosition: results.dataPosition = value; break;
        case kResultsCassFlag: results.cassFlag = ResultsLow32(value); break;
        case kResultsCassFurtherText: results.cassFurtherText = ResultsText(entry); break;
        case kResultsCassFurtherValue: results.cassFurtherValue = ResultsLow32(value); break;
        default:
            if (entry.qwId >= kResultsCassCodeFirst && entry.qwId <= kResultsCassCodeLast) {
                results.cassCodes[entry.qwId - kResultsCassCodeFirst] = ResultsText(entry);
            } else if (entry.qwId >= kResultsCassTextFirst && entry.qwId <= kResultsCassTextLast) {
                results.cassTexts[entry.qwId - kResultsCassTextFirst] = ResultsText(entry);
            }
            break;
        }
    }
}

StatusCode StoreUnusedLines(SlotResults &results, const UnusedLine *lines, uint64_t count) {
    results.unusedTexts.clear();
    results.unusedDetails.clear();
    if (lines == nullptr || count == 0) return KT_OK;
    const StatusCode allocated = kt::NoMemoryStatus([&] {
        results.unusedTexts.reserve(count);
    }, "Failed to allocate unmatched line buffer");
    if (allocated != KT_OK) return allocated;
    const StatusCode reserved = kt::NoMemoryStatus([&] { results.unusedDetails.reserve(count); }, [&results] {
        results.unusedTexts.clear();
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate unmatched line info", 1);
    });
    if (reserved != KT_OK) return reserved;
    for (uint64_t n = 0; n < count; ++n) {
        const UnusedLine &line = lines[n];
        results.unusedTexts.push_back(line.psText);
        results.unusedDetails.push_back(
            {line.qwCompleteness, line.qwType, line.qwPosition, line.dwCareOf, line.dwPremiseSuffix});
    }
    return KT_OK;
}

StatusCode StoreOverlayDetails(SlotResults &results, const FormattedOverlayHit *details, uint64_t count) {
    results.overlayDetails.clear();
    if (details == nullptr || count == 0) return KT_OK;
    const StatusCode allocated = kt::NoMemoryStatus([&] {
        results.overlayDetails.reserve(count);
    }, "Failed to allocate Overlay formatting Details");
    if (allocated != KT_OK) return allocated;
    for (uint64_t n = 0; n < count; ++n) {
        // The detail's item record begins with its token text.
        const FormatOverlayItem *item = details[n].ptItem;
        results.overlayDetails.push_back({item != nullptr ? item->sToken : nullptr, details[n].dwHit});
    }
    return KT_OK;
}

void FormatMatchCode(const SlotResults &results, char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    // Three numbers of up to 11 characters and three words of up to 16.
    // Made with the plain number conversions: the code is made for every
    // search, and a formatted print of it costs more than the rest of the
    // batch call around it.
    char code[96];
    char *const limit = code + sizeof code;
    char *end = code;
    *end++ = results.matchType;
    end = std::to_chars(end, limit, results.confidence).ptr;
    end = std::to_chars(end, limit, static_cast<int32_t>(results.postcodeAction)).ptr;
    end = std::to_chars(end, limit, static_cast<int32_t>(results.addressAction)).ptr;
    end = AppendHex(end, results.genericInfo);
    end = AppendHex(end, results.countryInfo);
    end = AppendHex(end, results.extraCountryInfo);
    *end = '\0';
    KTStrCpyMax(buffer, code, size);
}

void RetainInputAddress(SearchSlot &slot, const char *text, uint64_t lineCount) {
    SlotResults &results = slot.results;
    results.retainedCount = 0;
    std::memset(results.retainedLines, 0, sizeof results.retainedLines);
    const uint64_t limit = lineCount < static_cast<uint64_t>(kRetainedLineCount) ? lineCount : kRetainedLineCount;

    const char *rest = text != nullptr ? text : "";
    uint64_t line = 0;
    bool quoted = false;
    while (rest != nullptr && line < limit) {
        char field[kRetainedLineSize];
        rest = KTStrCpyDelim(field, rest, sizeof field, ',');
        // The field without its quote characters; a quoted field that held
        // commas comes back together on one line.
        char copy[kRetainedLineSize];
        size_t length = 0;
        for (const char *c = field; *c != '\0'; ++c) {
            if (*c == '"') {
                quoted = !quoted;
                continue;
            }
            copy[length++] = *c;
        }
        copy[length] = '\0';
        char *target = results.retainedLines[line];
        if (target[0] != '\0') KTStrCatMax(target, ",", kRetainedLineSize);
        KTStrCatMax(target, copy, kRetainedLineSize);
        if (!quoted) ++line;
    }
    // The blanks typed after a comma or before the next one belong to no line.
    for (uint64_t n = 0; n < limit; ++n) {
        char *kept = results.retainedLines[n];
        size_t start = 0, end = std::strlen(kept);
        while (start < end && (kept[start] == ' ' || kept[start] == '\t')) ++start;
        while (end > start && (kept[end - 1] == ' ' || kept[end - 1] == '\t')) --end;
        std::memmove(kept, kept + start, end - start);
        kept[end - start] = '\0';
    }
    // Only text left unread counts as cut: trailing empty fields lose nothing.
    if (rest != nullptr && rest[std::strspn(rest, ", ")] != '\0') results.genericInfo |= kGenericInputCut;
    results.retainedCount = limit;
    results.retained = true;
}

}  // namespace kt::batch
