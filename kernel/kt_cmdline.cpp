// The command-line reader: host arguments, options of the application's and
// the kernel's lists, and at-sign files whose lines are further arguments.
//
// Meant for one thread at a time; its cursor is process-wide.
#include <algorithm>
#include <cstring>
#include <string>

#include "kt_file.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace {

constexpr size_t kMaxOptionName = 19;
constexpr size_t kDefaultValueSize = 384;
const char kHelpOptions[] = "-HELP-?";
const char kKernelOptions[] = "-VERSION-INI:-SECTION:-LOG:-DATADIR:-ERRORS-LANGUAGE:";

struct CommandLine {
    int argc = 0;
    char **argv = nullptr;
    std::string options;
    int position = 1;
    int atFile = -1;
};
CommandLine g_line;

void CloseAtFile() {
    if (g_line.atFile != -1) KTFileClose(g_line.atFile);
    g_line.atFile = -1;
}

// Printable after folding to ASCII.
bool IsPrintable(const char *text) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; ++p) {
        if ((gabyAsciiAttr[gachAsciiCodePage[*p]] & KT_ATTR_PRINTABLE) == 0) return false;
    }
    return true;
}

void CopyCut(char *out, size_t size, const char *text) {
    if (size == 0) return;
    size_t length = strnlen(text, size - 1);
    std::memmove(out, text, length);
    out[length] = '\0';
}

// Reads the next line of the at-sign file into value. Gives 1 with a raw
// argument, 0 at the end of the file (closed), or a status.
int NextFileLine(char *value, size_t size) {
    int64_t length = KTFileReadLn(g_line.atFile, value, size);
    if (length <= 0) {
        CloseAtFile();
        return 0;
    }
    if (static_cast<uint64_t>(length) + 1 >= size && value[length - 1] != '\n') {
        _ErrorSignal(KT_ERR_ATFILE_LINE_TOO_LONG, nullptr, 1);
        char rest[256];
        int64_t more;
        do {
            more = KTFileReadLn(g_line.atFile, rest, sizeof rest);
        } while (more > 0 && rest[more - 1] != '\n');
        return KT_ERR_ATFILE_LINE_TOO_LONG;
    }
    if (value[length - 1] == '\n') value[length - 1] = '\0';
    return 1;
}

// Finds "-NAME" in a list; gives where the option begins or NULL.
const char *FindOption(const char *list, const std::string &dashedName) {
    return list == nullptr ? nullptr : std::strstr(list, dashedName.c_str());
}

}  // namespace

extern "C" KT_API void KTCmdLineStart(int argc, char **argv, const char *psOptions) {
    CloseAtFile();
    g_line.argc = argv == nullptr ? 0 : argc;
    g_line.argv = argv;
    g_line.options = psOptions == nullptr ? "" : psOptions;
    g_line.position = 1;
}

extern "C" KT_API void KTCmdLineEnd(void) { CloseAtFile(); }

extern "C" KT_API int KTCmdLineArgEx(char *psName, char *psValue, size_t nSize) {
    if (psName == nullptr || psValue == nullptr || nSize == 0) return KT_ERR_BAD_ARGUMENT;
    psName[0] = '\0';
    psValue[0] = '\0';

    // The next raw argument: from the at-sign file, else from argv.
    bool fromFile = false;
    while (true) {
        if (g_line.atFile != -1) {
            int got = NextFileLine(psValue, nSize);
            if (got < 0) return got;
            if (got == 1) {
                fromFile = true;
                break;
            }
            continue;
        }
        if (g_line.position >= g_line.argc) return 0;
        const char *element = g_line.argv[g_line.position++];
        if (element == nullptr) element = "";
        if (element[0] == '@') {
            StatusCode status = KTFileOpen(nullptr, nullptr, element + 1, nullptr, 0, &g_line.atFile);
            if (status != KT_OK) {
                g_line.atFile = -1;
                return status;
            }
            continue;
        }
        if (!IsPrintable(element)) {
            _ErrorSignal(KT_ERR_NOT_PRINTABLE, element, 1);
            return _ErrorSignal(KT_ERR_BAD_ARGUMENT, nullptr, 0);
        }
        CopyCut(psValue, nSize, element);
        break;
    }

    if (psValue[0] != '-') return 2;

    // The option's name: after the '-' up to ':', a blank or the end.
    size_t nameEnd = 1 + std::strcspn(psValue + 1, ": ");
    std::string name(psValue + 1, nameEnd - 1);
    if (name.size() > kMaxOptionName) name.resize(kMaxOptionName);
    for (char &c : name) c = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(c)]);
    if (name.empty()) return _ErrorSignal(KT_ERR_BAD_ARGUMENT, psValue, 1);
    std::string argument = psValue;
    std::memmove(psValue, psValue + nameEnd, std::strlen(psValue + nameEnd) + 1);

    std::string dashed = "-" + name;
    int result = 1;
    const char *found = FindOption(g_line.options.c_str(), dashed);
    if (found == nullptr) {
        result = 4;
        found = FindOption(kHelpOptions, dashed);
    }
    if (found == nullptr) {
        result = 3;
        found = FindOption(kKernelOptions, dashed);
    }
    if (found == nullptr) return _ErrorSignal(KT_ERR_BAD_ARGUMENT, argument.c_str(), 1);

    // The option's full name from the list; ':' marks one that takes a value.
    size_t fullLength = std::strcspn(found + 1, ":-");
    CopyCut(psName, std::min<size_t>(fullLength, kMaxOptionName) + 1, found + 1);
    if (found[1 + fullLength] == ':') {
        if (!fromFile && psValue[0] == '\0' && g_line.position < g_line.argc) {
            const char *next = g_line.argv[g_line.position];
            if (next == nullptr) next = "";
            if (next[0] != '-') {
                CopyCut(psValue, nSize, next);
                ++g_line.position;
            }
        }
        if (psValue[0] == ':' || psValue[0] == ' ') std::memmove(psValue, psValue + 1, std::strlen(psValue));
    }
    return result;
}

extern "C" KT_API int KTCmdLineArg(char *psName, char *psValue) {
    return KTCmdLineArgEx(psName, psValue, kDefaultValueSize);
}
