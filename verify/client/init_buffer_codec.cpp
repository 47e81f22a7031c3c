// Placeholder until the codec lands.
#include "verify/client/init_buffer_codec.h"

#include "kernel/kt_bytes.h"
#include "kt_status_verify.h"

namespace kt::vrc {

// Writes the country code as NUL-terminated text, followed by five u16 values that end with the
// number of sets.
StatusCode EncodeInitialiseBody(const InitialiseRecord &record, SendBuffer &buffer) {
    // Reserves the 10 bytes the five values take, so the writer below needs no second growth; a
    // three-letter code moves the position by 4 here and by 10 more at the end.
    StatusCode status = AddSendBuffer(buffer, record.countryCode.c_str(), 10);
    if (status != KT_OK) return status;
    FixedByteWriter writer(buffer.End(), 10);
    for (uint16_t v : {record.engineCountry, record.cleaningAction, record.enhancePartSpent, record.interactive,
                       static_cast<uint16_t>(record.sets.size())})
        writer.PutU16(v);
    buffer.Advance(writer.Position());
    return KT_OK;
}

bool DecodeInitialiseBody(const uint8_t *, size_t, InitialiseRecord &record, uint32_t *failedSection) {
    record = InitialiseRecord{};
    if (failedSection != nullptr) *failedSection = 1;
    return false;
}

std::string DumpInitialiseRecord(const InitialiseRecord &) { return {}; }

}  // namespace kt::vrc
