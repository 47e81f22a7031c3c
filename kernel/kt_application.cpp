// Beginning and ending an application: a host program that passes its
// command line and runs the kernel for its whole life.
#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/kt_lifecycle_internal.h"
#include "kernel/kt_started.h"
#include "kernel/kt_startup_steps.h"
#include "kt_api.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace {

// The program directory from argv[0], when none is known yet.
void ProgramDirectoryFromArgv(int argc, char **argv) {
    if (gsProgDir[0] != '\0' || argc <= 0 || argv[0] == nullptr || argv[0][0] == '\0') return;
    _ErrorDisable();
    char full[KT_PATH_SIZE];
    char name[KT_PATH_SIZE];
    if (KTCreateFileName(full, nullptr, argv[0], nullptr) != KT_OK ||
        KTParseFileName(full, gsProgDir, name, nullptr) != KT_OK) {
        // A failed parse must not leave partial text here: an empty gsProgDir still counts as
        // unknown, so SetProgramDirectory can later take the directory of the main configuration
        // file.
        gsProgDir[0] = '\0';
    }
    _ErrorEnable();
}

// Acts on one kernel option; gives 0 or the status that ends the reading.
StatusCode KernelOption(const char *name, const char *value) {
    // One letter is enough because the reader hands over the full name from the kernel's list,
    // even when the user typed a shortened one; only LOG and LANGUAGE share a first letter.
    switch (name[0]) {
        case 'D':
            kt::CopyField(gsDataDir, sizeof gsDataDir, value);
            // Makes SetDataDirectories use gsDataDir and pass over the DataDir setting together
            // with its continuation lines.
            kt::g_dataDirFromCommandLine = true;
            break;
        case 'E':
            gdwAppMode |= KT_APPMODE_ERRORS_CONSOLE;
            gbLogErrors = 1;
            break;
        case 'I':
            kt::CopyField(gsIniDefault, sizeof gsIniDefault, value);
            break;
        case 'L':
            if (name[1] == 'A') {
                const char *next = nullptr;
                int64_t number = KTStrVal(value, &next);
                // 0, a negative number, one beyond the field or no number at
                // all names no language.
                if (number <= 0 || number > int64_t{UINT32_MAX} || next == value) {
                    return _ErrorSignal(KT_ERR_BAD_ARGUMENT, value, 1);
                }
                gwLanguageCode = static_cast<uint32_t>(number);
            } else {
                gdwAppMode |= KT_APPMODE_ERRORS_CONSOLE;
                // A name set here wins over the LogFile setting, which OpenLogFile reads only
                // while this field is empty.
                kt::CopyField(gsLogFileName, sizeof gsLogFileName, value);
            }
            break;
        case 'S': {
            // Only the text before the first comma counts, so "Main,Extra" selects "Main";
            // FirstStartup cuts its section argument the same way.
            std::string section(value, std::strcspn(value, ","));
            kt::CopyField(gsIniSection, sizeof gsIniSection, section.c_str());
            break;
        }
        case 'V':
            kt::PrintRevisionInformation();
            break;
        default:
            break;
    }
    return KT_OK;
}

StatusCode ReadCommandLine(int argc, char **argv, const char *psOptions) {
    KTCmdLineStart(argc, argv, psOptions);
    StatusCode status = KT_OK;
    // KTCmdLineArg is not told these sizes: it writes up to 19 characters and a terminator to the
    // name, and up to 384 bytes to the value.
    char name[20];
    char value[384];
    while (true) {
        int result = KTCmdLineArg(name, value);
        if (result <= 0) {
            // Zero is the normal end of the arguments and equals KT_OK; a negative result is the
            // reader's error status.
            status = result;
            break;
        }
        if (result != 3) continue;  // the host reads its own options again
        status = KernelOption(name, value);
        if (status != KT_OK) break;
    }
    // Closes an at-sign file that is still open when an option ended the loop early.
    KTCmdLineEnd();
    return status;
}

}  // namespace

extern "C" KT_API StatusCode KTBeginApplication(const char *psName, const char *psVersion, const char *psRevision,
                                                uint64_t dwFlags, int argc, char **argv, const char *psOptions) {
    _LockGrab(&ghThreadLock);
    // Must be set before KTBeginLibrary runs, or FirstStartup would initialise the globals again
    // and lose what the command line put there.
    kt::g_applicationActive = true;
    InitAppGlobals();
    gbLogConsole = 1;
    gwLogMode |= KT_LOGMODE_CONSOLE;
    ErrorHandleMainStart(KT_ERRHANDLE_OWNER);
    SetAppParameters(psName, psVersion, psRevision, dwFlags);
    _LockRelease(&ghThreadLock);

    StatusCode lineStatus = KT_OK;
    if (argv != nullptr) {
        ProgramDirectoryFromArgv(argc, argv);
        lineStatus = ReadCommandLine(argc, argv, psOptions);
    }
    // The two null arguments keep the configuration file and section chosen by options. A bad
    // option does not prevent the start, so a failing status can be returned while the kernel is
    // running.
    StatusCode status = KTBeginLibrary(psName, psVersion, psRevision, gdwAppMode, nullptr, nullptr);
    return status != KT_OK ? status : lineStatus;
}

extern "C" KT_API void KTEndApplication(StatusCode iStatus) {
    if (!kt::LibraryStarted()) return;
    _LockGrab(&ghThreadLock);
    // Drops whatever count the libraries have left, say 3, to 1, so that the KTEndLibrary call
    // below reaches 0 and really stops the kernel.
    kt::SetLibraryStartCount(1);
    // Cleared before KTEndLibrary, which reports a negative iStatus only when no application is
    // active.
    kt::g_applicationActive = false;
    _LockRelease(&ghThreadLock);
    KTEndLibrary(iStatus);
    KTEndInstance();
}
