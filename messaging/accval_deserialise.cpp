// Reading typed values back from their serialised forms (the layout is
// described in accval_serialise.cpp). Every read is bounded by the bytes
// given: bytes from a peer that do not hold a whole value give
// KT_ERR_COMMS_BAD_VALUE. The reader consumes exactly what the writer
// writes, for every type in both forms: in the sized form every value is
// followed by a u32 length and that many data bytes, blank and cleared
// values included.
#include <cstring>
#include <span>
#include <string_view>

#include "kernel/log/kt_data_corrupt.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_accval.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "messaging/accval_internal.h"

using kt::accval::kSizedTextMax;

namespace {

// The text of a sized string or counter: its data is the text and one NUL,
// which ends the data. Anything else is malformed (false).
bool SizedText(std::span<const uint8_t> data, std::string_view &text) {
    if (data.empty() || data.back() != 0) return false;
    if (std::memchr(data.data(), 0, data.size() - 1) != nullptr) return false;
    text = std::string_view(reinterpret_cast<const char *>(data.data()), data.size() - 1);
    return true;
}

// Reads a counter's "%lu %lu" text (its first 127 characters count).
void ParseQuadText(std::string_view text, ACCVal &value) {
    char local[kSizedTextMax + 1];
    KTStrCpyMax(local, text.data(), sizeof local);  // text ends in its NUL
    const char *next = nullptr;
    value.u.tQuad.qwLow = static_cast<uint64_t>(KTStrVal(local, &next));
    value.u.tQuad.qwCarries = static_cast<uint64_t>(KTStrVal(next, nullptr));
}

// Reads one value from in into value (all zero on entry). KT_OK, or
// KT_ERR_COMMS_BAD_VALUE / KT_ERR_NO_MEMORY with no string kept.
StatusCode ReadValue(kt::ByteReader &in, bool sized, ACCVal &value) {
    value.qwId = in.GetU32();
    value.dwType = in.GetU16();
    value.dwAttributes = in.GetU16();
    std::span<const uint8_t> data;  // sized form: the data after the length
    if (sized) data = in.GetBytes(in.GetU32());
    if (!in.Ok()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "value cut short");

    std::string_view text;
    switch (value.dwType & ~KT_ACCVAL_TRANSIENT) {
        case KT_ACCVAL_NUMBER:
            if (!sized) {
                value.u.qwNumber = in.GetU32();
            } else if (data.size() == 4) {
                value.u.qwNumber = kt::ByteReader(data).GetU32();
            } else {
                return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "sized number of other than 4 bytes");
            }
            break;
        case KT_ACCVAL_STRING: {
            if (sized) {
                if (!SizedText(data, text)) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "sized text without its terminator");
            } else {
                text = in.GetCString();
                if (!in.Ok()) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "text cut short");
            }
            char *block = static_cast<char *>(_AllocFixed(0, text.size() + 1));
            if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Deserialising ACC string value", 1);
            KTStrCpyMax(block, text.data(), text.size() + 1);  // text ends in its NUL
            value.u.psString = block;
            break;
        }
        case KT_ACCVAL_QUADWORD:
            if (!sized) {
                value.u.tQuad.qwLow = in.GetU32();
                value.u.tQuad.qwCarries = in.GetU32();
            } else if (SizedText(data, text)) {
                ParseQuadText(text, value);
            } else {
                return kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "quad text without its terminator");
            }
            break;
        default:
            // Blank, cleared or unknown: no data in the packed form; the
            // sized form's data (none from this writer) is passed over.
            break;
    }
    return in.Ok() ? KT_OK : kt::DataCorrupt(KT_ERR_COMMS_BAD_VALUE, "value cut short");
}

// The bytes that the value at bytes can occupy, read from its own header,
// for a buffer whose length is not known (and is trusted to hold the value).
uint64_t TrustedSpan(const uint8_t *bytes, int bSized) {
    // The header: u32 id, u16 type, u16 attributes, and in the sized form
    // the u32 length of the data.
    kt::ByteReader header(bytes, bSized ? 12 : 8);
    header.Skip(4);
    const uint16_t type = header.GetU16();
    header.Skip(2);
    if (bSized) return 12 + header.GetU32();
    switch (type & ~KT_ACCVAL_TRANSIENT) {
        case KT_ACCVAL_NUMBER: return 12;
        case KT_ACCVAL_STRING: return 8 + std::strlen(reinterpret_cast<const char *>(bytes + 8)) + 1;
        case KT_ACCVAL_QUADWORD: return 16;
        default: return 8;
    }
}

}  // namespace

extern "C" {

KT_API StatusCode ACCVal_DeSerialiseBounded(ACCVal *ptValue, const uint8_t *pbyBuffer, uint64_t qwLength,
                                            uint64_t *pqwPosition, int bSized) {
    *ptValue = ACCVal{};
    if (pbyBuffer == nullptr || *pqwPosition > qwLength) return KT_ERR_COMMS_BAD_VALUE;
    kt::ByteReader in(pbyBuffer + *pqwPosition, qwLength - *pqwPosition);
    const StatusCode status = ReadValue(in, bSized != 0, *ptValue);
    if (status != KT_OK) {
        *ptValue = ACCVal{};  // no string was kept
        return status;
    }
    *pqwPosition += in.Position();
    return KT_OK;
}

KT_API StatusCode ACCVal_DeSerialise(ACCVal *ptValue, const uint8_t *pbyBuffer, uint64_t *pqwPosition, int bSized) {
    const uint64_t span = TrustedSpan(pbyBuffer + *pqwPosition, bSized);
    return ACCVal_DeSerialiseBounded(ptValue, pbyBuffer, *pqwPosition + span, pqwPosition, bSized);
}

}  // extern "C"
