// Locating the main configuration file and printing the revision table.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/kt_lifecycle_internal.h"
#include "kernel/kt_startup_steps.h"
#include "kt_file_name.h"
#include "kt_general.h"

namespace kt {

bool g_dataDirFromCommandLine = false;

namespace {
bool g_located = false;
bool g_found = false;

// Replaces gsIniDefault with the full path only on success; a failed search leaves it alone, so
// the caller can try another name.
bool Search(const char *name) {
    char full[KT_PATH_SIZE];
    if (name == nullptr || name[0] == '\0') return false;
    if (!KTSearchForFile(full, name, "ini", "PATH")) return false;
    CopyField(gsIniDefault, sizeof gsIniDefault, full);
    return true;
}
}  // namespace

void ForgetMainConfiguration() {
    g_located = false;
    g_found = false;
    g_dataDirFromCommandLine = false;
}

extern "C" KT_API int LocateIniFile(void) { return LocateMainConfiguration() ? 1 : 0; }

// Searches once and remembers a failure as well as a success: later calls return g_found until
// ForgetMainConfiguration clears the state.
bool LocateMainConfiguration() {
    if (g_located) return g_found;
    g_located = true;
    // A file name already set, or the program-directory mode, leaves KTINI unread, its section
    // included.
    if (gsIniDefault[0] == '\0' && (gdwAppMode & KT_APPMODE_PROGDIR_ONLY) == 0) {
        // KTINI holds "file[,section[,...]]".
        const char *variable = std::getenv("KTINI");
        if (variable != nullptr && variable[0] != '\0') {
            std::string value = variable;
            size_t comma = value.find(',');
            // Without a comma, substr takes the whole value. "my.ini,web,x" gives file "my.ini"
            // and section "web"; ",web" sets only the section, and the default names below are
            // tried.
            CopyField(gsIniDefault, sizeof gsIniDefault, value.substr(0, comma).c_str());
            if (comma != std::string::npos && gsIniSection[0] == '\0') {
                std::string rest = value.substr(comma + 1);
                CopyField(gsIniSection, sizeof gsIniSection, rest.substr(0, rest.find(',')).c_str());
            }
        }
    }
    if (gsIniDefault[0] != '\0') {
        // A named file must exist: a missing one is an error even when the
        // application said a configuration file is optional.
        gdwAppMode &= ~static_cast<uint64_t>(KT_APPMODE_INI_OPTIONAL);
        // Search writes its result to gsIniDefault, so it gets a copy of the name.
        std::string name = gsIniDefault;
        g_found = Search(name.c_str());
    } else {
        // An empty gsAppIniFile fails at once in Search, which leads on to "ktcentre".
        g_found = Search(gsAppIniFile) || Search("ktcentre");
    }
    return g_found;
}

void PrintRevisionInformation() {
    KTLogPrint("Application revision information\n");
    KTLogPrint("  +  ... File has been checked in since checkpoint\n");
    KTLogPrint("  !  ... File has local changed since last checkin\n");
    KTLogPrint("\n");
    std::string marker = ":RES";
    marker += "DEFMARK:";
    for (const char *const *text = gapsRevisionInformation; *text != nullptr; ++text) {
        const char *p = *text;
        while (*p == '\n' || *p == '\r') ++p;
        // Prints only texts that start with the marker once leading line ends are skipped, whereas
        // AddLibraries accepts it at any position.
        if (std::strncmp(p, marker.c_str(), marker.size()) == 0) KTLogPrint(p + marker.size());
    }
    KTLogPrint("\n");
}

}  // namespace kt
