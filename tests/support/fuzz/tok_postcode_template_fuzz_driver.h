// The driver of the postcode output template fuzz target: one template
// walked over one source text with fixed look-alike substitutions, and the
// result checked against what the rewriter promises. The test run replays
// the seed corpus through it. The library must be started (the
// substitutions are a kernel list).
//
// Input: the bytes up to the first line feed are the template (cut to 255
// characters, as a postcode format holds it); the rest is the source (cut
// to 95 characters, ending at a NUL), as a token's normalised text holds it.
//
// The substitutions: alpha "0"->O and "1"->I, numeric "O"->0, and "S"
// listed as a numeric substitute without an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "kt_list.h"
#include "kt_status_kernel.h"
#include "kt_tokeniser.h"
#include "tokeniser/postcode/tok_postcode_template.h"

namespace kt::test {

namespace tok_postcode_template_fuzz {

// Whether every character of the template is N, A or an escape with its
// character: what the rewriter accepts.
inline bool TemplateIsValid(std::string_view t) {
    for (size_t n = 0; n < t.size(); ++n) {
        if (t[n] == '\\' || t[n] == '~') {
            if (++n >= t.size()) return false;
        } else if (t[n] != 'N' && t[n] != 'A') {
            return false;
        }
    }
    return true;
}

// The most characters the template can write: one per N, A and \x.
inline size_t TemplateMostWritten(std::string_view t) {
    size_t most = 0;
    for (size_t n = 0; n < t.size(); ++n) {
        if (t[n] == '~') {
            ++n;
        } else if (t[n] == '\\') {
            ++n;
            ++most;
        } else if (t[n] == 'N' || t[n] == 'A') {
            ++most;
        }
    }
    return most;
}

// A setting with the driver's substitutions; its list is deleted with it.
class TemplateSetting {
public:
    TemplateSetting() {
        std::memset(&setting_, 0, sizeof setting_);
        std::strcpy(setting_.sAlphaSubstitutes, "01");
        std::strcpy(setting_.sNumericSubstitutes, "OS");
        setting_.hSubstitutions = _ListCreate(KT_LIST_UNSORTED, nullptr, sizeof(PostcodeSubstitution), nullptr);
        const PostcodeSubstitution entries[] = {{0, '0', 'O'}, {0, '1', 'I'}, {1, 'O', '0'}};
        for (const PostcodeSubstitution &entry : entries) {
            if (setting_.hSubstitutions != nullptr) _ListAdd(setting_.hSubstitutions, &entry, nullptr);
        }
    }
    ~TemplateSetting() { KTListDelete(setting_.hSubstitutions); }
    TemplateSetting(const TemplateSetting &) = delete;
    TemplateSetting &operator=(const TemplateSetting &) = delete;
    bool ok() const { return setting_.hSubstitutions != nullptr; }
    const PostcodeSetting &get() const { return setting_; }

private:
    PostcodeSetting setting_;
};

}  // namespace tok_postcode_template_fuzz

// Runs the input; false when a check failed.
inline bool DriveTokPostcodeTemplate(const uint8_t *data, size_t size) {
    using namespace tok_postcode_template_fuzz;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const size_t end = input.find('\n');
    const std::string outputTemplate(input.substr(0, end).substr(0, 255));
    std::string source(end == std::string_view::npos ? std::string_view() : input.substr(end + 1));
    source = source.substr(0, source.find('\0')).substr(0, 95);

    const TemplateSetting setting;
    if (!setting.ok()) return true;   // no memory: nothing to test
    char out[KT_TOK_TEXT_SIZE + 8];
    std::memset(out, 'x', sizeof out);
    const StatusCode status = kt::tok::RewritePostcode(setting.get(), outputTemplate, source.c_str(), out);
    if (std::memchr(out, '\0', KT_TOK_TEXT_SIZE) == nullptr) return false;   // terminated inside 96 bytes
    if (std::memchr(out + KT_TOK_TEXT_SIZE, '\0', 8) != nullptr) return false; // nothing written past them
    const size_t length = std::strlen(out);
    if (length > kt::tok::kRewrittenPostcodeMax) return false;
    if (length > TemplateMostWritten(outputTemplate)) return false;
    if (status != (TemplateIsValid(outputTemplate) ? KT_OK : KT_ERR_TOK_POSTCODE)) return false;

    // The rewriter keeps no state: the same call answers alike.
    char again[KT_TOK_TEXT_SIZE];
    if (kt::tok::RewritePostcode(setting.get(), outputTemplate, source.c_str(), again) != status) return false;
    return std::strcmp(out, again) == 0;
}

}  // namespace kt::test
