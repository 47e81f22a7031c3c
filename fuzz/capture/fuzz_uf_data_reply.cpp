// The framework's readers of its glue's replies over any body: the data
// reply (2051/2054) into the current list of a zeroed session and the
// progress message (2053). Input: byte 0 chooses the reader (bit 0: the
// progress reader), the session's expand-ranges switch (bit 1) and whether
// the current list is a child list of an entry (bit 2); the rest is the
// body. Checked: the list holds exactly dwExactMatches entries, each with
// its address, one reference and the list as its head; a failed read of the
// one-object form leaves no address behind.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "capture/client/uf_data.h"
#include "capture/uf_instance.h"
#include "fuzz/fuzz_library.h"
#include "kt_capture_records.h"
#include "kt_lld.h"
#include "kt_memory.h"

namespace fuzz_uf_data_reply {

int UfDataReplyCallback(void *, uint32_t, const char *, uint32_t) { return 1; }

void UfDataReplyCheckList(const Picklist &list) {
    if (list.dwExactMatches > 0 && list.ptItems == nullptr) __builtin_trap();
    for (uint64_t i = 0; i < list.dwExactMatches; ++i) {
        const PicklistItem &entry = list.ptItems[i];
        if (entry.ptHead != &list) __builtin_trap();
        if ((entry.dwFlags & KT_UF_ITEM_DUMMY) == 0 && entry.ptData == nullptr) __builtin_trap();
        if (entry.dwDataObjects != 1 || entry.pdwDataObject == nullptr) __builtin_trap();
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    auto session = std::make_unique<UFInstance>();
    session->ptCrude = &session->tBase;
    session->ptCurrent = &session->tBase;
    session->bExpandRanges = (mode & 2) != 0 ? 1 : 0;
    session->pfnUserCallback = &UfDataReplyCallback;
    Picklist parent{};
    Picklist child{};
    if ((mode & 4) != 0 && kt::capture::CreateDataArray(&parent, 0, 1) == KT_OK) {
        parent.dwExactMatches = 1;
        parent.ptItems[0].ptHead = &parent;
        child.ptStepFrom = &parent.ptItems[0];
        session->ptCurrent = &child;
    }
    const uint8_t *body = data + 1;
    const size_t length = size - 1;
    if ((mode & 1) != 0) {
        // No connection: a cancel could not be sent, and none is asked for.
        (void)kt::capture::ReadProgressReply(session.get(), body, length);
    } else {
        const StatusCode status = kt::capture::ReadDataReply(session.get(), body, length);
        UfDataReplyCheckList(*session->ptCurrent);
        if (status != KT_OK && session->ptSingleData != nullptr) __builtin_trap();
        if (strnlen(session->sPath, sizeof session->sPath) == sizeof session->sPath) __builtin_trap();
    }
    KTLL2_DestroyLLData(&session->ptSingleData);
    ClearMatchHead(&child);
    ClearMatchHead(&parent);
    ClearMatchHead(&session->tBase);
    return 0;
}

}  // namespace fuzz_uf_data_reply
