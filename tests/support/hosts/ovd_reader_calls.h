// Requests to the Overlay data file reader's entry, KTWD2Api, as a host
// makes them: a request block of the given function code, version, handle
// and slots. Shared by the reader's tests, its fuzz driver and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

#include "kt_overlay_reader.h"

namespace kt::test {

// A pointer (or number) as the 8-byte slot value of a request.
template <typename T>
uint64_t OvdSlot(T value) {
    return reinterpret_cast<uint64_t>(value);
}

// Sends one request with slots in aSlot[0], aSlot[1], ... (slots beyond
// the block's KT_WD2_SLOTS are dropped) and gives the status it leaves.
inline StatusCode OvdCall(uint32_t code, void *handle, std::initializer_list<uint64_t> slots = {},
                          uint32_t version = 4) {
    OverlayReaderRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = version;
    request.dwFunction = code;
    request.pvHandle = handle;
    size_t i = 0;
    for (uint64_t slot : slots) {
        if (i == std::size(request.aSlot)) break;
        request.aSlot[i++] = slot;
    }
    KTWD2Api(&request);
    return static_cast<StatusCode>(request.iStatus);
}

}  // namespace kt::test
