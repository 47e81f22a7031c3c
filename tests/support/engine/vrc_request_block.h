// Request blocks of the capture framework's engine interface, zeroed and
// headed as the framework builds them (no test framework needed).
#pragma once

#include <cstring>
#include <type_traits>

#include "kt_engine_protocol.h"

namespace kt::test {

// A zeroed request block of the framework's (the bare header, or a block
// that begins with one as tHeader).
template <typename Block>
Block VrcBlock(uint32_t function, void *instance = nullptr, uint32_t version = KT_UFE_VERSION) {
    Block block;
    std::memset(&block, 0, sizeof block);
    UFEngineRequest *header;
    if constexpr (std::is_same_v<Block, UFEngineRequest>) {
        header = &block;
    } else {
        header = &block.tHeader;
    }
    header->qwSize = sizeof block;
    header->dwVersion = version;
    header->dwFunction = function;
    header->pvInstance = instance;
    return block;
}

}  // namespace kt::test
