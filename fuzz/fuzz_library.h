// The start of the library shared by the fuzz targets: the application
// "ktfuzz" begun as a host begins it, with the configuration file
// "ktfuzz.ini" that the build puts beside the targets. Its directory becomes
// the program directory, so the language file "ktfuzz.044" there is found
// whatever the working directory. A start-up that fails ends the process
// with its status and text: a target on a half-started library would not
// fuzz what it means to.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kt_general.h"

namespace kt::fuzz {

// The directory of the running program ("" when it cannot be read).
inline std::string ProgramDirectory() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string program(path, static_cast<size_t>(length));
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

// KTBeginLibrary for the fuzz targets; aborts unless it answers 0. flags are
// the application flags (the default: no log file, no console output).
inline void BeginLibrary(uint64_t flags = KT_APPMODE_NO_LOG_FILE | KT_APPMODE_NO_CONSOLE) {
    const std::string configuration = ProgramDirectory() + "/ktfuzz.ini";
    const StatusCode status = KTBeginLibrary("ktfuzz", "1.00", ":1 :1.0", flags, configuration.c_str(), nullptr);
    if (status != KT_OK) {
        const char *text = KTErrMsg(status);
        std::fprintf(stderr, "ktfuzz: KTBeginLibrary answered %d (%s); configuration %s\n", status,
                     text != nullptr ? text : "no text", configuration.c_str());
        std::abort();
    }
}

// The one host of a target (Host: default-constructible, ok() when ready),
// made at the first input after the library began and ended at exit; a
// host that could not be made stops the target.
template <class Host>
const Host &StaticHost() {
    static const Host host;
    if (!host.ok()) __builtin_trap();
    return host;
}

}  // namespace kt::fuzz
