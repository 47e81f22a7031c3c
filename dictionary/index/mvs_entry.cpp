// KTMVSAccess: the entry of the fuzzy dictionary engine. Opens a set of
// index files into an MVSInstance, closes it, and runs a search: classifies
// its terms, orders the place lists of pre-expanded terms and hands the
// prepared request to the dictionary search.
#include <cstddef>
#include <cstring>

#include "kernel/kt_shu_request.h"
#include "dictionary/index/mvs_index.h"
#include "dictionary/index/mvs_instance.h"
#include "dictionary/search/mvs_search.h"
#include "dictionary/search/mvs_terms.h"
#include "dictionary/search/mvs_walk.h"
#include "kernel/kt_started.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_mvs.h"
#include "kt_shared_objects.h"
#include "kt_status_kernel.h"

// The request blocks as callers lay them out: fields in order, naturally
// aligned.
static_assert(offsetof(MVSOpenRequest, iStatus) == 16);
static_assert(offsetof(MVSOpenRequest, dwIndexCount) == 24);
// Every pointer field that follows sits eight bytes after the last, up to ptInstance at 104 in a
// block of 112, so these checks hold only where pointers are eight bytes wide and a 32-bit build
// stops here.
static_assert(offsetof(MVSOpenRequest, ptDescriptors) == 32);
static_assert(offsetof(MVSOpenRequest, pszDataDirectory) == 40);
static_assert(offsetof(MVSOpenRequest, pvDataSetContext) == 48);
static_assert(offsetof(MVSOpenRequest, pfnPrimary) == 56);
static_assert(offsetof(MVSOpenRequest, pfnSecondary) == 64);
static_assert(offsetof(MVSOpenRequest, pfnAbort) == 72);
static_assert(offsetof(MVSOpenRequest, pfnMatch) == 80);
static_assert(offsetof(MVSOpenRequest, pfnRecord) == 88);
static_assert(offsetof(MVSOpenRequest, pvContext) == 96);
static_assert(offsetof(MVSOpenRequest, ptInstance) == 104);
static_assert(sizeof(MVSOpenRequest) == 112);
// The status sits at offset 16 in the open, close and search blocks alike, which lets Dispatch
// write it through a plain RequestBlock whichever request it was given.
static_assert(offsetof(MVSCloseRequest, iStatus) == 16);
static_assert(offsetof(MVSCloseRequest, ptInstance) == 24);
static_assert(sizeof(MVSCloseRequest) == 32);
static_assert(offsetof(MVSSearchRequest, iStatus) == 16);
static_assert(offsetof(MVSSearchRequest, ptInstance) == 24);
static_assert(offsetof(MVSSearchRequest, dwTermCount) == 32);
static_assert(offsetof(MVSSearchRequest, ptTerms) == 40);
static_assert(offsetof(MVSSearchRequest, dwAllowedMisses) == 48);
static_assert(offsetof(MVSSearchRequest, pqwDeadline) == 56);
static_assert(offsetof(MVSSearchRequest, ppszTemplates) == 64);
static_assert(offsetof(MVSSearchRequest, dwTemplateCount) == 72);
static_assert(sizeof(MVSSearchRequest) == 80);
static_assert(offsetof(MVSPlaceList, qwCount) == 8);
static_assert(offsetof(MVSPlaceList, dwNumber) == 16);
static_assert(offsetof(MVSPlaceList, dwExtra) == 20);
static_assert(offsetof(MVSPlaceList, byObject) == 24);
static_assert(offsetof(MVSPlaceList, byLevel) == 25);
static_assert(sizeof(MVSPlaceList) == 32);
static_assert(offsetof(MVSTerm, dwEditDistance) == 16);
static_assert(offsetof(MVSTerm, qwFlags) == 24);
static_assert(offsetof(MVSTerm, dwListCount) == 32);
static_assert(offsetof(MVSTerm, pptLists) == 40);
static_assert(offsetof(MVSMatchReport, qwNumber) == 16);
static_assert(offsetof(MVSMatchReport, dwTermCount) == 24);
static_assert(offsetof(MVSMatchReport, ptInfo) == 32);
static_assert(offsetof(MVSMatchReport, qwResults) == 40);
static_assert(offsetof(MVSMatchInfo, pszNonIndexed) == 16);
static_assert(offsetof(MVSMatchInfo, qwEndPosition) == 32);

