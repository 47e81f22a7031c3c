// The trace functions of exported calls: each copies an argument in or a
// result out (converting host texts between the OEM code page and the
// native text) and, while tracing is on, writes one trace line for it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/kt_api_internal.h"
#include "kt_api.h"
#include "kt_general.h"
#include "kt_string.h"

namespace {

// The library's own text.
constexpr CodePageId kNativeCodePage = KT_CP_ANSI_1252;
// Diacritics removal mode of _PutStrRefAnsiToOem.
constexpr uint32_t kAnsiToOemDiacriticsMode = 16;
// Bytes of binary data shown in a trace line.
constexpr size_t kBinaryShown = 79;

const char *Label(const char *label) { return label == nullptr ? "" : label; }

const char *TextOrEmpty(const char *text) { return text == nullptr ? "" : text; }

bool SameCodePage(CodePageId a, CodePageId b) {
    return (a & ~KT_CP_STRIP_DIACRITICS) == (b & ~KT_CP_STRIP_DIACRITICS);
}

// Formats a trace line and writes it. A line too long for the stack buffer
// is formatted again on the heap; without memory it goes out cut, still
// ending with its line break.
__attribute__((format(printf, 1, 2))) void TraceFormat(const char *format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (needed >= 0 && static_cast<size_t>(needed) >= sizeof line) {
        if (char *large = static_cast<char *>(std::malloc(static_cast<size_t>(needed) + 1))) {
            std::vsnprintf(large, static_cast<size_t>(needed) + 1, format, again);
            kt::api::ApiTraceWrite(large);
            std::free(large);
        } else {
            line[sizeof line - 2] = '\n';
            kt::api::ApiTraceWrite(line);
        }
    } else if (needed >= 0) {
        kt::api::ApiTraceWrite(line);
    }
    va_end(again);
}

// Up to kBinaryShown bytes of the data, each byte that is not printable
// after folding to ASCII as '.'; "<NULL>" without data.
void ShowBinary(const void *data, long length, char (&shown)[kBinaryShown + 1]) {
    if (data == nullptr) {
        std::snprintf(shown, sizeof shown, "<NULL>");
        return;
    }
    const size_t count = length <= 0 ? 0 : static_cast<size_t>(length) < kBinaryShown ? static_cast<size_t>(length)
                                                                                        : kBinaryShown;
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < count; ++i) {
        const bool printable = (gabyAsciiAttr[gachAsciiCodePage[bytes[i]]] & KT_ATTR_PRINTABLE) != 0;
        shown[i] = printable ? static_cast<char>(bytes[i]) : '.';
    }
    shown[count] = '\0';
}

// The host's text converted from the OEM code page into the native text.
void OemToNative(char *buffer, long size, const char *text) {
    if (buffer == nullptr || size <= 0) return;
    const auto n = static_cast<size_t>(size);
    if (SameCodePage(gdwOemCodePageId, kNativeCodePage)) {
        KTStrCpyMax(buffer, text, n);
    } else {
        _StrConvertCodePage(buffer, n, kNativeCodePage, text, gdwOemCodePageId);
    }
}

// The native text converted into the OEM code page in the host's buffer,
// its diacritics removed first when the code page asks for it.
void NativeToOem(char *buffer, long size, int language, const char *text, uint32_t diacriticsMode) {
    if (buffer == nullptr || size <= 0) return;
    const auto n = static_cast<size_t>(size);
    const CodePageId oem = gdwOemCodePageId;
    const char *source = text;
    if ((oem & KT_CP_STRIP_DIACRITICS) != 0) {
        KTRemoveDiacriticsEx(diacriticsMode, language != 0 ? language : static_cast<int>(gwLanguageCode), buffer,
                             n, text, KT_STR_WHOLE);
        source = buffer;  // converted in place below
    }
    if (SameCodePage(oem, kNativeCodePage)) {
        if (source != buffer) KTStrCpyMax(buffer, source, n);
    } else {
        _StrConvertCodePage(buffer, n, oem, source, kNativeCodePage);
    }
}

char *PutNativeToOem(const char *label, char *buffer, int language, const char *text, long size,
                     uint32_t diacriticsMode) {
    const char *native = TextOrEmpty(text);
    if (kt::api::TraceOn()) TraceFormat("!     %s <- '%.100s'\n", Label(label), native);
    NativeToOem(buffer, size, language, native, diacriticsMode);
    return buffer;
}

}  // namespace

