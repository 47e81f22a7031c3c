// Opening a dump page: naming and opening the dump file in the home
// directory, the page head and the line that says when and for whom the dump
// was written.
#include <cstdio>
#include <cstring>

#include "kernel/log/kt_dump_internal.h"
#include "kt_dump.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace {

using kt::dump::PrintArg;

// Opens "Dump<name><number>[_<tag>].html" in the home directory. The name
// and tag are labels, not paths: one holding a '/' is refused, so that a
// dump never lands outside the home directory.
StatusCode OpenDumpFile(uint64_t dwOpenFlags, const char *psName, int32_t iNumber, const char *psTag, int *phFile) {
    if (std::strchr(psName, '/') != nullptr || std::strchr(psTag, '/') != nullptr) {
        return _ErrorSignal(KT_ERR_DUMP_ARGUMENT, "Dump name or label holds a '/'", 1);
    }
    char fileName[KT_PATH_SIZE];
    const int length = std::snprintf(fileName, sizeof fileName, "Dump%s%d%s%s.html", psName, iNumber,
                                     psTag[0] != '\0' ? "_" : "", psTag);
    if (length < 0 || static_cast<size_t>(length) >= sizeof fileName) {
        return _ErrorSignal(KT_ERR_NAME_TOO_LONG, "Dump file name", 1);
    }
    return KTFileOpen(nullptr, nullptr, fileName, nullptr, dwOpenFlags | KT_DUMP_OPEN_FLAG, phFile);
}

// The line below the head of a page opened here.
StatusCode PrintOpeningLine(const char *psTag, int32_t iCount) {
    StatusCode status = PrintDateTimeTick();
    if (status == KT_OK) status = kt::dump::PrintFormatted("Dump count: %d, ", {PrintArg::Signed(iCount)});
    if (status == KT_OK) status = kt::dump::PrintFormatted("Called from: %s<br>\n", {PrintArg::String(psTag)});
    return status;
}

}  // namespace

extern "C" KT_API StatusCode OpenPrintFile(int hFile, uint64_t dwOpenFlags, const char *psName, int32_t iNumber,
                                           uint32_t dwFlags, const char *psTag, int32_t iCount, int *phFile) {
    const char *name = psName != nullptr ? psName : "";
    const char *tag = psTag != nullptr ? psTag : "";
    const bool opensFile = hFile == -1;
    if (opensFile) {
        // The file opened here is the caller's to close: without a place for
        // its handle it would be lost.
        if (phFile == nullptr) return _ErrorSignal(KT_ERR_DUMP_ARGUMENT, "No place for the dump file handle", 1);
        *phFile = -1;
        StatusCode status = OpenDumpFile(dwOpenFlags, name, iNumber, tag, phFile);
        if (status != KT_OK || *phFile == -1) return status;
        SetPrintFile(*phFile);
    }
    StatusCode status = KT_OK;
    if ((dwFlags & KT_DUMP_HEADER) != 0) status = PrintHtmlHeader(name, tag);
    if (status == KT_OK && opensFile) status = PrintOpeningLine(tag, iCount);
    if (status != KT_OK && opensFile) {
        // A page that cannot be begun is not handed out half written: the
        // caller ends its dump on a failure and would not close the file.
        KTFileClose(*phFile);
        *phFile = -1;
        SetPrintFile(-1);
    }
    return status;
}
