// The print file of the dump printer and the Print functions, each of which
// formats one piece with its typed arguments and writes it there.
//
// Each piece is formatted in a buffer of the calling thread's stack, so that
// two threads that dump at once interleave whole pieces and never share a
// buffer.
#include <atomic>

#include "kernel/log/kt_dump_internal.h"
#include "kt_dump.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::dump {
namespace {
// -1 until a dump page is opened or a file chosen: nothing is written to a
// descriptor that the dump writers did not choose.
std::atomic<int> g_printFile{-1};
}  // namespace

int CurrentPrintFile() { return g_printFile.load(std::memory_order_relaxed); }

StatusCode PrintFormatted(const char *psFormat, std::initializer_list<PrintArg> args) {
    char buffer[KT_PRINT_BUFFER_SIZE];
    if (FormatHtml(buffer, sizeof buffer, psFormat, std::span<const PrintArg>(args.begin(), args.size())) < 0) {
        return _ErrorSignal(KT_ERR_PRINT_TOO_LONG, "Print buffer", 1);
    }
    return KTFilePrint(CurrentPrintFile(), buffer);
}

}  // namespace kt::dump

using kt::dump::PrintArg;
using kt::dump::PrintFormatted;

extern "C" KT_API int SetPrintFile(int hFile) {
    kt::dump::g_printFile.store(hFile, std::memory_order_relaxed);
    return hFile;
}

extern "C" KT_API StatusCode Print(const char *psFormat) { return PrintFormatted(psFormat, {}); }

extern "C" KT_API StatusCode PrintBool(const char *psFormat, int bValue) {
    return PrintFormatted(psFormat, {PrintArg::Signed(bValue != 0 ? 'T' : 'F')});
}

extern "C" KT_API StatusCode PrintChar(const char *psFormat, char cValue) {
    return PrintFormatted(psFormat, {PrintArg::Signed(static_cast<signed char>(cValue))});
}

extern "C" KT_API StatusCode PrintDword(const char *psFormat, uint64_t qwValue) {
    return PrintFormatted(psFormat, {PrintArg::Unsigned(qwValue)});
}

extern "C" KT_API StatusCode PrintInt(const char *psFormat, int32_t iValue) {
    return PrintFormatted(psFormat, {PrintArg::Signed(iValue)});
}

extern "C" KT_API StatusCode PrintPointer(const char *psFormat, const void *pvValue) {
    return PrintFormatted(psFormat, {PrintArg::Pointer(pvValue)});
}

extern "C" KT_API StatusCode PrintString(const char *psFormat, const char *psValue) {
    return PrintFormatted(psFormat, {PrintArg::String(psValue)});
}

extern "C" KT_API StatusCode PrintSword(const char *psFormat, int32_t iValue) {
    return PrintFormatted(psFormat, {PrintArg::Signed(iValue)});
}

extern "C" KT_API StatusCode PrintWord(const char *psFormat, uint32_t dwValue) {
    return PrintFormatted(psFormat, {PrintArg::Unsigned(dwValue)});
}

extern "C" KT_API StatusCode PrintWordDword(const char *psFormat, uint32_t dwValue, uint64_t qwValue) {
    return PrintFormatted(psFormat, {PrintArg::Unsigned(dwValue), PrintArg::Unsigned(qwValue)});
}
