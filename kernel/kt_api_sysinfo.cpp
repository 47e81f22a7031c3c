// The system information: the list of labelled lines that KTListSysInfo
// builds (program, release, libraries, data, configuration, directories,
// memory, and what components and the host add), and KTSystemInfo, which
// keeps one such list and hands it out line by line.
// kt-build: own-unit
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/kt_api_internal.h"
#include "kernel/kt_started.h"
#include "kt_api.h"
#include "kt_dataset.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace {

constexpr const char *kMaker = "ktaddr developers";
constexpr int kMaxHostLength = 65534;

// The list kept by KTSystemInfo, and the node through which the last
// shut-down frees it (its blocks must go back before the allocator stops).
// Both under ghThreadLock.
HLIST g_keptList = nullptr;
HookNode g_keptListNode;

// Adds formatted lines to a list; the first failure stops further adding.
class LineWriter {
public:
    explicit LineWriter(HLIST list) : list_(list) {}

    __attribute__((format(printf, 2, 3))) void Add(const char *format, ...) {
        if (status_ != KT_OK) return;
        char line[600];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        status_ = _ListAdd(list_, line, nullptr);
    }

    StatusCode status() const { return status_; }

private:
    HLIST list_;
    StatusCode status_ = KT_OK;
};

// The marker that opens the listed part of a revision text, assembled at
// run time so that it occurs in the library's data only inside those texts.
std::string RevisionMarker() {
    std::string marker = ":RES";
    marker += "DEF";
    marker += "MARK:";
    return marker;
}

void AddLibraries(LineWriter &out) {
    out.Add("Libraries:");
    const std::string marker = RevisionMarker();
    for (const char *const *text = gapsRevisionInformation; *text != nullptr; ++text) {
        const char *found = std::strstr(*text, marker.c_str());
        if (found == nullptr) continue;
        const char *start = found + marker.size();
        size_t length = std::strlen(start);
        while (length != 0 && (start[length - 1] == '\n' || start[length - 1] == '\r')) --length;
        out.Add("%.*s", static_cast<int>(length), start);
    }
}

void AddDataVersion(LineWriter &out) {
    char version[sizeof gsIniCheckDate];
    KTStrCpyMax(version, gsIniCheckDate, sizeof version);
    if (version[0] == '\0') return;
    out.Add("Data:\t%s", version);
    if (ghGlobalDataSet == nullptr) return;
    char line[KT_DATASET_TEXT_SIZE];
    for (uint64_t i = 0; KTDataSetCopyright(ghGlobalDataSet, i, line, sizeof line) == KT_OK; ++i) {
        out.Add("\t(c) %s", line);
    }
}

void AddDirectories(LineWriter &out) {
    out.Add("Prog Dir:\t%s", gsProgDir);
    out.Add("Home Dir:\t%s", gsHomeDir);
    char directory[KT_PATH_SIZE];
    for (uint32_t i = 0; KTGetDataDirEx(i, directory) != 0; ++i) {
        out.Add(i == 0 ? "Data Dir:\t%s" : "\t%s", directory);
    }
    out.Add("Temp Dir:\t%s", gsTempDir);
    out.Add("Log File:\t%s", gsLogFileName[0] != '\0' ? gsLogFileName : "<disabled>");
}

void AddMemory(LineWriter &out) {
    MemUsage usage{};
    KTMemUsage(&usage);
    char limit[40] = "";
    if (usage.qwLimit < 0xFFFFFFFFu) {
        std::snprintf(limit, sizeof limit, "max=%lu,", static_cast<unsigned long>(usage.qwLimit));
    }
    out.Add("Memory:\t%lu (%sallocs=%lu)", static_cast<unsigned long>(usage.qwHeapBytes), limit,
            static_cast<unsigned long>(usage.qwHeapAllocs));
    out.Add("Data:\t%lu (free=%lu)", static_cast<unsigned long>(usage.qwDataBytes),
            static_cast<unsigned long>(usage.qwFreeBytes));
    out.Add("Blocks:\t%lu (free=%lu)", static_cast<unsigned long>(usage.qwDataCount),
            static_cast<unsigned long>(usage.qwFreeBlocks));
}

// The components' lines, then the host's.
void AddHookLines(HLIST list) {
    _LockGrab(&ghHookChainLock);
    for (HookNode *node = gptSysInfoChain; node != nullptr; node = node->ptNext) {
        if (node->pfnCallback != nullptr) reinterpret_cast<KTSysInfoFn>(node->pfnCallback)(list);
    }
    _LockRelease(&ghHookChainLock);
    if (KTHookFn hook = gpfnSysInfoHook) reinterpret_cast<KTSysInfoFn>(hook)(list);
}

// Builds the system information into a new list: 0 and the list, or a
// status and no list.
StatusCode BuildSystemInformation(HLIST *out) {
    *out = nullptr;
    HLIST list = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
    if (list == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "system information", 1);
    LineWriter lines(list);
    lines.Add("Program:\t%s", gsAppName);
    lines.Add("Copyright:\t%s", kMaker);
    lines.Add("Release:\t%s%s", gsAppVer, gsAppRev);
    lines.Add("Platform:\tUnix");
    AddLibraries(lines);
    AddDataVersion(lines);
    lines.Add("%s", "");
    lines.Add("Config:\t%s", gsIniDefault[0] != '\0' ? gsIniDefault : "<none>");
    lines.Add("Section:\t%s", gsIniSection);
    AddDirectories(lines);
    AddMemory(lines);
    if (lines.status() != KT_OK) {
        KTListDelete(list);
        return lines.status();
    }
    AddHookLines(list);
    *out = list;
    return KT_OK;
}

// Init and exit callback on gptLibInitChain: the last shut-down frees the
// kept list.
int KeptListLibInit(int iPhase) {
    if (iPhase == 1) g_keptList = KTListDelete(g_keptList);
    return KT_OK;
}

}  // namespace

extern "C" KT_API HLIST KTListSysInfo(void) {
    HLIST list = nullptr;
    BuildSystemInformation(&list);
    return list;
}

extern "C" KT_API StatusCode KTSystemInfo(int iLine, char *psBuffer, int iLength) {
    _Function("KTSystemInfo");
    _GetIntVal("LineNo", iLine);
    _GetIntVal("LenBuff", iLength);
    const long room = iLength >= 0 && iLength <= kMaxHostLength ? iLength : 0;
    StatusCode status = KT_OK;
    _LockGrab(&ghThreadLock);
    if (!kt::LibraryStarted()) {
        status = _ErrorSignal(KT_ERR_SYSINFO_LIST, nullptr, 1);
    } else if (iLine < 0) {
        g_keptList = KTListDelete(g_keptList);
    } else {
        if (g_keptList == nullptr) {
            status = BuildSystemInformation(&g_keptList);
            if (status == KT_OK) {
                KTLibraryHookLock(&gptLibInitChain, &g_keptListNode, reinterpret_cast<KTHookFn>(KeptListLibInit),
                                  &ghThreadLock);
            }
        }
        if (status == KT_OK) {
            const auto position = static_cast<uint64_t>(iLine);
            const auto *line = static_cast<const char *>(KTListLock(g_keptList, position));
            if (line == nullptr) {
                status = KT_ERR_INDEX_PAST_END;
            } else {
                _PutStrRefNativeToOem("Buffer", psBuffer, 0, line, room);
                KTListUnLock(g_keptList, position);
            }
        }
    }
    _LockRelease(&ghThreadLock);
    return _ReturnInt(status);
}
