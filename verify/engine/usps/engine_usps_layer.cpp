// The USPS data layer of this build: no USPS data, fixed answers.
#include "verify/engine/usps/engine_usps_layer.h"

#include <mutex>

namespace kt::engine::usps {
namespace {

// The layer's own state; the component calls it under its USPS lock, the
// mutex keeps the counts sound for callers that do not.
struct UspsLayerState {
    std::mutex mutex;
    UspsLayerCalls calls{};
    VRUCertifiedSettings options{};
};

// The function-local static is built once, on the first call, even when threads race for it. The
// reference comes back unlocked, so callers take the mutex before touching the counts or options.
UspsLayerState &UspsLayer() {
    static UspsLayerState state;
    return state;
}

// A size of 0 leaves no room even for the terminator, so nothing is written then.
void UspsEmptyText(char *text, uint64_t size) {
    if (text != nullptr && size > 0) text[0] = '\0';
}

template <typename T>
void UspsZero(T *out) {
    if (out != nullptr) *out = 0;
}

}  // namespace

StatusCode MapUSPS() {
    std::lock_guard<std::mutex> guard(UspsLayer().mutex);
    ++UspsLayer().calls.maps;
    return KT_OK;
}

// VruLibraryExit calls this even when no MapUSPS came before, so it counts without expecting a
// pair.
void UnmapUSPS() {
    std::lock_guard<std::mutex> guard(UspsLayer().mutex);
    ++UspsLayer().calls.unmaps;
}

// With 0, VruSetUp stops after MapUSPS: no trial open and no description node for housekeeping.
uint16_t GetPresenceUSPS() { return 0; }

StatusCode OpenUSPS(const VRUCertifiedSettings *options) {
    UspsLayerState &layer = UspsLayer();
    std::lock_guard<std::mutex> guard(layer.mutex);
    // VruOpen gets here only for the first user, so later users' options do not replace these.
    layer.options = options != nullptr ? *options : VRUCertifiedSettings{};
    ++layer.calls.opens;
    // A flag, not a depth: two opens and one close leave opens 2, closes 1 and open false.
    layer.calls.open = true;
    return KT_OK;
}

// Takes no mutex, as it writes only through the caller's pointers; null outputs are skipped.
StatusCode SearchUSPS(const VRUSearchFields &fields) {
    UspsEmptyText(fields.psText1, fields.qwText1Size);
    UspsEmptyText(fields.psText2, fields.qwText2Size);
    UspsEmptyText(fields.psText3, fields.qwText3Size);
    UspsEmptyText(fields.psText4, fields.qwText4Size);
    UspsEmptyText(fields.psText5, fields.qwText5Size);
    if (fields.pptLLD != nullptr) *fields.pptLLD = nullptr;
    UspsZero(fields.pdwWeightedScore);
    UspsZero(fields.pdwResultCode1);
    UspsZero(fields.pdwResultCode2);
    UspsZero(fields.pdwConfidence);
    UspsZero(fields.pqwGeneric);
    UspsZero(fields.pqwCountry);
    UspsZero(fields.pqwExtraCountry);
    UspsZero(fields.pchCode1);
    UspsZero(fields.pchCode2);
    UspsZero(fields.pchCode3);
    UspsZero(fields.pchCode4);
    UspsZero(fields.pdwValueB);
    return KT_OK;
}

StatusCode CloseUSPS() {
    UspsLayerState &layer = UspsLayer();
    std::lock_guard<std::mutex> guard(layer.mutex);
    layer.options = VRUCertifiedSettings{};
    ++layer.calls.closes;
    layer.calls.open = false;
    return KT_OK;
}

// With both texts empty, VruReplyDataInfo sends just two NUL bytes.
StatusCode GetDataInfoUSPS(char *version, size_t versionSize, char *date, size_t dateSize) {
    UspsEmptyText(version, versionSize);
    UspsEmptyText(date, dateSize);
    return KT_OK;
}

StatusCode CacheDataInfoUSPS() { return KT_OK; }

// Returns a copy made under the mutex, so the counts belong to one moment.
UspsLayerCalls UspsLayerCallCounts() {
    std::lock_guard<std::mutex> guard(UspsLayer().mutex);
    return UspsLayer().calls;
}

}  // namespace kt::engine::usps
