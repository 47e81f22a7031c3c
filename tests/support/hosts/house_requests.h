// HouseRequest blocks for the housekeeping engine (KTHouseAccess) and
// client (KTHouse), without a test framework: for tests and fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "kt_house.h"

namespace kt::test {

// A request of the code and version with the instance (or the place for a
// new one) and the fields given in order (the rest 0; fields beyond the
// block's slots are dropped).
inline HouseRequest HouseRequestBlock(uint32_t code, uint32_t version, std::initializer_list<uint64_t> fields,
                                      void *instance = nullptr) {
    HouseRequest request{};
    request.qwSize = sizeof request;
    request.dwVersion = version;
    request.dwFunction = code;
    request.pvInstance = instance;
    size_t i = 0;
    for (uint64_t field : fields) {
        if (i < KT_HOUSE_SLOTS) request.aSlot[i++] = field;
    }
    return request;
}

}  // namespace kt::test
