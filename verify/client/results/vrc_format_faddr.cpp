// Formatted addresses of returned matches: an empty address of a layout's
// line count (AllocateFAddr), and line texts replaced in a block that holds
// them.
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "verify/client/results/vrc_format_output.h"
#include "verify/client/results/vrc_format_steps.h"

namespace kt::vrc {

StatusCode AllocateFAddr(FormattedAddress **pptAddress, uint32_t dwLineCount) {
    FormattedAddress *address = *pptAddress;
    const bool created = address == nullptr;
    if (created) {
        address = static_cast<FormattedAddress *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedAddress)));
        if (address == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating address", 1);
    }
    auto fail = [&](const char *text) {
        if (created) KTFAddr_Delete(address);
        return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1);
    };
    if (dwLineCount > address->dwLineCount || address->ptLines == nullptr) {
        const uint32_t slots = dwLineCount == 0 ? 1 : dwLineCount;
        const uint32_t old = address->ptLines == nullptr ? 0 : address->dwLineCount;
        void *grown = _ReAllocFixed(address->ptLines, 0, uint64_t{slots} * sizeof(FormattedLine));
        if (grown == nullptr) return fail("Allocating address lines");
        address->ptLines = static_cast<FormattedLine *>(grown);
        std::memset(address->ptLines + old, 0, uint64_t{slots - old} * sizeof(FormattedLine));
    }
    // Lines beyond a smaller count give their texts back.
    for (uint32_t i = dwLineCount; i < address->dwLineCount; ++i) {
        KTFreeFixed(address->ptLines[i].psText);
        address->ptLines[i] = FormattedLine{};
    }
    address->dwLineCount = dwLineCount;
    for (uint32_t i = 0; i < dwLineCount; ++i) {
        if (address->ptLines[i].psText != nullptr) continue;
        address->ptLines[i].psText = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, kVrcFormattedLineSize));
        if (address->ptLines[i].psText == nullptr) return fail("Allocating address line string");
    }
    *pptAddress = address;
    return KT_OK;
}

// text must not point into the line's own block (it may move).
StatusCode SetFormattedLineText(FormattedLine &line, std::string_view text) {
    void *block = _ReAllocFixed(line.psText, 0, text.size() + 1);
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Writing address line", 1);
    auto *chars = static_cast<char *>(block);
    std::memmove(chars, text.data(), text.size());
    chars[text.size()] = '\0';
    line.psText = chars;
    return KT_OK;
}

}  // namespace kt::vrc
