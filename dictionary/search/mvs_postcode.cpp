// The postcode template test: whether a text fits one of a list of
// templates ('N' a digit, 'A' a letter, '?' any run of blanks, any other
// character any one character; a '?' in the text stands for any template
// character).
#include "dictionary/search/mvs_char_class.h"
#include "kt_mvs.h"

namespace {

using kt::mvs::IsMvsAlphanumeric;
using kt::mvs::IsMvsBlank;
using kt::mvs::IsMvsDigit;
using kt::mvs::IsMvsLetter;

bool PostcodeFitsTemplate(const char *pattern, const char *text) {
    for (; *pattern != '\0'; ++pattern) {
        if (*text == '\0') return false;
        if (*text == '?') {
            ++text;
            continue;
        }
        switch (*pattern) {
            case '?':
                while (IsMvsBlank(*text)) ++text;
                break;
            case '[':
                return false;
            case 'N':
                if (!IsMvsDigit(*text)) return false;
                ++text;
                break;
            case 'A':
                if (!IsMvsLetter(*text)) return false;
                ++text;
                break;
            default:
                ++text;
                break;
        }
    }
    for (; *text != '\0'; ++text) {
        if (IsMvsAlphanumeric(*text)) return false;
    }
    return true;
}

}  // namespace

// 1 when the text fits one of the templates in order; NULL templates or
// text fit nothing.
extern "C" KT_API int IsPostcode(const char *const *ppszTemplates, uint32_t dwTemplateCount, const char *pszText) {
    if (ppszTemplates == nullptr || pszText == nullptr) return 0;
    for (uint32_t i = 0; i < dwTemplateCount; ++i) {
        if (ppszTemplates[i] != nullptr && PostcodeFitsTemplate(ppszTemplates[i], pszText)) return 1;
    }
    return 0;
}
