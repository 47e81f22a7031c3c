// The fuzz driver of the initialise body decoder, shared by the fuzz target
// and the replay of its seed corpus. Input: a whole body. Checked: a body
// that decodes re-encodes to exactly the same bytes (so the decoder kept
// every field and the encoder accepts what the decoder accepts) and dumps;
// a body that does not decode names a section from 1 to 129. Needs the
// library begun (the send buffer allocates through the kernel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kt_base.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/init/vrc_send_buffer.h"

namespace kt::test {

inline bool DriveVrcInitBuffer(const uint8_t *data, size_t size) {
    kt::vrc::InitialiseRecord record;
    uint32_t failedSection = 0;
    if (!kt::vrc::DecodeInitialiseBody(data, size, record, &failedSection))
        return failedSection >= 1 && failedSection <= 129;
    kt::vrc::SendBuffer buffer;
    if (kt::vrc::EncodeInitialiseBody(record, buffer) != KT_OK) return false;
    if (buffer.Position() != size || (size != 0 && std::memcmp(buffer.Data(), data, size) != 0)) return false;
    return !kt::vrc::DumpInitialiseRecord(record).empty();
}

}  // namespace kt::test
