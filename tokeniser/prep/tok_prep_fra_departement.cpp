// French pre-processing, departement number: in an address with at least
// two numbers, a number of one to three digits next to or inside the last
// token with letters (the town) that may be a place is taken for the
// departement and given the element (place, 0, 0); a one-digit departement
// gets a leading zero.
#include <cstdio>
#include <cstring>

#include "kt_cdf_scoring.h"
#include "kt_engine_log.h"
#include "kt_status_kernel.h"
#include "tokeniser/prep/tok_prep_fra.h"

namespace kt::tokeniser::fra {
namespace {

constexpr size_t kDeptWordSize = 256;   // KTCDF_GetNonDeptWord writes up to 256 bytes
constexpr OLT kDeptElement{KT_OBJ_PLACE, 0, 0};
constexpr char kDeptSplitWarning[] = "WARNING: Departement number spotting: token splitting failed\n\n";

bool DeptIsElement(const OLT &e) {
    return e.wObjectCode == kDeptElement.wObjectCode && e.wLevel == kDeptElement.wLevel && e.wTag == kDeptElement.wTag;
}

// A token already standing for the departement alone.
bool DeptAlreadyGiven(const Token &t) {
    return (t.dwEngineCount == 1 && DeptIsElement(t.atEngineElements[0])) ||
           (t.dwFixedCount == 1 && DeptIsElement(t.atFixedElements[0]));
}

// One to three digits ending at the end of the text (or, for the word
// form, at the first blank); three digits begin with "97", or with "98"
// and a third digit other than "0".
bool DeptLike(const char *text, bool wordForm) {
    size_t n = 0;
    while (FraIsDigit(text[n])) ++n;
    const bool ends = text[n] == '\0' || (wordForm && FraIsBlank(text[n]));
    if (!ends || n == 0 || n > 3) return false;
    if (n < 3) return true;
    return text[0] == '9' && (text[1] == '7' || (text[1] == '8' && text[2] != '0'));
}

// Runs of digits in the tokens that do not stand for the postcode only.
uint32_t DeptCountNumbers(const TokenisedAddress &a, uint32_t count) {
    uint32_t numbers = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const Token &t = a.atTokens[n];
        if (t.qwEngineMask == kFraPostcodeBit || t.qwFixedMask == kFraPostcodeBit) continue;
        bool inDigits = false;
        for (const char *p = t.sNormalised; *p != '\0'; ++p) {
            const bool digit = FraIsDigit(*p);
            if (digit && !inDigits) ++numbers;
            inDigits = digit;
        }
    }
    return numbers;
}

bool DeptHoldsLetter(const char *text) {
    for (; *text != '\0'; ++text) {
        if (FraIsLetter(*text)) return true;
    }
    return false;
}

// Whether the text ends with a non-departement word standing as a whole
// word (case-insensitive; trailing blanks ignored). Runs of white space in
// the text count as one blank, as the words are written.
StatusCode DeptEndsWithNonDeptWord(CountryData *cd, const char *text, size_t length, bool *pFound) {
    *pFound = false;
    char before[KT_TOK_TEXT_SIZE];
    std::memcpy(before, text, length);
    before[length] = '\0';
    char squeezed[KT_TOK_TEXT_SIZE];
    TOKStripDuplicateSpaces(before, squeezed);
    size_t end = std::strlen(squeezed);
    while (end > 0 && FraIsBlank(squeezed[end - 1])) --end;

    uint64_t count = 0;
    StatusCode status = KTCDF_NonDeptWordCount(cd, &count);
    if (status != KT_OK) return status;
    char word[kDeptWordSize];
    for (uint64_t n = 0; n < count; ++n) {
        status = KTCDF_GetNonDeptWord(cd, n, word);
        if (status != KT_OK) return status;
        const size_t wordLength = std::strlen(word);
        if (wordLength == 0 || wordLength > end) continue;
        const size_t at = end - wordLength;
        if (at > 0 && !FraIsBlank(squeezed[at - 1])) continue;
        if (_StrNICmp(squeezed + at, word, wordLength) == 0) {
            *pFound = true;
            return KT_OK;
        }
    }
    return KT_OK;
}

// Where the departement is, when one is found.
struct DeptChoice {
    bool found = false;
    uint32_t token = 0;
    bool split = false;        // token is split at position first
    size_t position = 0;
    bool secondHalf = false;   // the departement is the second half of the split
};

StatusCode DeptChoose(TokeniserInstance &inst, uint32_t last, uint32_t count, DeptChoice *pChoice) {
    const TokenisedAddress &a = inst.tAddress;
    const Token &l = a.atTokens[last];
    *pChoice = DeptChoice{};
    if (last + 1 < count && DeptLike(a.atTokens[last + 1].sNormalised, false) && FraMayBePlace(a.atTokens[last + 1])) {
        *pChoice = {true, last + 1, false, 0, false};
        return KT_OK;
    }
    if (FraMayBePlace(l)) {
        const char *text = l.sNormalised;
        const char *blank = std::strrchr(text, ' ');
        const char *tab = std::strrchr(text, '\t');
        if (tab != nullptr && (blank == nullptr || tab > blank)) blank = tab;
        if (blank != nullptr && DeptLike(blank + 1, false)) {
            const auto wordStart = static_cast<size_t>(blank + 1 - text);
            bool excluded = false;
            const StatusCode status = DeptEndsWithNonDeptWord(inst.ptCountryData, text, wordStart, &excluded);
            if (status != KT_OK) return status;
            if (!excluded) {
                *pChoice = {true, last, true, wordStart, true};
                return KT_OK;
            }
        }
        if (DeptLike(text, true)) {
            size_t wordEnd = 0;
            while (FraIsDigit(text[wordEnd])) ++wordEnd;
            *pChoice = {true, last, true, wordEnd, false};
            return KT_OK;
        }
    }
    if (last > 0 && DeptLike(a.atTokens[last - 1].sNormalised, false) && FraMayBePlace(a.atTokens[last - 1])) {
        *pChoice = {true, last - 1, false, 0, false};
    }
    return KT_OK;
}

}  // namespace

