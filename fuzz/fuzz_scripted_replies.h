// The replies that a fuzz target's server sends to a client under test,
// read from the input: each a byte that chooses the reply id, a u16 length
// (little-endian, cut to what is left) and the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kt_base.h"

namespace kt::fuzz {

struct ScriptedReply {
    uint32_t id;
    std::string body;
};

// What the server answers to the requests of one input.
struct Script {
    uint32_t target = 0;  // the request answered from the input (0: any)
    std::vector<ScriptedReply> replies;
    StatusCode status = KT_OK;
};

// The replies from offset at on, at most most of them; pickId turns the
// choosing byte into the id.
template <typename PickId>
std::vector<ScriptedReply> ScriptReplies(const uint8_t *data, size_t size, size_t at, size_t most, PickId pickId) {
    std::vector<ScriptedReply> replies;
    while (at + 3 <= size && replies.size() < most) {
        const uint32_t id = pickId(data[at]);
        size_t length = data[at + 1] | static_cast<size_t>(data[at + 2]) << 8;
        at += 3;
        if (length > size - at) length = size - at;
        replies.push_back(ScriptedReply{id, std::string(reinterpret_cast<const char *>(data + at), length)});
        at += length;
    }
    return replies;
}

}  // namespace kt::fuzz
