// Internals of the dump printer: the typed arguments of a piece, the pure
// formatter that escapes inserted data for HTML, and the writer of a
// formatted piece to the print file.
#ifndef KT_DUMP_INTERNAL_H
#define KT_DUMP_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "kt_base.h"
#include "kt_ini.h"

namespace kt::dump {

// One argument of a formatted piece. Integers keep their value widened to 64
// bits (signed ones sign-extended), so that a conversion narrower than the
// argument sees the same low bits as the standard formatted print would.
struct PrintArg {
    enum class Kind { kInteger, kString, kPointer };
    Kind kind = Kind::kInteger;
    uint64_t bits = 0;
    const char *text = nullptr;
    const void *pointer = nullptr;

    static PrintArg Signed(int64_t value) { return {Kind::kInteger, static_cast<uint64_t>(value), nullptr, nullptr}; }
    static PrintArg Unsigned(uint64_t value) { return {Kind::kInteger, value, nullptr, nullptr}; }
    static PrintArg String(const char *value) { return {Kind::kString, 0, value, nullptr}; }
    static PrintArg Pointer(const void *value) { return {Kind::kPointer, 0, nullptr, value}; }
};

// Appends the text to the buffer with '<', '>', '&', '"' and '\'' replaced by
// their character references and 0 bytes dropped. Gives false, leaving *used
// unchanged, when the result (with a terminator) does not fit size bytes.
bool AppendHtmlEscaped(char *buffer, size_t size, size_t *used, std::string_view text);

// Formats psFormat with the arguments into buffer (size bytes, at least 1) by
// the rules of kt_dump.h: markup of the format as it stands, inserted %s and
// %c text escaped, unusable conversions written as their own text. Gives the
// length of the terminated text, or -1 when it does not fit (the buffer then
// holds an empty text). A NULL format is an empty one.
int64_t FormatHtml(char *buffer, size_t size, const char *psFormat, std::span<const PrintArg> args);

// Formats one piece into a print buffer of KT_PRINT_BUFFER_SIZE and writes it
// to the print file with KTFilePrint. Gives that status, or
// KT_ERR_PRINT_TOO_LONG (signalled, nothing written).
StatusCode PrintFormatted(const char *psFormat, std::initializer_list<PrintArg> args);

// The current print file (-1 when none was chosen).
int CurrentPrintFile();

// The text of a status code in a module of the language resource file, or
// nullptr when the module, the text or the file is not available.
const char *ResourceText(const char *psModule, int iCode);

// AppTraceLevel of the application section of the environment (0 when
// absent).
int64_t ReadAppTraceLevel(HINI hIni);

}  // namespace kt::dump

#endif
