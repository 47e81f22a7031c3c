// Texts of the language file by number and by code, into caller buffers or
// the calling thread's text buffer.
#include <cstring>
#include <string_view>

#include "kernel/resources/kt_res_internal.h"
#include "kernel/threads/kt_thread_state.h"

namespace kt::res {
namespace {

// Copies texts out of the language image into memory the caller may keep using after the image is
// unlocked or dropped. The two copy functions hand CopyText only their lookup; the exported calls
// clear the buffer first and turn the TextStatus into a pointer. The calls without a buffer
// argument share one buffer per thread, so the next such call overwrites the earlier text.
bool Absent(ResModuleHandle module) { return module == 0 || module == KT_RES_NO_MODULE; }

// With size 8, a text of 10 characters becomes 6 characters and '~' when marked, or 7 characters
// when plain; 7 characters fit uncut. A size below the mode's minimum would wrap the unsigned
// subtractions.
void CopyCut(std::string_view text, char *buffer, size_t size, CutMode mode) {
    size_t length = text.size();
    bool marked = false;
    if (length > size - 1) {
        marked = mode == CutMode::kMarked;
        length = marked ? size - 2 : size - 1;
    }
    if (length != 0) std::memcpy(buffer, text.data(), length);
    if (marked) buffer[length++] = '~';
    buffer[length] = '\0';
}

template <typename Lookup>
TextStatus CopyText(ResModuleHandle module, char *buffer, size_t size, CutMode mode, Lookup lookup) {
    // Tested before the scope exists, so an absent handle neither takes the lock nor loads a file.
    if (Absent(module)) return TextStatus::kMissing;
    ImageScope scope;
    if (scope.Image() == nullptr) return TextStatus::kUnavailable;
    std::string_view text;
    const TextStatus status = lookup(*scope.Image(), text);
    // The view points into the image's bytes, so the copy must finish before scope ends.
    if (status == TextStatus::kFound) CopyCut(text, buffer, size, mode);
    return status;
}

}  // namespace

TextStatus CopyTextByNumber(ResModuleHandle xModule, uint32_t dwNumber, char *psBuffer, size_t nSize, CutMode mode) {
    return CopyText(xModule, psBuffer, nSize, mode, [&](ResourceImage &image, std::string_view &text) {
        return image.TextByNumber(xModule, dwNumber, text);
    });
}

TextStatus CopyTextByCode(ResModuleHandle xModule, int iCode, char *psBuffer, size_t nSize, CutMode mode) {
    return CopyText(xModule, psBuffer, nSize, mode, [&](ResourceImage &image, std::string_view &text) {
        return image.TextByCode(xModule, iCode, text);
    });
}

}  // namespace kt::res

using kt::res::CutMode;
using kt::res::TextStatus;

extern "C" KT_API char *_ResStringX(ResModuleHandle xModule, uint32_t dwNumber, char *psBuffer, size_t nSize) {
    if (psBuffer == nullptr || nSize == 0) return nullptr;
    psBuffer[0] = '\0';
    if (nSize < 2) return nullptr;
    const TextStatus status = kt::res::CopyTextByNumber(xModule, dwNumber, psBuffer, nSize, CutMode::kMarked);
    // A missing text or language file gives the empty string set above; only damage or a bad
    // handle gives null.
    return status == TextStatus::kFailed ? nullptr : psBuffer;
}

extern "C" KT_API char *_ResString(ResModuleHandle xModule, uint32_t dwNumber) {
    KernelTls *tls = kt::CurrentKernelTls();
    return _ResStringX(xModule, dwNumber, tls->sResText, sizeof tls->sResText);
}

extern "C" KT_API char *_ResLookupX(ResModuleHandle xModule, int iCode, char *psBuffer, size_t nSize) {
    if (psBuffer == nullptr || nSize == 0) return nullptr;
    psBuffer[0] = '\0';
    if (nSize < 2) return nullptr;
    const TextStatus status = kt::res::CopyTextByCode(xModule, iCode, psBuffer, nSize, CutMode::kMarked);
    // Unlike _ResStringX, a missing code also gives null, which keeps it distinct from an empty
    // text.
    return status == TextStatus::kFound ? psBuffer : nullptr;
}

extern "C" KT_API char *_ResLookup(ResModuleHandle xModule, int iCode) {
    KernelTls *tls = kt::CurrentKernelTls();
    return _ResLookupX(xModule, iCode, tls->sResText, sizeof tls->sResText);
}
