// Writing typed values in their serialised forms (little-endian, unaligned):
// u32 id, u16 type field, u16 attributes, then the data by type:
//
//   type        packed form                 sized form
//   number      u32 number                  u32 4, u32 number
//   string      text, NUL                   u32 n + 1, first n <= 127 characters, NUL
//   quad word   u32 low word, u32 carries   u32 n + 1, "%lu %lu" (n characters), NUL
//   other       nothing                     u32 0
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kernel/strings/kt_bytes.h"
#include "kt_accval.h"
#include "messaging/accval_internal.h"

using kt::accval::kSizedTextMax;
using kt::accval::StringOf;

namespace {

// The type as the reader sees it: from the 16 bits of the type field that
// are written. The data form follows it, so that reader and writer agree.
uint32_t WireType(const ACCVal &value) { return (value.dwType & 0xffffu) & ~KT_ACCVAL_TRANSIENT; }

std::string_view Text(const ACCVal &value) {
    const char *text = StringOf(value);
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// The counter text "%lu %lu" (low word, carries).
struct QuadText {
    char text[48];
    size_t length;
    explicit QuadText(const ACCVal &value) {
        const int n = std::snprintf(text, sizeof text, "%lu %lu", static_cast<unsigned long>(value.u.tQuad.qwLow),
                                    static_cast<unsigned long>(value.u.tQuad.qwCarries));
        length = n > 0 ? static_cast<size_t>(n) : 0;
    }
    std::string_view View() const { return std::string_view(text, length); }
};

}  // namespace

extern "C" {

KT_API uint64_t ACCVal_CalcSerialiseSize(const ACCVal *ptValue, int bSized) {
    uint64_t data = 0;
    switch (WireType(*ptValue)) {
        case KT_ACCVAL_NUMBER:
            data = bSized ? 8 : 4;
            break;
        case KT_ACCVAL_STRING: {
            const uint64_t stored = Text(*ptValue).size() + 1;
            data = bSized ? 4 + std::min<uint64_t>(stored, kSizedTextMax + 1) : stored;
            break;
        }
        case KT_ACCVAL_QUADWORD:
            data = bSized ? 5 + QuadText(*ptValue).length : 8;
            break;
        default:
            data = bSized ? 4 : 0;
            break;
    }
    return 8 + data;
}

KT_API StatusCode ACCVal_Serialise(const ACCVal *ptValue, uint8_t *pbyBuffer, uint64_t *pqwPosition, int bSized) {
    kt::FixedByteWriter out(pbyBuffer + *pqwPosition, ACCVal_CalcSerialiseSize(ptValue, bSized));
    out.PutU32(static_cast<uint32_t>(ptValue->qwId));
    out.PutU16(static_cast<uint16_t>(ptValue->dwType));
    out.PutU16(static_cast<uint16_t>(ptValue->dwAttributes));
    switch (WireType(*ptValue)) {
        case KT_ACCVAL_NUMBER:
            if (bSized) out.PutU32(4);
            out.PutU32(static_cast<uint32_t>(ptValue->u.qwNumber));
            break;
        case KT_ACCVAL_STRING: {
            std::string_view text = Text(*ptValue);
            if (bSized) {
                text = text.substr(0, kSizedTextMax);
                out.PutU32(static_cast<uint32_t>(text.size() + 1));
            }
            out.PutCString(text);
            break;
        }
        case KT_ACCVAL_QUADWORD:
            if (bSized) {
                const QuadText text(*ptValue);
                out.PutU32(static_cast<uint32_t>(text.length + 1));
                out.PutCString(text.View());
            } else {
                out.PutU32(static_cast<uint32_t>(ptValue->u.tQuad.qwLow));
                out.PutU32(static_cast<uint32_t>(ptValue->u.tQuad.qwCarries));
            }
            break;
        default:
            if (bSized) out.PutU32(0);
            break;
    }
    *pqwPosition += out.Position();
    return KT_OK;
}

}  // extern "C"
