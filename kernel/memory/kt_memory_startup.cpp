// Starting and stopping the fixed-block allocator: the choice of allocator
// and statistics (MemAllocator), the size classes (MemBlocks and its
// continuation lines, or the default classes), the limit (MemLimit), and the
// class table with its globals.
#include <cstdio>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "kernel/log/kt_log_internal.h"
#include "kernel/memory/kt_memory_internal.h"
#include "kernel/ini/kt_settings.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

extern "C" {
KT_API PoolType *gpatPoolTypes;
KT_API uint32_t gwNumPoolTypes;
// 0 (pools) until a start-up chooses: outside a start-up no class table
// exists and _AllocFixed gives NULL rather than a block that a later
// start-up's allocator could not free.
KT_API uint32_t gwMemAllocator;
}

extern "C" KT_API const uint64_t gpadwMemBlocks[] = {7, 8, 500, 16, 250, 32, 125, 64, 62, 128, 31, 256, 15, 512, 7};

namespace {

constexpr uint64_t kMinBlockSize = sizeof(void *);
constexpr size_t kMaxAllocatorWord = 9;

struct ClassSetting {
    uint64_t size;   // rounded up to a multiple of 8
    uint32_t count;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next blank-delimited word of text from pos, pos moved past it.
std::string_view NextWord(std::string_view text, size_t &pos) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !IsBlank(text[pos])) ++pos;
    return text.substr(start, pos - start);
}

bool EqualsFolded(std::string_view word, const char *name) {
    return word.size() == std::char_traits<char>::length(name) && strncasecmp(word.data(), name, word.size()) == 0;
}

// MemAllocator: a first word "Plain" selects the plain allocator, anything
// else the pools; a second word "NoStats" turns the statistics off.
void ReadAllocatorChoice() {
    std::string value = "Plain NoStats";
    kt::SettingText("MemAllocator", value);
    size_t pos = 0;
    std::string_view first = NextWord(value, pos);
    first = first.substr(0, kMaxAllocatorWord);
    std::string_view second = NextWord(value, pos);
    gwMemAllocator = EqualsFolded(first, "Plain") ? 1 : 0;
    if (EqualsFolded(second, "NoStats")) gbMemStats = 0;
}

StatusCode ConfigError(const char *detail) { return _ErrorSignal(KT_ERR_MEM_CONFIG, detail, 1); }

// Checks one continuation line of MemBlocks against the class before it and
// appends the class. Gives 0 or -1033 with its detail.
StatusCode ReadClassLine(const std::string &line, uint64_t previous, std::vector<ClassSetting> &classes) {
    const char *next = nullptr;
    const int64_t size = KTStrVal(line.c_str(), &next);
    const int64_t count = KTStrVal(next, nullptr);
    if (size < static_cast<int64_t>(kMinBlockSize)) {
        std::snprintf(gsKTBuffer, sizeof gsKTBuffer, "%ld < minimum block size of pointer, %lu", static_cast<long>(size),
                      static_cast<unsigned long>(kMinBlockSize));
        return ConfigError(gsKTBuffer);
    }
    const uint64_t wanted = static_cast<uint64_t>(size);
    const uint64_t rounded = wanted > kt::mem::kMaxPoolBytes ? wanted : kt::mem::RoundUp(wanted);
    if (rounded <= previous) {
        std::snprintf(gsKTBuffer, sizeof gsKTBuffer, "%lu < previous blocksize, %lu. Settings must be in size order",
                      static_cast<unsigned long>(wanted), static_cast<unsigned long>(previous));
        return ConfigError(gsKTBuffer);
    }
    if (count == 0) return ConfigError("cannot set 0 number of blocks");
    if (count < 0 || kt::mem::ClassPoolBytes(rounded, static_cast<uint64_t>(count)) == 0) {
        std::snprintf(gsKTBuffer, sizeof gsKTBuffer, "%ld blocks of %lu bytes do not fit in one pool",
                      static_cast<long>(count), static_cast<unsigned long>(wanted));
        return ConfigError(gsKTBuffer);
    }
    classes.push_back({rounded, static_cast<uint32_t>(count)});
    return KT_OK;
}

// The size classes: the default ones when MemBlocks is 0 or absent, else
// MemBlocks of them from its continuation lines. Stops at the first failure.
StatusCode ReadClasses(std::vector<ClassSetting> &classes) {
    const int64_t wanted = kt::SettingNumber("MemBlocks", 0);
    if (wanted == 0) {
        for (uint64_t i = 0; i < gpadwMemBlocks[0]; ++i) {
            classes.push_back({gpadwMemBlocks[1 + 2 * i], static_cast<uint32_t>(gpadwMemBlocks[2 + 2 * i])});
        }
        return KT_OK;
    }
    std::vector<std::string> lines;
    kt::SettingLines("MemBlocks", lines);
    // A negative count cannot match any number of lines.
    if (wanted < 0) return ConfigError("Number of MemBlock ini lines does not match");
    uint64_t previous = 0;
    for (uint64_t i = 0; i < static_cast<uint64_t>(wanted); ++i) {
        if (i >= lines.size()) return ConfigError("Number of MemBlock ini lines does not match");
        StatusCode status = ReadClassLine(lines[i], previous, classes);
        if (status != KT_OK) return status;
        previous = classes.back().size;
    }
    return KT_OK;
}

void ReadLimit() {
    std::string value;
    if (!kt::SettingText("MemLimit", value)) return;
    const uint64_t limit = static_cast<uint64_t>(KTStrVal(value.c_str(), nullptr));
    kt::LibraryLockGuard guard(&ghMemStatsLock);
    gdwMaxMemBytes = limit;
}

uint64_t TableBytes(uint32_t classes) { return (static_cast<uint64_t>(classes) + 1) * sizeof(PoolType); }

}  // namespace

// Chooses the allocator and statistics and builds the class table from the
// application section. Gives 0, -1001 without memory for the table, or -1033
// for a bad MemBlocks configuration (then no class table exists). Called by
// the first start-up of the library, after the library locks exist.
extern "C" KT_API StatusCode MemStartup(void) {
    gwMemAllocator = 0;
    gbMemStats = 1;
    ReadAllocatorChoice();

    std::vector<ClassSetting> classes;
    StatusCode status = ReadClasses(classes);
    if (status == KT_OK) {
        const auto count = static_cast<uint32_t>(classes.size());
        auto *table = static_cast<PoolType *>(AllocBlockX(TableBytes(count), 0));
        if (table == nullptr) {
            status = _ErrorSignal(KT_ERR_NO_MEMORY, "MemStartup", 1);
        } else {
            for (uint32_t i = 0; i < count; ++i) kt::mem::InitPoolType(&table[i], classes[i].size, classes[i].count);
            kt::mem::InitPoolType(&table[count], 0, 1);
            gpatPoolTypes = table;
            gwNumPoolTypes = count;
        }
    }
    if (status != KT_OK) {
        gpatPoolTypes = nullptr;
        gwNumPoolTypes = 0;
    }
    ReadLimit();
    return status;
}

// Gives back every pool and the class table and turns the statistics on
// again. Blocks still handed out from pools become invalid.
extern "C" KT_API void MemShutdown(void) {
    if (gpatPoolTypes != nullptr) {
        kt::mem::KillAllPools();
        FreeBlockX(gpatPoolTypes, TableBytes(gwNumPoolTypes), 0);
        gpatPoolTypes = nullptr;
    }
    gwNumPoolTypes = 0;
    gbMemStats = 1;
}
