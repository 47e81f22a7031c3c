// Texts of the kernel's main resource module by number.
//
// The language resource file is not read yet: every lookup reports the text as
// unavailable, and callers use their built-in texts.
#include "kernel/kt_resource_text.h"

namespace kt {

bool KernelMainText(uint32_t dwNumber, char *psBuffer, size_t nSize) {
    (void)dwNumber;
    (void)psBuffer;
    (void)nSize;
    return false;
}

}  // namespace kt
