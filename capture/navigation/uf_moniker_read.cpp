// Reading a moniker text back: its check, head and body into a
// DecodedMoniker, and freeing what the reading allocated.
#include <algorithm>
#include <cstring>

#include "capture/navigation/uf_moniker_codec.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_moniker.h"
#include "kt_status_capture.h"
#include "kt_status_kernel.h"

namespace kt::capture {

namespace {

// Turns a moniker text into a record in stages: the check character is compared first, type and
// country come from the leading characters, and the rest is unpacked from six-bit characters into
// a temporary buffer that a MonikerBodyReader walks from front to back. Date, engine and flags
// lead that buffer, so both decoding entry points share one path and differ in whether they read
// on. Arrays found in the body are hung on the record as soon as they are allocated, so
// DestroyMoniker can release them after a failed decode too.
constexpr size_t kMonikerReadHeadLength = 5;       // check character, type letter, country
constexpr size_t kMonikerReadCountryLength = 4;    // check character and country alone
constexpr uint64_t kMonikerReadMinEntryBytes = 5;  // the empty reference

// The body bytes of the six-bit text; characters outside the alphabet
// (the pad among them) are skipped. Owned by the caller (KTFreeFixed).
StatusCode MonikerReadBodyBytes(const char *text, size_t n, uint8_t **bytes, size_t *size) {
    *bytes = static_cast<uint8_t *>(_AllocFixed(0, n * 6 / 8 + 1));
    if (*bytes == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating decoding buffer", 1);
    uint32_t bits = 0;
    uint32_t held = 0;
    size_t used = 0;
    for (size_t i = 0; i < n; ++i) {
        const int value = MonikerCharacterValue(text[i]);
        if (value < 0) continue;
        // Twelve bits are enough: at most 6 are still held when a new character brings 6 more.
        // "QQ" gives 16 << 6 | 16 = 1040, and 1040 >> 4 = 65 is the one byte stored. Its last 4
        // bits never fill a byte and are dropped.
        bits = (bits << 6 | static_cast<uint32_t>(value)) & 0xfffu;
        held += 6;
        if (held >= 8) {
            held -= 8;
            (*bytes)[used++] = static_cast<uint8_t>(bits >> held);
        }
    }
    *size = used;
    return KT_OK;
}

StatusCode MonikerReadList(MonikerBodyReader &reader, DecodedMoniker *record) {
    // The count is read first: what the bytes after it can hold cuts it.
    const uint64_t announced = reader.U16();
    // The announced count comes from the text, so the bytes left bound the allocation: 65535
    // announced with 20 bytes left gives 4 entries.
    const uint64_t count = std::min<uint64_t>(announced, reader.BytesLeft() / kMonikerReadMinEntryBytes);
    if (count == 0) return KT_OK;
    auto *references = static_cast<MonikerReference *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(MonikerReference)));
    if (references == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating moniker address array", 1);
    // Pointer and count go into the record before the entries are read. If a later entry fails,
    // DestroyMoniker finds the ones already filled, and the zeroed rest holds null pointers.
    record->u.tList.ptReferences = references;
    record->u.tList.dwCount = static_cast<uint32_t>(count);
    for (uint64_t i = 0; i < count; ++i) {
        const StatusCode status = ReadMonikerReference(reader, &references[i]);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

StatusCode MonikerReadBody(MonikerBodyReader &reader, DecodedMoniker *record) {
    switch (record->cType) {
    case 'D':
        return KT_OK;
    case 'I': {
        const StatusCode status = ReadMonikerReference(reader, &record->u.tInformation.tReference);
        if (status != KT_OK) return status;
        reader.Text(record->u.tInformation.sText, sizeof record->u.tInformation.sText);
        return KT_OK;
    }
    case 'M':
        return MonikerReadList(reader, record);
    case 'O': {
        const StatusCode status = ReadMonikerReference(reader, &record->u.tObject.tReference);
        if (status != KT_OK) return status;
        reader.Text(record->u.tObject.sExtraText, sizeof record->u.tObject.sExtraText);
        return KT_OK;
    }
    case 'S':
        reader.Text(record->u.tSearch.sText, sizeof record->u.tSearch.sText);
        record->u.tSearch.dwFlags = reader.U32();
        return KT_OK;
    default:
        return _ErrorSignal(KT_ERR_UF_MONIKER_TYPE, "", 1);
    }
}

// Checks the text and reads its head and (withBody) its body.
StatusCode MonikerRead(DecodedMoniker *record, const char *text, bool withBody) {
    if (text == nullptr || text[0] == '\0') return _ErrorSignal(KT_ERR_UF_MONIKER_BLANK, "Blank moniker", 1);
    const size_t length = std::strlen(text);
    // The check covers everything after the first character, so it runs before any field of the
    // record is filled from the text.
    if (MonikerCheckCharacter(text + 1, length - 1) != text[0])
        return _ErrorSignal(KT_ERR_UF_MONIKER_CHECK, "CRC check failed", 1);
    size_t bodyStart = length;
    // Four characters are a check character and a country with no type letter; such a text is
    // given type 'D', and its body is empty because bodyStart stays at length.
    if (length == kMonikerReadCountryLength) {
        record->cType = 'D';
        std::memcpy(record->sCountry, text + 1, 3);
    } else {
        record->cType = length > 1 ? text[1] : '\0';
        // Up to three letters are copied and no terminator is written; both entry points zero
        // sCountry beforehand.
        for (size_t i = 0; i < 3 && 2 + i < length; ++i) record->sCountry[i] = text[2 + i];
        // The minimum keeps length - bodyStart from wrapping below zero when the text is shorter
        // than the head.
        bodyStart = std::min(length, kMonikerReadHeadLength);
    }
    uint8_t *bytes = nullptr;
    size_t size = 0;
    StatusCode status = MonikerReadBodyBytes(text + bodyStart, length - bodyStart, &bytes, &size);
    if (status != KT_OK) return status;
    MonikerBodyReader reader(bytes, size);
    // These reads must follow the order in which MonikerWriteHeader puts the bytes: day, month,
    // two-byte year, engine, flags. The body reader then continues from where they stop.
    record->tDate.dwDay = reader.Byte();
    record->tDate.dwMonth = reader.Byte();
    record->tDate.dwYear = reader.U16();
    record->dwEngineID = reader.Byte();
    record->byFlags = reader.Byte();
    if (withBody) status = MonikerReadBody(reader, record);
    KTFreeFixed(bytes);
    return status;
}

}  // namespace

}  // namespace kt::capture

extern "C" KT_API StatusCode MonikerDecode(DecodedMoniker *ptRecord, const char *psText) {
    if (ptRecord == nullptr) return _ErrorSignal(KT_ERR_UF_MONIKER_BLANK, "Blank moniker", 1);
    // Zeroing comes before the text is looked at, so after an error DestroyMoniker sees either
    // type 0 or pointers that are null or owned by the record.
    std::memset(ptRecord, 0, sizeof *ptRecord);
    return kt::capture::MonikerRead(ptRecord, psText, true);
}

extern "C" KT_API StatusCode MonikerHeaderInfo(DecodedMoniker *ptRecord, const char *psText) {
    if (ptRecord == nullptr) return _ErrorSignal(KT_ERR_UF_MONIKER_BLANK, "Blank moniker", 1);
    // Just the head fields are reset; the union u is neither cleared nor filled, so its content
    // must not be taken as belonging to this text.
    ptRecord->cType = '\0';
    std::memset(ptRecord->sCountry, 0, sizeof ptRecord->sCountry);
    ptRecord->tDate = CalendarDate{};
    ptRecord->dwEngineID = 0;
    ptRecord->byFlags = 0;
    return kt::capture::MonikerRead(ptRecord, psText, false);
}

extern "C" KT_API void DestroyMoniker(DecodedMoniker *ptRecord) {
    if (ptRecord == nullptr) return;
    // The type decides which union member is live, so cType must still be the decoded one. Types
    // 'D' and 'S' own no allocated memory.
    switch (ptRecord->cType) {
    case 'I':
        kt::capture::FreeMonikerReference(&ptRecord->u.tInformation.tReference);
        break;
    case 'O':
        kt::capture::FreeMonikerReference(&ptRecord->u.tObject.tReference);
        break;
    case 'M':
        if (ptRecord->u.tList.ptReferences != nullptr) {
            // The arrays inside each reference go first, since the block freed after the loop
            // holds the pointers to them.
            for (uint32_t i = 0; i < ptRecord->u.tList.dwCount; ++i)
                kt::capture::FreeMonikerReference(&ptRecord->u.tList.ptReferences[i]);
            KTFreeFixed(ptRecord->u.tList.ptReferences);
        }
        ptRecord->u.tList.ptReferences = nullptr;
        ptRecord->u.tList.dwCount = 0;
        break;
    default:
        break;
    }
}