extern "C" {
KT_API void _Function(const char *psName) {
    if (kt::api::TraceOn()) TraceFormat("! Function: %s\n", Label(psName));
}

KT_API char *_GetStrVal(const char *psLabel, const char *psText, char *psBuffer, long lSize) {
    const char *text = TextOrEmpty(psText);
    const bool copied = psBuffer != nullptr && lSize > 0;
    if (copied) KTStrCpyMax(psBuffer, text, static_cast<size_t>(lSize));
    if (kt::api::TraceOn()) TraceFormat("!     %s -> '%.100s'\n", Label(psLabel), copied ? psBuffer : text);
    return psBuffer;
}

KT_API char *_PutStrRef(const char *psLabel, char *psBuffer, const char *psText, long lSize) {
    const char *text = TextOrEmpty(psText);
    if (kt::api::TraceOn()) TraceFormat("!     %s <- '%.100s'\n", Label(psLabel), text);
    if (psBuffer != nullptr && lSize > 0) KTStrCpyMax(psBuffer, text, static_cast<size_t>(lSize));
    return psBuffer;
}

KT_API int _GetIntVal(const char *psLabel, int iValue) {
    if (kt::api::TraceOn()) TraceFormat("!     %s -> %d\n", Label(psLabel), iValue);
    return iValue;
}

KT_API long _GetLongVal(const char *psLabel, long lValue) {
    if (kt::api::TraceOn()) TraceFormat("!     %s -> %ld\n", Label(psLabel), lValue);
    return lValue;
}

KT_API void _PutIntRef(const char *psLabel, int *piRef, int iValue) {
    if (kt::api::TraceOn()) TraceFormat("!     %s <- %d\n", Label(psLabel), iValue);
    if (piRef != nullptr) *piRef = iValue;
}

KT_API void _PutLongRef(const char *psLabel, long *plRef, long lValue) {
    if (kt::api::TraceOn()) TraceFormat("!     %s <- %ld\n", Label(psLabel), lValue);
    if (plRef != nullptr) *plRef = lValue;
}

KT_API void *_GetBinVal(const char *psLabel, void *pvData, long lLength) {
    if (kt::api::TraceOn()) {
        char shown[kBinaryShown + 1];
        ShowBinary(pvData, lLength, shown);
        TraceFormat("!     %s -> '%.100s' (%ld)\n", Label(psLabel), shown, lLength);
    }
    return pvData;
}

KT_API void *_GetBinRef(const char *psLabel, void *pvData, long lLength) { return pvData; }

KT_API void _PutBinRef(const char *psLabel, const void *pvData, long lLength) {
    if (kt::api::TraceOn()) {
        char shown[kBinaryShown + 1];
        ShowBinary(pvData, lLength, shown);
        TraceFormat("!     %s <- '%.100s' (%ld)\n", Label(psLabel), shown, lLength);
    }
}

KT_API int _ReturnInt(int iValue) {
    if (kt::api::TraceOn()) TraceFormat("!     return %d\n", iValue);
    return iValue;
}

KT_API long _ReturnLong(long lValue) {
    if (kt::api::TraceOn()) TraceFormat("!     return %ld\n", lValue);
    return lValue;
}

KT_API void _Return(void) {
    if (kt::api::TraceOn()) TraceFormat("!     return\n");
}

KT_API char *_GetStrValOemToNative(const char *psLabel, const char *psText, char *psBuffer, long lSize) {
    const char *text = TextOrEmpty(psText);
    OemToNative(psBuffer, lSize, text);
    if (kt::api::TraceOn()) {
        TraceFormat("!     %s -> '%.100s'\n", Label(psLabel), psBuffer != nullptr && lSize > 0 ? psBuffer : text);
    }
    return psBuffer;
}

KT_API char *_GetStrValOemToAnsi(const char *psLabel, const char *psText, char *psBuffer, long lSize) {
    if (kt::api::TraceOn()) {
        TraceFormat("!     %s -> '%.100s'\n", Label(psLabel), psText == nullptr ? "<NULL>" : psText);
    }
    OemToNative(psBuffer, lSize, TextOrEmpty(psText));
    return psBuffer;
}

KT_API char *_PutStrRefNativeToOem(const char *psLabel, char *psBuffer, int iLanguage, const char *psText,
                                   long lSize) {
    return PutNativeToOem(psLabel, psBuffer, iLanguage, psText, lSize, 0);
}

KT_API char *_PutStrRefAnsiToOem(const char *psLabel, char *psBuffer, int iLanguage, const char *psText,
                                 long lSize) {
    return PutNativeToOem(psLabel, psBuffer, iLanguage, psText, lSize, kAnsiToOemDiacriticsMode);
}
}
