// The output template rewriter (see tok_postcode_template.h). Substitution
// entries are read in place from the setting's list.
#include "tokeniser/postcode/tok_postcode_template.h"

#include <cstdint>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "tokeniser/tok_format_match.h"

namespace kt::tok {
namespace {

// Compared with an entry's dwKind, so a character listed under both kinds can have a different
// replacement for N than for A.
constexpr uint32_t kPcTemplateAlphaKind = 0;
constexpr uint32_t kPcTemplateNumericKind = 1;

// The parameter is unsigned because it indexes a table; a negative char would read before its
// start.
bool PcTemplateIsLetter(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_LETTER) != 0; }
bool PcTemplateIsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool PcTemplateIsAlphanumeric(unsigned char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[c]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

// The output being written: characters past the limit are dropped.
struct PcTemplateOutput {
    char *text;
    size_t length = 0;
    // The limit is one less than the buffer size, which leaves room for the terminator written
    // after the walk.
    void Put(char c) {
        if (length < kRewrittenPostcodeMax) text[length++] = c;
    }
};

// The replacement of the first substitution of the kind whose found
// character is c; *found false when there is none.
StatusCode PcTemplateReplacement(HLIST list, uint32_t kind, char c, bool *found, char *replacement) {
    *found = false;
    uint64_t count = 0;
    // No list, or one whose count cannot be read, counts as having no substitutions and is not an
    // error.
    if (list == nullptr || KTListEntries(list, &count) != KT_OK) return KT_OK;
    for (uint64_t n = 0; n < count && !*found; ++n) {
        const auto *entry = static_cast<const PostcodeSubstitution *>(KTListLock(list, n));
        if (entry == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to lock substitution list", 1);
        if (entry->dwKind == kind && entry->chFound == c) {
            *found = true;
            *replacement = entry->chReplacement;
        }
        // The loop tests *found only after this unlock, so a matching entry is given back too.
        KTListUnLock(list, n);
    }
    return KT_OK;
}

}  // namespace

StatusCode RewritePostcode(const PostcodeSetting &setting, std::string_view outputTemplate, const char *source,
                           char *out) {
    const PostcodeCharSets sets = PostcodeCharSetsOf(setting);
    const auto *src = reinterpret_cast<const unsigned char *>(source != nullptr ? source : "");
    PcTemplateOutput output{out};
    StatusCode result = KT_OK;
    // Only the first failure is signalled and kept; later refusals leave result alone.
    const auto refuse = [&result]() {
        if (result == KT_OK) result = _ErrorSignal(KT_ERR_TOK_POSTCODE, "TOK: Unable to reformat postcode", 1);
    };

    // For example, the template AN\-NA over "a1 2b" gives "a1-2b": the second N skips the blank,
    // and the letters keep their case.
    for (size_t t = 0; t < outputTemplate.size(); ++t) {
        const char element = outputTemplate[t];
        if (element == 'N' || element == 'A') {
            const bool digit = element == 'N';
            while (*src != '\0' && !PcTemplateIsAlphanumeric(*src)) ++src;
            // The walk goes on with the source used up, so literals later in the template are
            // still written.
            if (*src == '\0') continue;
            if (digit ? PcTemplateIsDigit(*src) : PcTemplateIsLetter(*src)) {
                output.Put(static_cast<char>(*src++));
                continue;
            }
            const std::string_view substitutes = digit ? sets.numericSubstitutes : sets.alphaSubstitutes;
            const char c = static_cast<char>(*src);
            // The character stays for the next element: NA over "B7", with B no numeric
            // substitute, writes nothing for N and then B for A.
            if (substitutes.find(c) == std::string_view::npos) continue;
            bool found = false;
            char replacement = 0;
            const StatusCode status = PcTemplateReplacement(
                setting.hSubstitutions, digit ? kPcTemplateNumericKind : kPcTemplateAlphaKind, c, &found, &replacement);
            if (status != KT_OK) {
                // An earlier refusal takes precedence over the list failure.
                result = result != KT_OK ? result : status;
                break;
            }
            if (found) output.Put(replacement);
            // Consumed even when no replacement was found, unlike a character that is no
            // substitute.
            ++src;
        } else if (element == '\\' || element == '~') {
            if (t + 1 >= outputTemplate.size()) {
                refuse();
                break;
            }
            // Stepping t here keeps an escaped N or A from being read as an element.
            const char x = outputTemplate[++t];
            if (element == '\\') {
                output.Put(x);
            } else if (*src != '\0' && gachAnsiUpperCase[*src] == gachAnsiUpperCase[static_cast<unsigned char>(x)]) {
                ++src;
            }
        } else {
            refuse();
        }
    }
    // Every way out of the loop comes here, so out is terminated after a failure too.
    out[output.length] = '\0';
    return result;
}

}  // namespace kt::tok
