// The word starts of a working input and the per-thread memory of the last
// few inputs' word starts (match_input_starts.h).
#include "datastore/match/match_input_starts.h"

#include <cstring>

namespace kt::store {
namespace {

// Inputs remembered per thread: a record's levels meet a few working
// inputs (one per level), which recur for every record of a scan.
constexpr uint32_t kRememberedInputs = 8;

struct RememberedInput {
    bool bUsed = false;
    OLT tElement{};
    uint32_t dwInputMode = 0;
    bool bVireon = false;
    size_t qwLength = 0;
    char acInput[kMatchTextSize];
    InputStarts tStarts;
};

struct RememberedInputs {
    uint32_t dwNextReplaced = 0;
    uint32_t dwLastFound = 0;  // looked at first: the same input often comes again at once
    RememberedInput atInput[kRememberedInputs];
};

thread_local RememberedInputs tlRemembered;

bool Holds(const RememberedInput &held, const char *input, size_t length, const OLT &element, uint32_t inputMode,
           bool vireon) {
    return held.bUsed && held.qwLength == length && held.dwInputMode == inputMode && held.bVireon == vireon &&
           held.tElement.wObjectCode == element.wObjectCode && held.tElement.wLevel == element.wLevel &&
           held.tElement.wTag == element.wTag && std::memcmp(held.acInput, input, length) == 0;
}

}  // namespace

bool NextInputStart(const char *input, uint64_t *pos, const OLT &element, uint32_t inputMode, bool vireon,
                    InputStart *start) {
    uint64_t c = *pos;
    while (input[c] != '\0') {
        // Only a control byte begins element headers; any other byte is
        // input that every element may take (AcceptScanTerm's answer
        // there), so the headers are read only where they stand.
        if (IsControlMapped(Byte(input[c]))) {
            const char *term = input + c;
            const int applies = AcceptScanTerm(&term, element.wObjectCode, element.wLevel, element.wTag);
            c = static_cast<uint64_t>(term - input);
            if (applies == 0 || input[c] == '\0') continue;
        }
        uint64_t length = 0;
        uint32_t kind = kTokenNone;
        const bool number = ScanNumberToken(input + c, &length, &kind, false, inputMode, false, false) != 0;
        const unsigned char current = Byte(input[c]);
        const unsigned char previous = c > 0 ? Byte(input[c - 1]) : 0;
        const bool wordStart = c == 0 || IsWhite(previous) || (IsDigitByte(current) && !IsDigitByte(previous)) ||
                               (IsLetterMapped(current) && !IsLetterMapped(previous));
        const uint64_t here = c;
        c += number && vireon && kind != kTokenRange ? length : 1;
        if (wordStart) {
            *start = InputStart{here, length, kind, number};
            *pos = c;
            return true;
        }
    }
    *pos = c;
    return false;
}

const InputStarts *FindInputStarts(const char *input, const OLT &element, uint32_t inputMode, bool vireon) {
    const void *end = std::memchr(input, '\0', kMatchTextSize);
    if (end == nullptr) return nullptr;
    const size_t length = static_cast<size_t>(static_cast<const char *>(end) - input);
    RememberedInputs &remembered = tlRemembered;
    const RememberedInput &last = remembered.atInput[remembered.dwLastFound];
    if (Holds(last, input, length, element, inputMode, vireon)) return &last.tStarts;
    for (uint32_t i = 0; i < kRememberedInputs; ++i) {
        if (i != remembered.dwLastFound && Holds(remembered.atInput[i], input, length, element, inputMode, vireon)) {
            remembered.dwLastFound = i;
            return &remembered.atInput[i].tStarts;
        }
    }
    remembered.dwLastFound = remembered.dwNextReplaced;
    RememberedInput &slot = remembered.atInput[remembered.dwNextReplaced];
    remembered.dwNextReplaced = (remembered.dwNextReplaced + 1) % kRememberedInputs;
    slot.bUsed = true;
    slot.tElement = element;
    slot.dwInputMode = inputMode;
    slot.bVireon = vireon;
    slot.qwLength = length;
    std::memcpy(slot.acInput, input, length + 1);
    // Every step moves forward, so an input of fewer than kMatchTextSize
    // bytes has fewer word starts than the list holds.
    uint32_t count = 0;
    uint64_t pos = 0;
    InputStart start;
    while (count < kMatchTextSize && NextInputStart(slot.acInput, &pos, element, inputMode, vireon, &start)) {
        slot.tStarts.atStart[count++] = KeptInputStart{static_cast<uint16_t>(start.qwPos),
                                                       static_cast<uint16_t>(start.qwLength),
                                                       static_cast<uint8_t>(start.dwKind), start.bNumber};
    }
    slot.tStarts.dwCount = count;
    return &slot.tStarts;
}

}  // namespace kt::store
