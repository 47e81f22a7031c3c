// Console dialogue: texts for standard output, and questions answered by
// the host's input hook or on standard input.
#include <cstdio>
#include <cstring>

#include "kernel/log/kt_log_internal.h"
#include "kt_general.h"

namespace {

// Longest answer read from standard input, without its line end.
constexpr size_t kAnswerMax = 510;

// Reads one line of at most kAnswerMax characters into line, without its
// line end; the rest of a longer line is dropped so that it does not answer
// the next question. False at the end of input.
bool ReadAnswer(char (&line)[kAnswerMax + 2]) {
    if (std::fgets(line, sizeof line, stdin) == nullptr) return false;
    size_t length = std::strlen(line);
    if (length != 0 && line[length - 1] == '\n') {
        line[--length] = '\0';
    } else {
        int c;
        while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        }
    }
    if (length > kAnswerMax) line[length = kAnswerMax] = '\0';
    if (length != 0 && line[length - 1] == '\r') line[--length] = '\0';
    return true;
}

void CopyCut(char *buffer, size_t size, const char *text) {
    size_t length = strnlen(text, size - 1);
    std::memmove(buffer, text, length);
    buffer[length] = '\0';
}

}  // namespace

extern "C" KT_API void KTLogConsole(const char *psText) {
    if (psText == nullptr) return;
    kt::ErrorsSuspended quiet;
    kt::LibraryLockGuard guard(&ghTextLock);
    std::fputs(psText, stdout);
    std::fflush(stdout);
}

// Asks the input hook, or the console, for an answer of at most nSize - 1
// characters. Gives 1 with the answer in psBuffer (an empty console line
// takes a non-empty default), else 0 with psBuffer emptied. The question and
// answer are written to the log (the console answer to the log file only).
extern "C" KT_API int KTUserInput(const char *psPrompt, const char *psDefault, char *psBuffer, size_t nSize) {
    if (psBuffer == nullptr || nSize == 0) return 0;
    const char *shown = psPrompt != nullptr ? psPrompt : "?";
    char record[1024];
    int result;
    if (gpfnUserInputHook != nullptr) {
        result = gpfnUserInputHook("Input", shown, psDefault, psBuffer, nSize);
        psBuffer[nSize - 1] = '\0';  // whatever the hook left
        if (result != 0) {
            std::snprintf(record, sizeof record, "%s: %s\n", shown, psBuffer);
            KTLogPrint(record);
        }
    } else {
        const bool hasDefault = psDefault != nullptr && psDefault[0] != '\0';
        {
            kt::LibraryLockGuard guard(&ghTextLock);
            if (psPrompt != nullptr) {
                if (hasDefault) {
                    std::printf("%s [%s]: ", psPrompt, psDefault);
                } else {
                    std::printf("%s: ", psPrompt);
                }
            }
            std::fflush(stdout);
        }
        char line[kAnswerMax + 2];
        result = ReadAnswer(line) ? 1 : 0;
        if (result != 0) {
            CopyCut(psBuffer, nSize, line[0] == '\0' && hasDefault ? psDefault : line);
            std::snprintf(record, sizeof record, "%s: %s\n", shown, psBuffer);
            kt::ErrorsSuspended quiet;
            kt::LogPrint(record, kt::kLogFileOnly);
        }
    }
    if (result == 0) psBuffer[0] = '\0';
    return result;
}

extern "C" KT_API void KTUserOutput(const char *psText) {
    if (psText == nullptr) return;
    if (gpfnUserOutputHook != nullptr) gpfnUserOutputHook(psText);
    kt::ErrorsSuspended quiet;
    kt::LogPrint(psText, kt::kLogLines | kt::kLogForceConsole);
}
