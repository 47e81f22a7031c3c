// The build of the equivalence store: range characters, the fixed
// punctuation, letters and numbers, the equivalence lines, the server-side
// filters.
#include <cstring>
#include <string>

#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_engine.h"
#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv_lines.h"
#include "verify/engine/equiv/engine_equiv_store.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {
namespace {

// Fills the trie in a fixed order: range characters, punctuation, letters and numbers, the
// request's lines, then the server-side filters. Range characters share one class, while the later
// steps offer StoreForm the number in equiv.nextClass and advance it by their own rules. The order
// therefore decides the class numbers, and a form met again keeps the class it got first. A
// failing step stops the ones after it.
constexpr uint64_t kBuildFirstClass = 3;
constexpr int kBuildNumbers = 2000;

// A single character stored with the range class.
StatusCode BuildRangeChar(EngineInstance *instance, char c) {
    const char form[2] = {c, '\0'};
    uint64_t equivClass = kEquivRangeClass;
    const StatusCode status = StoreForm(instance, nullptr, form, &equivClass, false, 0, 0);
    return status == KT_ERR_VOV_EQUIV_STORED ? KT_OK : status;
}

// A form with a class of its own. A form already stored (a range character
// that is a letter or digit) keeps its class; the number is still used so
// that the classes of the fixed forms do not move.
StatusCode BuildOwnClass(EngineInstance *instance, const char *form) {
    // StoreForm gets a local copy because it may replace it with the class a stored form already
    // has; nextClass must not follow that.
    uint64_t equivClass = instance->equiv.nextClass;
    const StatusCode status = StoreForm(instance, nullptr, form, &equivClass, false, 0, 0);
    if (status != KT_OK && status != KT_ERR_VOV_EQUIV_STORED) return status;
    ++instance->equiv.nextClass;
    return KT_OK;
}

bool BuildIsRangeChar(const EngineInstance *instance, char c) {
    const auto &settings = instance->settings;
    const size_t base = strnlen(settings.baseRangeChars, sizeof settings.baseRangeChars);
    const size_t user = strnlen(settings.userRangeChars, sizeof settings.userRangeChars);
    return std::memchr(settings.baseRangeChars, c, base) != nullptr ||
           std::memchr(settings.userRangeChars, c, user) != nullptr;
}

StatusCode BuildRangeAndFixed(EngineInstance *instance) {
    EngineSettings &settings = instance->settings;
    // Both texts are closed at their last byte, since the loops below run up to a NUL.
    settings.baseRangeChars[sizeof settings.baseRangeChars - 1] = '\0';
    settings.userRangeChars[sizeof settings.userRangeChars - 1] = '\0';
    StatusCode status = KT_OK;
    for (const char *p = settings.baseRangeChars; *p != '\0' && status == KT_OK; ++p) {
        status = BuildRangeChar(instance, *p);
    }
    ProcessUserChars(nullptr, 0, settings.userRangeChars, settings.baseRangeChars);
    for (const char *p = settings.userRangeChars; *p != '\0' && status == KT_OK; ++p) {
        status = BuildRangeChar(instance, *p);
    }
    // Range characters take no number from the counter, so the own classes start at 3 however many
    // of them were stored.
    instance->equiv.nextClass = kBuildFirstClass;
    kt::String fixed = "-/()*";
    if (settings.country == kCountryUsa) fixed += '#';
    for (const char c : fixed) {
        if (status != KT_OK) break;
        // Unlike a letter or digit, a punctuation mark that is a range character uses no number,
        // so every later class moves down by one.
        if (BuildIsRangeChar(instance, c)) continue;
        const char form[2] = {c, '\0'};
        status = BuildOwnClass(instance, form);
    }
    return status;
}

StatusCode BuildLettersAndNumbers(EngineInstance *instance) {
    StatusCode status = KT_OK;
    for (char c = 'a'; c <= 'z' && status == KT_OK; ++c) {
        const char form[2] = {c, '\0'};
        status = BuildOwnClass(instance, form);
    }
    // With no range character among the five marks and no '#', the marks take 3 to 7, 'a' to 'z' 8
    // to 33, and number n takes 34 + n, up to 2033 for 1999.
    for (int n = 0; n < kBuildNumbers && status == KT_OK; ++n) {
        status = BuildOwnClass(instance, std::to_string(n).c_str());
    }
    return status;
}

StatusCode BuildFilters(EngineInstance *instance) {
    const uint32_t count = EquivServerFilterCount(instance);
    for (uint32_t i = 0; i < count; ++i) {
        const char *text = EquivServerFilterText(instance, i);
        if (text == nullptr || *text == '\0') continue;
        const uint64_t flags = std::strstr(text, "CROSS") != nullptr ? kEquivAttrNotAfterSkip : 0;
        uint64_t equivClass = instance->equiv.nextClass;
        const StatusCode status = StoreForm(instance, nullptr, text, &equivClass, false, flags, 0);
        // A filter whose text is already stored uses no number, and the next filter is offered the
        // same one.
        if (status == KT_ERR_VOV_EQUIV_STORED) continue;
        if (status != KT_OK) return status;
        ++instance->equiv.nextClass;
    }
    return KT_OK;
}

}  // namespace

StatusCode AddAllEquivalences(EngineInstance *instance, const char *text, uint64_t length) {
    StatusCode status = BuildRangeAndFixed(instance);
    if (status == KT_OK) status = BuildLettersAndNumbers(instance);
    if (status == KT_OK && text != nullptr) status = AddEquivalenceLines(instance, text, length);
    if (status == KT_OK) status = BuildFilters(instance);
    // Set last, so that the capacity covers every class given out above: the highest is nextClass
    // - 1. A failed build leaves it as it was.
    if (status == KT_OK) instance->equiv.classCapacity = instance->equiv.nextClass;
    return status;
}

}  // namespace kt::engine
