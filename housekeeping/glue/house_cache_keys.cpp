// The two kinds of cache key that the housekeeping glue gives clients for
// their ini cache: the server ini cache key (process-wide, changed when its
// source value changes or on demand) and the data store cache key of a data
// set (from its date text and name).
#include <cstdlib>
#include <mutex>

#include "housekeeping/data/house_data_management.h"
#include "kt_date.h"
#include "kt_string.h"
#include "kt_thread.h"

namespace kt::house {

namespace {

constexpr uint64_t kTickMultiplier = 405034106;
constexpr size_t kTimeTextSize = 32;

// The server ini cache key. The mutex exists from load, so that a key asked
// for before the start or after the stop is safe.
struct ServerKeyState {
    std::mutex lock;
    bool started = false;
    uint64_t lastSource = 0;
    uint64_t key = 0;
    uint32_t counter = 0;
};

ServerKeyState &ServerKey() {
    static ServerKeyState state;
    return state;
}

// Mixes the counter with the tick count (or, when the product is 0, a
// pseudo-random number) so that keys differ between server runs.
uint64_t MixCacheKey(uint32_t counter) {
    uint64_t mix = KTTickCount() * kTickMultiplier;
    if (mix == 0) {
        std::srand(static_cast<unsigned>(KTTickCount()));
        mix = static_cast<uint64_t>(std::rand());
    }
    return counter ^ mix;
}

// A one-at-a-time hash of the current time text: the first counter.
uint32_t SeedFromTime() {
    char text[kTimeTextSize] = "";
    KTTimeString(text);
    uint64_t h = 1;
    for (const char *p = text; *p != '\0'; ++p) {
        h += static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(*p)));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return static_cast<uint32_t>(h ^ (h >> 16)) + 1;
}

}  // namespace

void ClientServerCacheInit() {
    ServerKeyState &state = ServerKey();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.started) return;
    state.started = true;
    state.counter = SeedFromTime();
    state.key = MixCacheKey(state.counter);
}

void ClientServerCacheCleanup() {
    ServerKeyState &state = ServerKey();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.started) return;
    state.key = 0;
    state.started = false;
}

uint64_t GenerateServerIniCacheKey(uint64_t value) {
    ServerKeyState &state = ServerKey();
    std::lock_guard<std::mutex> guard(state.lock);
    if (value != state.lastSource) {
        state.lastSource = value;
        ++state.counter;
        state.key = MixCacheKey(state.counter);
    }
    return state.key;
}

uint64_t ForceUpdateServerIniCacheKey(uint64_t value) {
    ServerKeyState &state = ServerKey();
    std::lock_guard<std::mutex> guard(state.lock);
    if (value != 0) state.lastSource = value;
    ++state.counter;
    state.key = MixCacheKey(state.counter);
    return state.key;
}

uint64_t GenerateDataStoreCacheKey(const char *name, const char *dateText) {
    const char *next = dateText != nullptr ? dateText : "";
    const auto x = static_cast<uint64_t>(KTStrVal(next, &next));
    const auto y = static_cast<uint64_t>(KTStrVal(next, &next));
    const auto z = static_cast<uint64_t>(KTStrVal(next, &next));
    const uint64_t fromDate = ((x * 100 + y) * 10000 + z) * 100;

    uint64_t b = 0;
    for (const char *p = name != nullptr ? name : ""; *p != '\0'; ++p) {
        b += static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(*p)));
        b *= 33;
        b ^= b >> 3;
    }
    b *= 5;
    b ^= b >> 6;
    b *= 129;
    return fromDate + b % 100;
}

}  // namespace kt::house
