// Where the general resources get their inputs: status texts of the language
// resource file and the trace level of an ini environment.
#include "kernel/log/kt_dump_internal.h"
#include "kt_general.h"
#include "kt_resource.h"

namespace kt::dump {

const char *ResourceText(const char *psModule, int iCode) {
    return _ResLookup(_ResModule(psModule, KT_RES_KIND_CODE), iCode);
}

int64_t ReadAppTraceLevel(HINI hIni) { return KTIniGetLongEx(hIni, gsIniSection, "AppTraceLevel", 0); }

}  // namespace kt::dump
