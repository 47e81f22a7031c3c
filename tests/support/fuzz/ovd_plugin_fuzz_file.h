// What the Overlay plugins' fuzz drivers share: the kernel's live blocks
// (a run must leave them as it found them) and an in-memory file holding
// a head and then a plugin data block, as the reader hands it over.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "kt_memory.h"

namespace kt::test {

inline uint64_t OvdPluginFuzzLiveBlocks() {
    MemUsage usage{};
    KTMemUsage(&usage);
    return usage.qwDataCount;
}

// An in-memory file (name: its name for the kernel) of the headSize bytes
// of head, then the size bytes of block; its descriptor, or -1 when it
// cannot be made or written.
inline int OvdPluginFuzzFile(const char *name, const uint8_t *head, size_t headSize, const uint8_t *block,
                             size_t size) {
    const int file = memfd_create(name, 0);
    if (file < 0) return -1;
    const bool written = pwrite(file, head, headSize, 0) == static_cast<ssize_t>(headSize) &&
                         (size == 0 || pwrite(file, block, size, static_cast<off_t>(headSize)) ==
                                           static_cast<ssize_t>(size));
    if (!written) {
        close(file);
        return -1;
    }
    return file;
}

}  // namespace kt::test
