// Builds an equivalence store from arbitrary text, looks up fixed probes
// and the start of every line in both modes (with a token, so that numbers
// take fresh classes), recycles the search's classes, looks up again and
// releases: no crash, no leak, and lookups stay within their text.
//
// Input: byte 0: bit 0 a USA instance, bits 1-2 the range characters
// ("-", "-/", "-&", none), bit 3 one equivalence rule; the rest is the
// equivalence text (NUL-separated lines).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_library.h"
#include "kt_memory.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"

namespace fuzz_engine_equiv {

// built: the store was built whole (a failed build may hold a class that
// no line took).
void EquivFuzzLook(kt::engine::EngineInstance *instance, kt::engine::EngineToken *token, const std::string &text,
                   bool built) {
    for (uint32_t mode = 0; mode < 2; ++mode) {
        kt::engine::EquivResult result{};
        const char *cursor = text.c_str();
        if (kt::engine::GetEquivalence(instance, token, &cursor, &result, mode, 0, 0) != 0) continue;
        if (cursor < text.c_str() || cursor > text.c_str() + text.size()) __builtin_trap();
        if (result.extraCount > kt::engine::kEquivMaxExtras) __builtin_trap();
        if (built && result.equivClass >= instance->equiv.nextClass && result.equivClass != 0) __builtin_trap();
    }
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static const char *const kRangeChars[] = {"-", "-/", "-&", ""};
    auto instance = std::make_unique<kt::engine::EngineInstance>();
    instance->settings.country = (data[0] & 1) != 0 ? kt::engine::kCountryUsa : kt::engine::kCountryGbr;
    std::strcpy(instance->settings.baseRangeChars, kRangeChars[(data[0] >> 1) & 3]);
    std::strcpy(instance->settings.userRangeChars, "~:");
    if ((data[0] & 8) != 0) {
        instance->equiv.rules = static_cast<kt::engine::EquivalenceRule *>(
            _AllocFixed(KT_ALLOC_ZERO, sizeof(kt::engine::EquivalenceRule)));
        if (instance->equiv.rules != nullptr) instance->equiv.ruleCount = 1;
    }
    const char *text = reinterpret_cast<const char *>(data + 1);
    const uint64_t length = size - 1;
    const bool built = kt::engine::AddAllEquivalences(instance.get(), text, length) == 0;
    (void)kt::engine::CreateReuseEquivStore(&instance->equiv.reuse);

    std::vector<std::string> probes = {"FLAT 5", "12BIS", "12 BIS", "ST", "2500", "UNIT 5-7", "-", "#", "0012",
                                       "A.B", "99999999999999999999"};
    for (uint64_t at = 0; at < length && probes.size() < 40;) {
        const void *end = std::memchr(text + at, '\0', length - at);
        const uint64_t n = end != nullptr ? static_cast<uint64_t>(static_cast<const char *>(end) - (text + at))
                                          : length - at;
        probes.emplace_back(text + at, n < 24 ? n : 24);
        probes.emplace_back(text + at + (n / 2), n - n / 2 < 24 ? n - n / 2 : 24);
        at += n + 1;
    }
    auto token = std::make_unique<kt::engine::EngineToken>();
    for (const std::string &probe : probes) EquivFuzzLook(instance.get(), token.get(), probe, built);
    (void)kt::engine::RecycleEquivalences(instance->equiv.reuse);
    for (const std::string &probe : probes) EquivFuzzLook(instance.get(), token.get(), probe, built);
    const std::string whole(text, length);
    (void)kt::engine::EquivIsRange(instance.get(), token.get(), whole.c_str());
    KTFreeFixed(token->classCounts);
    KTFreeFixed(token->classSizes);
    KTFreeFixed(token->classStarts);
    kt::engine::ReleaseEngineInstance(instance.get());
    return 0;
}

}  // namespace fuzz_engine_equiv