namespace kt::mvs {
namespace {

constexpr const char *kComponent = "KTMVSLD";
constexpr const char *kVersion = "4.02";
constexpr const char *kRevision = ":1 :4.02";

// Open makes the KT_SHU_START call once the library has begun. Its failure path and Close each
// pair it with KT_SHU_SHUTDOWN before KTEndLibrary, so the two uses are undone in reverse order.
void UseRegistry(uint32_t function) {
    ShuRequest shu = kt::shu::MakeRequest(function);
    KTSHUApi(&shu);
}

// Attaches and reads each index in order; stops at the first failure.
StatusCode OpenIndexes(MVSInstance *instance, const MVSOpenRequest &request) {
    for (uint32_t i = 0; i < instance->indexCount; ++i) {
        const MVSIndexDescriptor &descriptor = request.ptDescriptors[i];
        KeepIndexFlags(instance, i, descriptor);
        StatusCode status = AttachIndexFile(request, descriptor, &instance->indexes[i]);
        // An attach failure is signalled here, while a failure of ReadIndexHeader below is passed
        // on as it came. Either one leaves the earlier indexes attached, for Open to release
        // through FreeInstance.
        if (status != KT_OK) return _ErrorSignal(status, "MVS: unable to open index", 0);
        status = ReadIndexHeader(instance, i, descriptor);
        if (status != KT_OK) return status;
    }
    // Reached only when every index has been read, and also when the index count is 0.
    return AllocateRecordBuffer(instance);
}

StatusCode Open(MVSOpenRequest *request) {
    // Cleared before anything can fail, so a failed open leaves null in the block, and a later
    // close with that block does nothing.
    request->ptInstance = nullptr;
    StatusCode status = KTBeginLibrary(kComponent, kVersion, kRevision, 0, nullptr, nullptr);
    if (status != KT_OK) {
        // The kernel keeps a failed begin counted in.
        KTEndLibrary(status);
        return status;
    }
    UseRegistry(KT_SHU_START);
    MVSInstance *instance = nullptr;
    status = NewInstance(*request, &instance);
    if (status == KT_OK) status = OpenIndexes(instance, *request);
    if (status != KT_OK) {
        // This can be handed an instance with only some of its indexes open, for example when the
        // third of five fails to attach.
        FreeInstance(instance);
        UseRegistry(KT_SHU_SHUTDOWN);
        // Ends with 0 because the library itself began properly; the caller still gets the status
        // of the step that failed.
        KTEndLibrary(0);
        return status;
    }
    request->ptInstance = instance;
    return KT_OK;
}

// The status field is the caller's; only the instance is written.
void Close(MVSCloseRequest *request) {
    MVSInstance *instance = request->ptInstance;
    // Returning here leaves the registry and library use untouched. As the pointer is cleared at
    // the end, closing twice with the same block ends that use once.
    if (instance == nullptr) return;
    FreeInstance(instance);
    UseRegistry(KT_SHU_SHUTDOWN);
    KTEndLibrary(0);
    request->ptInstance = nullptr;
}

StatusCode Search(MVSSearchRequest *request) {
    MVSInstance *instance = request->ptInstance;
    if (instance == nullptr) return KT_ERR_MVS_BAD_FUNCTION;
    // Runs before report.ptInfo is overwritten below, while the report still leads to the previous
    // search's block.
    FreeNonIndexedWords(instance);
    // A null term array counts as no terms, whatever dwTermCount says.
    const uint32_t count = request->ptTerms != nullptr ? request->dwTermCount : 0;
    // The extra entry keeps the block from being empty when there are no terms. Widening before
    // the addition matters: a count of 0xFFFFFFFF gives 0x100000000 entries, where 32-bit
    // arithmetic would wrap to 0.
    instance->report.ptInfo =
        static_cast<MVSMatchInfo *>(_AllocFixed(KT_ALLOC_ZERO, (uint64_t{count} + 1) * sizeof(MVSMatchInfo)));
    if (instance->report.ptInfo == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to allocate match information", 1);
    }
    instance->report.dwTermCount = count;
    ClassifyTerms(instance, request);
    instance->report.qwResults = 0;
    // Keeps the caller's pointer rather than the value behind it, so the deadline must stay in
    // place while the search runs.
    instance->deadline = request->pqwDeadline;
    SortPlaceLists(*request);
    // The status is held back so that the search state and large arrays are released after a
    // failed search as well as a good one.
    const StatusCode status = MVSDictSearch(instance, request);
    FreeSearchState(instance);
    ReleaseLargeSearchArrays(instance);
    return status;
}

// The function code alone decides which request type the block is read as, so it must match the
// block the caller really built. Close yields the status already in the block; the other cases
// overwrite it.
StatusCode Dispatch(RequestBlock *block) {
    switch (block->dwFunction) {
    case KT_MVS_OPEN: return block->iStatus = Open(reinterpret_cast<MVSOpenRequest *>(block));
    case KT_MVS_CLOSE: Close(reinterpret_cast<MVSCloseRequest *>(block)); return block->iStatus;
    case KT_MVS_SEARCH: return block->iStatus = Search(reinterpret_cast<MVSSearchRequest *>(block));
    default: return block->iStatus = KT_ERR_MVS_BAD_FUNCTION;
    }
}

}  // namespace
}  // namespace kt::mvs

extern "C" KT_API StatusCode KTMVSAccess(void *pvRequest) {
    auto *block = static_cast<RequestBlock *>(pvRequest);
    // With no block there is nowhere to store a status, so it is only returned; every later path
    // leaves it in the block too.
    if (block == nullptr) return KT_ERR_MVS_BAD_FUNCTION;
    if (!kt::LibraryStarted()) return block->iStatus = KT_ERR_MVS_NOT_STARTED;
    return kt::NoExceptionStatus([block] { return kt::mvs::Dispatch(block); },
                                 [block] { return block->iStatus = KT_ERR_NO_MEMORY; });
}