StatusCode FraSpotDepartement(TokeniserInstance &inst) {
    TokenisedAddress &a = inst.tAddress;
    const uint32_t count = a.dwTokenCount < KT_TOK_MAX_TOKENS ? a.dwTokenCount : KT_TOK_MAX_TOKENS;
    for (uint32_t n = 0; n < count; ++n) {
        if (DeptAlreadyGiven(a.atTokens[n])) return KT_OK;
    }
    if (DeptCountNumbers(a, count) < 2) return KT_OK;

    uint32_t last = count;
    for (uint32_t n = count; n-- > 0;) {
        const Token &t = a.atTokens[n];
        if (t.iConsumed == 0 && DeptHoldsLetter(t.sNormalised)) {
            last = n;
            break;
        }
    }
    if (last == count) return KT_OK;

    DeptChoice choice;
    StatusCode status = DeptChoose(inst, last, count, &choice);
    if (status != KT_OK || !choice.found) return status;

    uint32_t dept = choice.token;
    if (choice.split) {
        const ElementSet keep{0, 0, nullptr};
        uint32_t done = 0;
        status = SplitToken(&a, choice.token, static_cast<uint32_t>(choice.position),
                            FraListKind(a.atTokens[choice.token]), &keep, &keep, &done);
        if (status != KT_OK) return status;
        if (done == 0) {
            LogPrintEnc(inst.ptEngineLog, kDeptSplitWarning);
            return KT_OK;
        }
        if (choice.secondHalf) ++dept;
    }

    Token &t = a.atTokens[dept];
    OLT element = kDeptElement;
    const ElementSet set{1, 1, &element};
    status = SetToken(&t, FraListKind(t), &set);
    if (status != KT_OK) return status;
    if (t.sNormalised[0] != '\0' && t.sNormalised[1] == '\0') {
        t.sNormalised[1] = t.sNormalised[0];
        t.sNormalised[0] = '0';
        t.sNormalised[2] = '\0';
    }
    if (a.dwTrace != 0) {
        char line[KT_TOK_TEXT_SIZE + 48];
        std::snprintf(line, sizeof line, "Identified departement number '%s'\n\n", t.sNormalised);
        LogPrintEnc(inst.ptEngineLog, line);
    }
    return KT_OK;
}

}  // namespace kt::tokeniser::fra
