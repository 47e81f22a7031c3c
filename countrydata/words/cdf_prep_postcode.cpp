// KTCDF_IsPostcode: whether an input begins with a postcode written by one
// of the country's SpotPostcode templates ("A" a letter, "N" a digit, "?"
// one blank run, "[...]" text written without input, any other character
// itself).
#include <cstring>

#include "countrydata/cdf_record.h"
#include "countrydata/words/cdf_words.h"
#include "kt_cdf_words.h"
#include "kt_string.h"

namespace {

struct PostcodeAttempt {
    char *output;
    size_t size;
    size_t written;
    int incomplete;
    const char *rest;

    void Put(char c) {
        if (output != nullptr && written + 1 < size) output[written++] = c;
    }
    void End() {
        if (output != nullptr && size > 0) output[written] = '\0';
    }
};

// One template against the input from start (not a blank). True when it
// matches; the attempt then holds the outcome.
bool PostcodeTryTemplate(const char *pattern, const char *start, bool usa, PostcodeAttempt *a) {
    const char *in = start;
    bool optionalMet = false;
    for (const char *t = pattern; *t != '\0'; ++t) {
        if (*in == '\0') {
            // The input ends inside the template: a US code may stop before
            // its extension.
            a->incomplete = usa && (*t == '-' || *t == '?') && !optionalMet ? 0 : 1;
            a->rest = in;
            a->End();
            return true;
        }
        const auto c = static_cast<unsigned char>(*in);
        switch (*t) {
        case 'A':
            if ((gabyAsciiAttr[c] & KT_ATTR_LETTER) == 0) return false;
            a->Put(static_cast<char>(gachAnsiUpperCase[c]));
            ++in;
            break;
        case 'N':
            if ((gabyAsciiAttr[c] & KT_ATTR_DIGIT) == 0) return false;
            a->Put(*in++);
            break;
        case '?':
            while (*in == ' ') ++in;
            a->Put(' ');
            break;
        case '[':
            optionalMet = true;
            while (t[1] != '\0' && t[1] != ']') a->Put(*++t);
            if (t[1] == ']') ++t;
            break;
        default:
            if (*in != *t) return false;
            a->Put(*in++);
            break;
        }
    }
    a->incomplete = 0;
    if (*in == '\0' || *in == ' ') {
        a->rest = in;
        a->End();
        return true;
    }
    // The template ends inside a word of the input: the postcode is cut
    // back to its last blank, and the rest of the input moves back with it
    // (never before the postcode's start).
    if (a->output == nullptr) return false;
    size_t blank = a->written;
    while (blank > 1 && a->output[blank - 1] != ' ') --blank;
    if (blank <= 1) return false;
    --blank;
    const size_t removed = a->written - blank;
    a->written = blank;
    a->End();
    a->incomplete = 1;
    a->rest = static_cast<size_t>(in - start) > removed ? in - removed : start;
    return true;
}

}  // namespace

extern "C" KT_API int KTCDF_IsPostcode(CountryData *ptCountry, const char *psInput, char *psOutput, size_t nSize,
                                       int *pbIncomplete, const char **ppsRest) {
    if (psOutput != nullptr && nSize > 0) psOutput[0] = '\0';
    const HLIST templates = ptCountry->tWords.hPostcodeTemplates;
    uint64_t count = 0;
    if (templates == nullptr || KTListEntries(templates, &count) != KT_OK) return 0;
    const char *start = psInput;
    while (*start == ' ') ++start;
    if (*start == '\0') return 0;
    const bool usa = std::strcmp(ptCountry->sCountryCode, "USA") == 0;
    for (uint64_t n = 0; n < count; ++n) {
        const auto *pattern = static_cast<const char *>(KTListLock(templates, n));
        if (pattern == nullptr) continue;
        PostcodeAttempt attempt{psOutput, nSize, 0, 0, start};
        const bool matched = PostcodeTryTemplate(pattern, start, usa, &attempt);
        KTListUnLock(templates, n);
        if (matched) {
            if (pbIncomplete != nullptr) *pbIncomplete = attempt.incomplete;
            if (ppsRest != nullptr) *ppsRest = attempt.rest;
            return 1;
        }
    }
    if (psOutput != nullptr && nSize > 0) psOutput[0] = '\0';
    return 0;
}
