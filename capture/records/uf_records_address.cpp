// The record Address hands out, kept by the session: the address, its
// texts and its Overlay reference are copied out of the pick lists (or the
// engine's record) into blocks the session owns, so that the record stays
// readable after a new search, EndSearch, a refine or a step frees the
// lists; it lives until the next Address or Close. An address the engine
// formats itself keeps the engine's lines once the engine's search ends.
#include <cstring>

#include "capture/records/uf_engine.h"
#include "capture/records/uf_records.h"
#include "datastore/lld/lld_combine.h"
#include "kt_format.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture {
namespace {

constexpr const char *kKeepNoMemory = "Keeping the address";

// Copies text (none: empty) into the fixed buffer, cut to its size; the
// text may lie in the buffer itself.
template <size_t N>
void KeepText(char (&target)[N], const char *text) {
    const size_t length = text != nullptr ? strnlen(text, N - 1) : 0;
    if (length != 0) std::memmove(target, text, length);
    target[length] = '\0';
}

// A new deep copy of the object: every level with all of its fields.
StatusCode KeepCopyObject(const LLDObject &from, LLDObject **out) {
    auto *object = static_cast<LLDObject *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLDObject)));
    *out = object;
    if (object == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kKeepNoMemory, 1);
    object->wObjectCode = from.wObjectCode;
    if (from.pptLevel == nullptr || from.wLevelCount == 0) return KT_OK;
    object->pptLevel =
        static_cast<LLDLevel **>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{from.wLevelCount} * sizeof(LLDLevel *)));
    if (object->pptLevel == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kKeepNoMemory, 1);
    object->wLevelRoom = from.wLevelCount;
    for (uint32_t l = 0; l < from.wLevelCount; ++l) {
        if (from.pptLevel[l] == nullptr) continue;
        LLDLevel **slot = &object->pptLevel[object->wLevelCount];
        const StatusCode status = kt::store::CopyLevel(from.pptLevel[l], slot);
        if (*slot != nullptr) ++object->wLevelCount;
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// A new record equal to source, object for object and level for level
// (match numbers, range match texts, ancillary bytes and positions kept).
// On failure nothing is left allocated.
StatusCode KeepCopyAddress(const LLD &source, LLD **out) {
    auto *copy = static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD)));
    *out = copy;
    if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kKeepNoMemory, 1);
    std::memcpy(copy->sDataId, source.sDataId, sizeof copy->sDataId);
    if (source.pptObj == nullptr || source.wObjCount == 0) return KT_OK;
    copy->pptObj =
        static_cast<LLDObject **>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{source.wObjCount} * sizeof(LLDObject *)));
    StatusCode status = copy->pptObj != nullptr ? KT_OK : _ErrorSignal(KT_ERR_NO_MEMORY, kKeepNoMemory, 1);
    if (status == KT_OK) copy->wObjRoom = source.wObjCount;
    for (uint32_t o = 0; status == KT_OK && o < source.wObjCount; ++o) {
        if (source.pptObj[o] == nullptr) continue;
        LLDObject **slot = &copy->pptObj[copy->wObjCount];
        status = KeepCopyObject(*source.pptObj[o], slot);
        if (*slot != nullptr) ++copy->wObjCount;
    }
    if (status != KT_OK) KTLL2_DestroyData(out);
    return status;
}

}  // namespace

