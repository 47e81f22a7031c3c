// The session's store of formatted lines: Format and the framework's prompt
// overwrite lines in place, growing the store; Close frees it.
#include <cstring>

#include "capture/format/uf_format.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {

StatusCode AllocateLine(UFInstance *session, uint64_t index, const char *text, uint64_t value) {
    if (index >= session->dwUFAllocCount) {
        const uint64_t count = index + 1;
        auto *texts = static_cast<char **>(_ReAllocFixed(session->ppsUFAlloc, 0, count * sizeof(char *)));
        if (texts == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
        session->ppsUFAlloc = texts;
        auto *values = static_cast<uint64_t *>(_ReAllocFixed(session->pdwUFAlloc, 0, count * sizeof(uint64_t)));
        if (values == nullptr) {
            // Both arrays keep at least the old count of slots; the count stays.
            return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
        }
        session->pdwUFAlloc = values;
        const uint64_t old = session->dwUFAllocCount;
        std::memset(texts + old, 0, (count - old) * sizeof(char *));
        std::memset(values + old, 0, (count - old) * sizeof(uint64_t));
        session->dwUFAllocCount = count;
    }
    const char *source = text != nullptr ? text : "";
    const size_t length = std::strlen(source);
    auto *line = static_cast<char *>(_ReAllocFixed(session->ppsUFAlloc[index], 0, length + 1));
    if (line == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "", 1);
    std::memcpy(line, source, length + 1);
    session->ppsUFAlloc[index] = line;
    session->pdwUFAlloc[index] = value;
    return KT_OK;
}

void ClearAllocations(UFInstance *session) {
    for (uint64_t i = 0; i < session->dwUFAllocCount; ++i) KTFreeFixed(session->ppsUFAlloc[i]);
    KTFreeFixed(session->ppsUFAlloc);
    KTFreeFixed(session->pdwUFAlloc);
    session->ppsUFAlloc = nullptr;
    session->pdwUFAlloc = nullptr;
    session->dwUFAllocCount = 0;
}

}  // namespace kt::capture
