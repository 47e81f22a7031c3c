// Frames of the TCP transport built by hand, byte by byte (little-endian),
// for tests that speak the wire format over a plain socket or play a
// server that answers with bytes of their own.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/tcp/comms_tcp_internal.h"

namespace kt::test::tcp_bytes {

inline std::string U16(uint16_t v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }
inline std::string U32(uint32_t v) {
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff), static_cast<char>((v >> 16) & 0xff),
            static_cast<char>(v >> 24)};
}
inline std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

// The payload's bytes as signed values, summed: the checksum of a data
// frame.
inline uint32_t SignedSum(const std::string &body) {
    uint32_t sum = 0;
    for (char c : body) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return sum;
}

// A data frame; checksumError is added to the right checksum.
inline std::string DataFrame(uint16_t sequence, uint32_t id, const std::string &body, uint32_t version = 0,
                             int checksumError = 0) {
    return Byte(::kt::comms::tcp::kFrameData) + U16(sequence) + U32(static_cast<uint32_t>(body.size()) + 19) +
           U32(SignedSum(body) + static_cast<uint32_t>(checksumError)) + U32(id) + U32(version) + body;
}
inline std::string Ack(uint16_t sequence) { return Byte(::kt::comms::tcp::kFrameAck) + U16(sequence); }
inline std::string StatusFrame(uint16_t sequence, int32_t status) {
    return Byte(::kt::comms::tcp::kFrameStatus) + U16(sequence) + U32(static_cast<uint32_t>(status));
}

}  // namespace kt::test::tcp_bytes