StatusCode KeepAddressRecord(UFInstance *session, const AddressRecord &given) {
    const AddressRecord record = given;
    const char *const extraText = session->psExtraText;
    LLD *data = nullptr;
    if (record.ptData != nullptr && record.ptData == session->ptAddressData) {
        // The record kept already: it stays.
        data = session->ptAddressData;
        session->ptAddressData = nullptr;
    } else if (record.ptData != nullptr && record.ptData == session->ptData) {
        // The address merged for this record is the session's already.
        data = session->ptData;
        session->ptData = nullptr;
    } else if (record.ptData != nullptr) {
        const StatusCode status = KeepCopyAddress(*record.ptData, &data);
        if (status != KT_OK) return status;
    }
    ReleaseKeptAddress(session);
    session->ptAddressData = data;

    AddressRecord &kept = session->tAddress;
    kept = record;
    kept.ptData = data;
    if (record.psUnknownPremise != nullptr) {
        KeepText(session->sAddressPremise, record.psUnknownPremise);
        kept.psUnknownPremise = session->sAddressPremise;
    }
    if (record.ptOverlayRef != nullptr) {
        session->tAddressOverlayRef = *record.ptOverlayRef;
        kept.ptOverlayRef = &session->tAddressOverlayRef;
    }
    if (extraText != nullptr) {
        KeepText(session->sAddressExtraText, extraText);
        session->psExtraText = session->sAddressExtraText;
    }
    return KT_OK;
}

void KeepEngineLines(UFInstance *session) {
    if (session->bEngineFormats == 0 || session->dwAddressIndex < 0 || session->tAddress.ptData == nullptr ||
        session->ptAddressFormatted != nullptr || session->bAddressStale != 0)
        return;
    UFEngineFormattedRequest ask{};
    InitEngineRequest(&ask.tHeader, KT_UFE_FORMATTED_SIZE, KT_UFE_GET_FORMATTED_RESULT, KT_UFE_FORMATTED_VERSION);
    ask.qwIndex = static_cast<uint64_t>(session->dwAddressIndex);
    StatusCode status = SendEngineRequest(session, &ask.tHeader);
    if (status == KT_OK && ask.ptAddress != nullptr) status = KTFAddr_Copy(&session->ptAddressFormatted, ask.ptAddress);
    // Lines that could not be kept are lost with the engine's search: the
    // record is stale rather than formatted from another search's result.
    if (status != KT_OK || session->ptAddressFormatted == nullptr) {
        session->ptAddressFormatted = KTFAddr_Delete(session->ptAddressFormatted);
        session->bAddressStale = 1;
    }
}

void ReleaseKeptAddress(UFInstance *session) {
    std::memset(&session->tAddress, 0, sizeof session->tAddress);
    session->psExtraText = nullptr;
    KTLL2_DestroyData(&session->ptAddressData);
    session->ptAddressFormatted = KTFAddr_Delete(session->ptAddressFormatted);
    session->bAddressStale = 0;
}

KeptAddressAside::KeptAddressAside(UFInstance *session)
    : session_(session),
      record_(session->tAddress),
      data_(session->ptAddressData),
      formatted_(session->ptAddressFormatted),
      stale_(session->bAddressStale),
      overlayRef_(session->tAddressOverlayRef),
      extraTextAt_(session->psExtraText),
      index_(session->dwAddressIndex),
      engineFormats_(session->bEngineFormats) {
    std::memcpy(premise_, session->sAddressPremise, sizeof premise_);
    std::memcpy(extraText_, session->sAddressExtraText, sizeof extraText_);
    // The session holds no record meanwhile; what it had is the host's.
    session->ptAddressData = nullptr;
    session->ptAddressFormatted = nullptr;
    session->bAddressStale = 0;
    std::memset(&session->tAddress, 0, sizeof session->tAddress);
    session->psExtraText = nullptr;
}

KeptAddressAside::~KeptAddressAside() {
    ReleaseKeptAddress(session_);
    // The record's pointers lead into these fields of the session: they
    // hold the host's texts again.
    session_->tAddress = record_;
    session_->ptAddressData = data_;
    session_->ptAddressFormatted = formatted_;
    session_->bAddressStale = stale_;
    session_->tAddressOverlayRef = overlayRef_;
    std::memcpy(session_->sAddressPremise, premise_, sizeof premise_);
    std::memcpy(session_->sAddressExtraText, extraText_, sizeof extraText_);
    session_->psExtraText = extraTextAt_;
    session_->dwAddressIndex = index_;
    session_->bEngineFormats = engineFormats_;
}

}  // namespace kt::capture
