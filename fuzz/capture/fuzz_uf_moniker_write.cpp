// Writes monikers of a fixed pick list with MonikerFromAddress for any
// buffer length, entry index, restriction and search text: the moniker
// written must fit the buffer, its length must count it with the NUL, and
// it must read back as the type written.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "capture/uf_instance.h"
#include "fuzz/fuzz_library.h"
#include "kt_capture_records.h"
#include "kt_memory.h"
#include "kt_moniker.h"

namespace fuzz_uf_moniker_write {

constexpr uint64_t kFuzzMonikerMaxBuffer = 1200;

// The fixed list: two entries with references in every code row, one
// informational entry.
void FuzzMonikerBuildList(Picklist *list) {
    static const std::vector<std::vector<uint64_t>> refs = {{1010, 1000}, {5, 200000, 3000000, 0x7FFFFFFF}, {}};
    list->ptItems = static_cast<PicklistItem *>(_AllocFixed(KT_ALLOC_ZERO, 64 * sizeof(PicklistItem)));
    if (list->ptItems == nullptr) __builtin_trap();
    for (size_t i = 0; i < refs.size(); ++i) {
        PicklistItem &entry = list->ptItems[i];
        entry.ptHead = list;
        entry.wScore = static_cast<uint32_t>(40 * i + 15);
        std::strcpy(entry.sExtraText, i == 0 ? "FLAT 1" : "");
        if (!refs[i].empty()) {
            entry.pdwDataObject = static_cast<uint64_t *>(KTStoreFixed(refs[i].data(), refs[i].size() * 8));
            entry.dwDataObjects = refs[i].size();
        }
    }
    list->ptItems[2].dwFlags = KT_UF_ITEM_INFORMATIONAL;
    list->dwMatches = list->dwExactMatches = refs.size();
    std::strcpy(list->sSearch, "HIGH STREET");
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    auto session = std::make_unique<UFInstance>();
    session->ptCurrent = session->ptCrude = &session->tBase;
    session->tDataDate[0] = 15;
    session->tDataDate[1] = 3;
    session->tDataDate[2] = 2004;
    session->dwCurrentEngineID = data[3] & 7;
    std::strcpy(session->sCountryCode, "GBR");
    FuzzMonikerBuildList(&session->tBase);
    const uint64_t room = (static_cast<uint64_t>(data[0]) << 8 | data[1]) % kFuzzMonikerMaxBuffer;
    const int index = static_cast<int>(data[2] % 5) - 1;  // -1 to 3; 3 is past the list
    session->bRestrictInitialPicklist = data[3] >> 7;
    const size_t textLength = std::min<size_t>(size - 4, sizeof session->sSearch - 1);
    std::memcpy(session->sSearch, data + 4, textLength);
    session->sSearch[textLength] = '\0';

    std::vector<char> buffer(room + 1, '\x7f');
    uint64_t length = room;
    const StatusCode status = MonikerFromAddress(buffer.data(), &length, session.get(), index);
    if (status == KT_OK && length != 0) {
        if (length > room || std::strlen(buffer.data()) + 1 != length) __builtin_trap();
        DecodedMoniker record;
        if (MonikerDecode(&record, buffer.data()) != KT_OK || record.cType != buffer[1]) __builtin_trap();
        if (record.cType == 'S' && std::strlen(record.u.tSearch.sText) > 79) __builtin_trap();
        DestroyMoniker(&record);
    }
    if (buffer[room] != '\x7f') __builtin_trap();  // nothing past the buffer
    ClearMatchHead(&session->tBase);
    return 0;
}

}  // namespace fuzz_uf_moniker_write
