// The output template language of premise retention: ReformatString
// builds the retained premise (or one field of a split) from the matched
// text and the capture texts of PatternMatch.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "verify/client/search/vrc_search_preprocess.h"
#include "verify/client/support/vrh_text_chars.h"

namespace kt::vrc {
namespace {

using kt::vrh::VrhIsDigit;
using kt::vrh::VrhIsLetter;

constexpr const char *kTemplateOverflowText = "VRC: Reformatting retained premise pattern";
// Capture numbers are small; more digits than this cannot name one.
constexpr uint32_t kCaptureNumberCutOff = 100000;

// A start position handed in by the caller, kept within its text.
size_t StartWithin(const size_t *position, const char *text) {
    if (position == nullptr) return 0;
    const size_t length = std::strlen(text);
    return *position < length ? *position : length;
}

// The output being built: never written past its size; full once a
// character found no place (the last place is kept for the terminator).
class TemplateOutput {
public:
    TemplateOutput(char *buffer, size_t size) : buffer_(buffer), size_(size) {}

    bool Full() const { return full_; }
    void Put(char ch) {
        if (length_ + 1 < size_) {
            buffer_[length_++] = ch;
        } else {
            full_ = true;
        }
    }
    // Terminates the text; false when the text filled the whole buffer.
    bool Finish() {
        if (size_ == 0) return false;
        buffer_[length_] = '\0';
        return !full_;
    }

private:
    char *buffer_;
    size_t size_;
    size_t length_ = 0;
    bool full_ = false;
};

}  // namespace

StatusCode ReformatString(const char *psInput, size_t *pnInput, char *psOutput, size_t nOutputSize,
                          const char *psTemplate, size_t *pnTemplate, int bFieldStop, char **ppsCaptures,
                          uint32_t dwCaptureCount, int *piMoreFields) {
    if (piMoreFields != nullptr) *piMoreFields = 0;
    if (psInput == nullptr) psInput = "";
    if (psTemplate == nullptr) psTemplate = "";
    if (ppsCaptures == nullptr) dwCaptureCount = 0;
    size_t in = StartWithin(pnInput, psInput);
    size_t at = StartWithin(pnTemplate, psTemplate);
    TemplateOutput out(psOutput, nOutputSize);
    bool stopped = false;

    // The loop ends as soon as the input is used up, even with template left.
    while (!out.Full() && psTemplate[at] != '\0' && psInput[in] != '\0' && !stopped) {
        const char element = psTemplate[at++];
        switch (element) {
        case 'A':
        case 'N': {
            const auto wanted = element == 'A' ? VrhIsLetter : VrhIsDigit;
            while (psInput[in] != '\0' && !wanted(psInput[in])) ++in;
            if (psInput[in] != '\0') out.Put(psInput[in++]);
            break;
        }
        case 'D':
            while (psInput[in] != '\0' && !VrhIsDigit(psInput[in])) ++in;
            while (VrhIsDigit(psInput[in]) && !out.Full()) out.Put(psInput[in++]);
            break;
        case '#': {
            uint32_t number = 0;
            for (; VrhIsDigit(psTemplate[at]); ++at) {
                if (number < kCaptureNumberCutOff) number = number * 10 + static_cast<uint32_t>(psTemplate[at] - '0');
            }
            if (number == 0 || number > dwCaptureCount) break;
            for (const char *capture = ppsCaptures[number - 1]; *capture != '\0' && !out.Full(); ++capture) {
                out.Put(*capture);
            }
            break;
        }
        case '\\':
            if (psTemplate[at] == '\0') break;
            out.Put(psTemplate[at++]);
            ++in;
            break;
        case ',':
            if (bFieldStop != 0 && psTemplate[at] != '\0') {
                if (piMoreFields != nullptr) *piMoreFields = 1;
                stopped = true;
            }
            break;
        default: break;
        }
    }

    if (!out.Finish()) {
        if (piMoreFields != nullptr) *piMoreFields = 0;  // a failed field starts no further one
        return _ErrorSignal(KT_ERR_NO_MEMORY, kTemplateOverflowText, 1);
    }
    if (bFieldStop != 0) {
        if (pnInput != nullptr) *pnInput = in;
        if (pnTemplate != nullptr) *pnTemplate = at;
    }
    return KT_OK;
}

}  // namespace kt::vrc
