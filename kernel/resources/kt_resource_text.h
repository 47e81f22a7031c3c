// Texts of the kernel's main module ("KTKernel_Main") of the language resource
// file, fetched by number.
#ifndef KT_RESOURCE_TEXT_H
#define KT_RESOURCE_TEXT_H

#include <cstddef>
#include <cstdint>

namespace kt {

// Copies text number dwNumber of the kernel's main module into the buffer of
// nSize bytes (at least 2): cut to nSize - 1 characters, the last of which then
// becomes '~', and terminated. False, with nothing written, when the module,
// the text or the file is not available.
bool KernelMainText(uint32_t dwNumber, char *psBuffer, size_t nSize);

}  // namespace kt

#endif
