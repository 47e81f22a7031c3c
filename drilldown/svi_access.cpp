// KTSVIAccess: the entry of the drill-down reader. Dispatches on the
// function code; opens a reader beside an open store instance (attaching
// the store's shared dictionary, reading the main index and one index per
// additional data set), closes it, and builds results from given link
// references (code 4). Search and step live in their own files.
//
// Data positions of additional indexes: the store numbers the main tree's
// objects [0, tree end) and additional data set k's objects [qwFirst, qwEnd)
// of code 19. An additional index was written by its data build as if its
// set were the first one opened, its own objects numbered from the main
// tree's end. So the first own position is the qwFirst of the first set
// that code 19 lists (the sets are opened in order from the tree's end), and
// set k's relocation is its qwFirst minus that; positions below the first
// own position (main-tree objects) are not moved.
#include <cstring>
#include <initializer_list>
#include <new>

#include "datastore/ads/store_ads.h"
#include "datastore/words/store_dictionary.h"
#include "datastore/images/store_shared_images.h"
#include "drilldown/svi_reader.h"
#include "drilldown/svi_seam.h"
#include "kernel/kt_shu_request.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_shared_objects.h"
#include "kt_status_kernel.h"
#include "kt_store.h"

namespace kt::svi {

namespace {

// The reader's pool 2 key: the data directory (the kernel's when none is
// given) followed directly by the base name up to its first comma, as the
// store forms the key under which it shares the dictionary.
void MakeReaderKey(char key[kSviSharingKeySize], const char *directory, const char *baseName) {
    char name[KT_PATH_SIZE];
    kt::store::FirstBaseName(name, baseName != nullptr ? baseName : "");
    const char *dir = directory != nullptr && directory[0] != '\0' ? directory : gsDataDir;
    size_t n = 0;
    for (const char *part : {dir, static_cast<const char *>(name)}) {
        for (; *part != '\0' && n < kSviSharingKeySize - 1; ++part) key[n++] = *part;
    }
    key[n] = '\0';
}

// Attaches the store's dictionary (must exist): the reader gets its own
// copy of the access record.
StatusCode AttachDictionary(SieveReader *reader) {
    kt::store::TpxAcquire user{nullptr, static_cast<kt::store::StoreInstance *>(reader->store)};
    ShuRequest shu = kt::shu::MakeRequest(KT_SHU_ACQUIRE, KT_SHU_POOL_DICTIONARY);
    std::memcpy(shu.u.tAcquire.sKey, reader->sharingKey, sizeof shu.u.tAcquire.sKey);
    shu.u.tAcquire.pfnCreate = kt::store::CreateTpx;
    shu.u.tAcquire.pfnRelease = kt::store::ReleaseTpx;
    shu.u.tAcquire.pvUser = &user;
    shu.u.tAcquire.dwMustExist = 1;
    const StatusCode status = KTSHUApi(&shu);
    if (status != KT_OK) return status;
    reader->dictionary = static_cast<kt::store::MutTable *>(shu.u.tAcquire.pvObject);
    return KT_OK;
}

void DetachDictionary(SieveReader *reader) {
    if (reader->dictionary == nullptr) return;
    kt::store::ReleaseSharedObject(KT_SHU_POOL_DICTIONARY, reader->sharingKey, reader->dictionary);
    reader->dictionary = nullptr;
}

// One index context per additional data set of the store, in its order.
StatusCode OpenAdditionalIndexes(SieveReader *reader) {
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwFunction = KT_LL2_ADS_INFO;
    request.pvInstance = reader->store;
    KTLL2Access(&request);
    if (request.iStatus != KT_OK) return static_cast<StatusCode>(request.iStatus);
    const uint64_t count = KT_LL2_SLOT(&request, 5);
    const auto *sets = reinterpret_cast<const AdsInfoEntry *>(static_cast<uintptr_t>(KT_LL2_SLOT(&request, 6)));
    if (count == 0) return KT_OK;
    if (sets == nullptr) return SviCorrupt("SIX : additional data sets");
    const StatusCode made = kt::NoMemoryStatus([reader, count] {
        reader->additional.reserve(count);
        for (uint64_t k = 0; k < count; ++k) reader->additional.push_back(kt::MakeUnique<SieveIndexContext>());
    }, [reader] {
        reader->additional.clear();
        return SviNoMemory("SIX : allocating additional indexes");
    });
    if (made != KT_OK) return made;
    const uint64_t firstOwn = sets[0].qwFirst;
    for (uint64_t k = 0; k < count; ++k) {
        SieveIndexContext *context = reader->additional[k].get();
        kt::store::MutTable *table = nullptr;
        StatusCode status = kt::store::GetIndexDetailsForAds(static_cast<kt::store::AdsRecord *>(sets[k].pvAds), &table);
        if (status != KT_OK) return status;
        if (table == nullptr || firstOwn > UINT32_MAX) return SviCorrupt("SIX : additional data sets");
        context->block = SviBlockFromTable(*table);
        context->firstOwnPosition = static_cast<uint32_t>(firstOwn);
        context->relocation = static_cast<int64_t>(sets[k].qwFirst - firstOwn);
        status = ReadIndexFields(context, true);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

StatusCode Open(SviOpenRequest *request) {
    if (request->ppReader == nullptr) return KT_ERR_SIEVE_BAD_FUNCTION;
    *request->ppReader = nullptr;
    SieveReader *reader = NewReader();
    if (reader == nullptr) return SviNoMemory("Cannot allocate initialisation instance");
    KTRegisterLibrary("KTSIXLD", "4.00", ":123 :1.125");
    *request->ppReader = reader;
    reader->kept = request->dwKept;
    reader->store = request->pvStore;
    request->qwCapabilities = 0;
    MakeReaderKey(reader->sharingKey, request->pszDataDirectory, request->pszBaseName);

    kt::store::UseSharedRegistry(KT_SHU_START);
    StatusCode status = AttachDictionary(reader);
    if (status == KT_OK) {
        reader->main.block = SviBlockFromTable(*reader->dictionary);
        status = ReadIndexFields(&reader->main, false);
    }
    if (status == KT_OK) status = OpenAdditionalIndexes(reader);
    if (status != KT_OK) {
        DetachDictionary(reader);
        kt::store::UseSharedRegistry(KT_SHU_SHUTDOWN);
        DeleteReader(reader);
        *request->ppReader = nullptr;
        return status;
    }
    request->qwCapabilities = ComputeCapabilities(*reader);
    return KT_OK;
}

StatusCode Close(SviCloseRequest *request) {
    SieveReader *reader = request->ptReader;
    if (reader == nullptr) return KT_ERR_SIEVE_BAD_FUNCTION;
    // Only an open through a store attached a dictionary and started the
    // registry (a reader over bytes in memory did neither).
    if (reader->dictionary != nullptr) {
        DetachDictionary(reader);
        kt::store::UseSharedRegistry(KT_SHU_SHUTDOWN);
    }
    DeleteReader(reader);
    return KT_OK;
}

// Code 4: results for the given links, in the order given.
StatusCode ResultsFromLinks(SviLinksRequest *request) {
    SieveReader *reader = request->ptReader;
    request->ptResults = nullptr;
    if (reader == nullptr) return KT_ERR_SIEVE_BAD_FUNCTION;
    ClearMatchReferences(reader);
    reader->keyCount = 0;
    const uint32_t n = request->dwLinkCount;
    if (n == 0) return KT_OK;
    if (request->ptLinks == nullptr) return _ErrorSignal(KT_ERR_INDEX_PAST_END, "SIX : no link references", 1);
    // The keys first, so that the records' key pointers stay valid.
    StatusCode status = CheckThreshold(reader, n);
    if (status != KT_OK) return status;
    for (uint32_t i = 0; i < n; ++i) {
        const SieveLink &link = request->ptLinks[i];
        if (FindIndexFromOffset(reader, link.dwIndex) == nullptr) {
            return _ErrorSignal(KT_ERR_INDEX_PAST_END, "SIX : link names no index", 1);
        }
        StageOneKey &key = reader->keys[i];
        key = StageOneKey{};
        key.dwIndex = link.dwIndex;
        key.qwLinkInfo = link.qwKeyReference;
    }
    reader->keyCount = n;
    StageLinkInfo *records = nullptr;
    uint32_t count = 0, capacity = 0;
    for (uint32_t i = 0; i < n && status == KT_OK; ++i) {
        const uint32_t first = count;
        status = kt::svi::ReadLinkInfo(*FindIndexFromOffset(reader, reader->keys[i].dwIndex), &reader->keys[i],
                                       &records, &count, &capacity);
        if (status != KT_OK) break;
        // The wanted link moves to place i (i <= first: earlier keys gave
        // at least one record each).
        uint32_t found = count;
        for (uint32_t r = first; r < count; ++r) {
            if (records[r].qwLinkNumber == request->ptLinks[i].qwLinkNumber) {
                found = r;
                break;
            }
        }
        if (found == count) {
            status = _ErrorSignal(KT_ERR_INDEX_PAST_END, "SIX : link number past the key's links", 1);
            break;
        }
        std::swap(records[i], records[found]);
        // The records behind place i keep only this key's other links;
        // they are never built into results.
    }
    if (status == KT_OK) status = BuildStageOneResults(reader, records, n);
    DestroyStageLinkInfo(records, count);
    if (status == KT_OK) request->ptResults = reader->results;
    return status;
}

StatusCode Dispatch(void *block) {
    auto *header = static_cast<RequestBlock *>(block);
    switch (header->dwFunction) {
        case KT_SVI_OPEN: return Open(static_cast<SviOpenRequest *>(block));
        case KT_SVI_CLOSE: return Close(static_cast<SviCloseRequest *>(block));
        case KT_SVI_SEARCH: {
            auto *request = static_cast<SviSearchRequest *>(block);
            return Sieve_Search(request->ptReader, request);
        }
        case KT_SVI_STEP: {
            auto *request = static_cast<SviStepRequest *>(block);
            if (request->ptReader == nullptr) return KT_ERR_SIEVE_BAD_FUNCTION;
            return StepCode(request->ptReader, request);
        }
        case KT_SVI_LINKS: return ResultsFromLinks(static_cast<SviLinksRequest *>(block));
        default: return KT_ERR_SIEVE_BAD_FUNCTION;
    }
}

}  // namespace

uint64_t ComputeCapabilities(const SieveReader &reader) {
    uint32_t counts[3] = {};
    auto add = [&counts](const SieveIndexContext &context) {
        for (uint32_t kind = 0; kind < 3; ++kind) counts[kind] |= context.header.counts[kind] != 0 ? 1 : 0;
    };
    add(reader.main);
    for (const auto &context : reader.additional) add(*context);
    uint64_t capabilities = 0;
    if (counts[kSviStreet] == 0) capabilities |= KT_SVI_CAP_NO_STREETS;
    if (counts[kSviOrganisation] == 0) capabilities |= KT_SVI_CAP_NO_ORGS;
    if (counts[kSviPoBox] == 0) {
        // Without a PO box bitmap area in the main index its PO boxes are
        // listed from the data store.
        capabilities |= reader.main.header.bitmaps[kSviPoBox] == 0 ? KT_SVI_CAP_POBOXES_IN_STORE : KT_SVI_CAP_NO_POBOXES;
    }
    return capabilities;
}

}  // namespace kt::svi

// Every code leaves its status in the request and returns it; unknown codes
// signal -8401.
extern "C" KT_API StatusCode KTSVIAccess(void *pvRequest) {
    if (pvRequest == nullptr) return KT_ERR_SIEVE_BAD_FUNCTION;
    auto *header = static_cast<RequestBlock *>(pvRequest);
    // Any other exception is answered as a function the reader cannot serve.
    const StatusCode status =
        kt::NoExceptionStatus([pvRequest] { return kt::svi::Dispatch(pvRequest); },
                              [] { return kt::svi::SviNoMemory("SIX : drill-down reader"); },
                              [] { return _ErrorSignal(KT_ERR_SIEVE_BAD_FUNCTION, nullptr, 1); });
    if (status == KT_ERR_SIEVE_BAD_FUNCTION && header->dwFunction > KT_SVI_LINKS) {
        _ErrorSignal(KT_ERR_SIEVE_BAD_FUNCTION, nullptr, 1);
    }
    header->iStatus = status;
    return status;
}
