// String list replies (1451, 1452, 1453, 1454) into the client instance's
// results: the texts, each cut to 255 characters, and for the country list
// the three instance limits of each entry.
#include <cstring>

#include "housekeeping/client/house_client.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"

namespace kt::house::client {

namespace {

// A zeroed block of count elements (one at least, so that an empty list is
// an array too).
template <typename T>
T *AllocateArray(uint32_t count) {
    return static_cast<T *>(_AllocFixed(KT_ALLOC_ZERO, static_cast<uint64_t>(count > 0 ? count : 1) * sizeof(T)));
}

StatusCode ReadEntries(HouseClientInstance *instance, ReplyReader &reader, uint32_t count, uint32_t arrays) {
    instance->ppsResults = AllocateArray<char *>(count);
    if (instance->ppsResults == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate string", 1);
    instance->dwResultCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view text;
        const StatusCode status = reader.Text(&text);
        if (status != KT_OK) return status;
        if (text.size() > kResultTextMax) text = text.substr(0, kResultTextMax);
        char *copy = static_cast<char *>(_AllocFixed(0, text.size() + 1));
        if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate return string", 1);
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        instance->ppsResults[i] = copy;
    }
    if (arrays == 0) return KT_OK;
    for (uint32_t a = 0; a < arrays; ++a) {
        instance->apdwResultArrays[a] = AllocateArray<uint32_t>(count);
        if (instance->apdwResultArrays[a] == nullptr) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to allocate words", 1);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t a = 0; a < arrays; ++a) {
            uint16_t value = 0;
            const StatusCode status = reader.U16(&value);
            if (status != KT_OK) return status;
            instance->apdwResultArrays[a][i] = value;
        }
    }
    return KT_OK;
}

}  // namespace

StatusCode UnpackStringList(HouseClientInstance *instance, const uint8_t *body, size_t length, uint32_t arrays) {
    // A second list in one transaction replaces the first.
    HclClearResults(instance);
    ReplyReader reader(body, length);
    uint16_t count = 0;
    StatusCode status = reader.U16(&count);
    // Each entry takes its NUL and two bytes per array at least: a count
    // that the body cannot hold is refused before anything is allocated.
    if (status == KT_OK && static_cast<uint64_t>(count) * (1 + 2 * arrays) > reader.Remaining()) {
        status = kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "list count larger than its body");
    }
    if (status == KT_OK) status = ReadEntries(instance, reader, count, arrays);
    // A list that cannot be stored in full gives no results at all.
    if (status != KT_OK) HclClearResults(instance);
    return status;
}

}  // namespace kt::house::client
