// Builders for requests of the shared-object registry (KTSHUApi), so that
// tests state the operation and its arguments in one call.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "kt_shared_objects.h"

namespace kt::test {

inline ShuRequest ShuHeader(uint32_t function) {
    ShuRequest request;
    std::memset(&request, 0, sizeof request);
    request.qwSize = sizeof request;
    request.dwVersion = KT_SHU_VERSION;
    request.dwFunction = function;
    return request;
}

// Copies key into a key field; a key of 256 characters fills the field with
// no terminator.
inline void ShuSetKey(char (&field)[KT_SHU_KEY_SIZE], const std::string &key) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, key.data(), std::min(key.size(), sizeof field));
}

inline StatusCode ShuCall(uint32_t function) {
    ShuRequest request = ShuHeader(function);
    return KTSHUApi(&request);
}
inline StatusCode ShuStart() { return ShuCall(KT_SHU_START); }
inline StatusCode ShuShutdown() { return ShuCall(KT_SHU_SHUTDOWN); }

inline ShuRequest ShuAcquireRequest(uint64_t pool, const std::string &key, KTShuCreateFn create,
                                    KTShuReleaseFn release, uint32_t mustExist = 0, void *user = nullptr) {
    ShuRequest request = ShuHeader(KT_SHU_ACQUIRE);
    request.qwPool = pool;
    ShuSetKey(request.u.tAcquire.sKey, key);
    request.u.tAcquire.pfnCreate = create;
    request.u.tAcquire.pfnRelease = release;
    request.u.tAcquire.pvUser = user;
    request.u.tAcquire.dwMustExist = mustExist;
    return request;
}

// Acquires and gives the status; *object receives the out object.
inline StatusCode ShuAcquire(uint64_t pool, const std::string &key, KTShuCreateFn create, KTShuReleaseFn release,
                             void **object, uint32_t mustExist = 0) {
    ShuRequest request = ShuAcquireRequest(pool, key, create, release, mustExist);
    StatusCode status = KTSHUApi(&request);
    if (object != nullptr) *object = request.u.tAcquire.pvObject;
    return status;
}

inline StatusCode ShuRelease(uint64_t pool, const std::string &key, void *value) {
    ShuRequest request = ShuHeader(KT_SHU_RELEASE);
    request.qwPool = pool;
    ShuSetKey(request.u.tRelease.sKey, key);
    request.u.tRelease.pvReleaseValue = value;
    return KTSHUApi(&request);
}

}  // namespace kt::test
