// The framework-internal operations on its own records; the exported ones
// are declared in kt_capture_records.h.
#pragma once

#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_capture_records.h"

namespace kt::capture {

// Entries an entry array has room for when it holds count entries: 0 for
// none, else the first of 64, 96, 144, 216, 324, ... (each step adds half
// of the one before, rounded down) that is not below count.
uint64_t PicklistCapacity(uint64_t count);

// The framework's step-out to the root: empties the crudest list and makes
// the session's saved list current again.
void ResetToBase(UFInstance *session);

// ---- The record Address hands out (uf_records_address.cpp) -----------------
// Makes the session's record (tAddress) the given one with everything
// Format reads owned by the session: the address (taken over when it is
// the session's merged ptData, else copied), the unknown-premise text, the
// Overlay reference and the extra text (psExtraText). What the previous
// record kept is freed. 0 or -1001 (the previous record then stays).
StatusCode KeepAddressRecord(UFInstance *session, const AddressRecord &given);
// Runs before the engine's results go (a new search, EndSearch, the engine
// closed): a record whose lines the engine formats keeps a copy of them;
// when they cannot be had the record is marked stale.
void KeepEngineLines(UFInstance *session);
// Frees what the record kept and empties the record (next Address, Close).
void ReleaseKeptAddress(UFInstance *session);

// Sets the host's record aside while the framework runs an Address of its
// own (ItemText), and puts it back, as it was, when it goes: the record the
// host was handed stays the one it picked.
class KeptAddressAside {
public:
    explicit KeptAddressAside(UFInstance *session);
    ~KeptAddressAside();
    KeptAddressAside(const KeptAddressAside &) = delete;
    KeptAddressAside &operator=(const KeptAddressAside &) = delete;

private:
    UFInstance *session_;
    AddressRecord record_;
    LLD *data_;
    FormattedAddress *formatted_;
    uint32_t stale_;
    OverlayRef overlayRef_;
    char premise_[KT_UF_TEXT_SIZE];
    char extraText_[KT_UF_TEXT_SIZE];
    const char *extraTextAt_;
    int64_t index_;
    uint32_t engineFormats_;
};

}  // namespace kt::capture
