// The key ForceConversion: lines of "target,source,source..." turned into
// the settings' forced conversions, one "source\0target\0" block per source.
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/client/settings/vrc_settings_steps.h"

namespace kt::vrc {
namespace {

// Reads ForceConversion line by line, splits each line at its commas and appends one allocated
// entry per source to the array in the settings record. The first failing allocation ends the
// read, and entries stored before it stay in the record with a matching count.
constexpr size_t kForceLineSize = 512;   // a line of at most 511 characters
constexpr size_t kForceWordSize = 256;   // a field of at most 255 characters

// Appends one entry; the count always equals the entries stored.
StatusCode AddConversion(VerifySettings &settings, const char *source, const char *target) {
    const uint64_t count = settings.dwForceConversionCount;
    auto **grown = static_cast<char **>(_ReAllocFixed(settings.ppsForceConversion, 0, (count + 1) * sizeof(char *)));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Allocating forced conversion", 1);
    // Stored at once, since the old pointer may no longer be valid and the entry allocation below
    // can still fail; the count then leaves out the new slot.
    settings.ppsForceConversion = grown;
    const size_t sourceLength = std::strlen(source);
    const size_t targetLength = std::strlen(target);
    // Two extra bytes hold the two NULs: source UK and target GB take 2 + 2 + 2 = 6 bytes.
    auto *entry = static_cast<char *>(_AllocFixed(0, sourceLength + targetLength + 2));
    if (entry == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Allocating forced conversion storage", 1);
    std::memcpy(entry, source, sourceLength + 1);
    std::memcpy(entry + sourceLength + 1, target, targetLength + 1);
    grown[count] = entry;
    settings.dwForceConversionCount = static_cast<uint32_t>(count + 1);
    return KT_OK;
}

StatusCode AddLine(VerifySettings &settings, const char *line) {
    char target[kForceWordSize];
    const char *next = KTStrCpyDelim(target, line, sizeof target, ',');
    // GB,UK,Britain gives the entries UK to GB and Britain to GB; a target with no comma after it
    // adds nothing.
    while (next != nullptr) {
        char source[kForceWordSize];
        next = KTStrCpyDelim(source, next, sizeof source, ',');
        const StatusCode status = AddConversion(settings, source, target);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

StatusCode ReadForceConversion(VerifySettings &settings, const SettingsSource &source) {
    char line[kForceLineSize];
    if (source.Text("ForceConversion", nullptr, line, sizeof line) == 0) return KT_OK;
    // An empty following line ends the list, even if more lines come after it.
    do {
        const StatusCode status = AddLine(settings, line);
        if (status != KT_OK) return status;
    } while (KTIniGetNextEx(source.Ini(), line, sizeof line) != 0 && line[0] != '\0');
    return KT_OK;
}

}  // namespace kt::vrc
