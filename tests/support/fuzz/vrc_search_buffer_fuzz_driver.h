// The fuzz driver of the search request readers, shared by the fuzz target
// and the replay of its seed corpus. Input: any bytes, read as a search
// request body (2803) under each of the eight reader contexts and as a
// delivery position request (2804). Checked: whatever a reader accepts
// writes back to exactly the input bytes, and its dump can be made.
// Needs the library begun (the send buffer takes its block from the
// kernel's allocator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "verify/client/codecs/search_buffer_codec.h"
#include "verify/client/init/vrc_send_buffer.h"

namespace kt::test {

inline bool SearchBodyWritesBackIdentical(const kt::vrc::SendBuffer &buffer, const uint8_t *data, size_t size) {
    return buffer.Position() == size && (size == 0 || std::memcmp(buffer.Data(), data, size) == 0);
}

inline kt::vrc::SearchContext SearchContextFromBits(unsigned bits) {
    kt::vrc::SearchContext context;
    context.scoreUnfiltered = (bits & 1) != 0;
    context.frx = (bits & 2) != 0;
    context.usaCertified = (bits & 4) != 0;
    return context;
}

inline bool DriveVrcSearchBuffer(const uint8_t *data, size_t size) {
    bool ok = true;
    for (unsigned bits = 0; bits < 8; ++bits) {
        const kt::vrc::SearchContext context = SearchContextFromBits(bits);
        kt::vrc::SearchRecord record;
        if (!kt::vrc::DecodeSearchBody(data, size, context, record)) continue;
        kt::vrc::SendBuffer buffer;
        ok = ok && kt::vrc::EncodeSearchRecord(buffer, record, context) == KT_OK;
        ok = ok && SearchBodyWritesBackIdentical(buffer, data, size);
        ok = ok && !kt::vrc::DumpSearchRecord(record, context).empty();
    }
    kt::vrc::MatchToDTSRecord request;
    if (kt::vrc::DecodeMatchToDTSBody(data, size, request)) {
        kt::vrc::SendBuffer buffer;
        ok = ok && kt::vrc::EncodeMatchToDTS(buffer, request.zip, request.addOn) == KT_OK;
        ok = ok && SearchBodyWritesBackIdentical(buffer, data, size);
    }
    return ok;
}

}  // namespace kt::test
