// Text lines: reading one line with any line end (LF, CR LF or a lone CR),
// stored as LF, and writing text with every line end written as LF.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kernel/files/kt_file_internal.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace {

// Bytes read from the file in one piece while looking for a line end.
constexpr size_t kLinePiece = 64;

// Moves the position back over bytes read beyond the line.
bool GiveBack(int handle, size_t count) {
    return count == 0 || lseek(handle, -static_cast<off_t>(count), SEEK_CUR) >= 0;
}

// Reads one byte after a CR that ended a piece and keeps it only when it is
// the LF of a CR LF. False on a read or seek error.
bool SkipLineFeed(int handle) {
    char next;
    const int64_t got = kt::files::ReadUpTo(handle, &next, 1);
    if (got < 0) return false;
    return got == 0 || next == '\n' || GiveBack(handle, 1);
}

}  // namespace

// The pieces read never hold more bytes than the buffer has room left, so
// that each scanned byte stores at most one character; a CR is judged by the
// byte after it (read on its own when the CR ended a piece); the bytes read
// beyond the line go back to the file. A CR at the very end of the file ends
// its line like any other CR and is consumed.
extern "C" KT_API int64_t KTFileReadLn(int hFile, char *psBuffer, uint64_t nSize) {
    if (psBuffer == nullptr || nSize == 0) return 0;
    const uint64_t maxChars = nSize - 1;
    uint64_t stored = 0;
    bool ended = false;
    bool failed = false;
    while (!ended && !failed && stored < maxChars) {
        char piece[kLinePiece];
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof piece, maxChars - stored));
        const int64_t got = kt::files::ReadUpTo(hFile, piece, want);
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        const size_t count = static_cast<size_t>(got);
        size_t scanned = 0;
        while (scanned < count && !ended) {
            const char c = piece[scanned++];
            if (c == '\n') {
                psBuffer[stored++] = '\n';
                ended = true;
            } else if (c == '\r') {
                psBuffer[stored++] = '\n';
                ended = true;
                if (scanned < count) {
                    if (piece[scanned] == '\n') ++scanned;
                } else if (!SkipLineFeed(hFile)) {
                    failed = true;
                }
            } else {
                psBuffer[stored++] = c;
            }
        }
        if (!GiveBack(hFile, count - scanned)) failed = true;
    }
    psBuffer[stored] = '\0';
    if (failed) _ErrorSignal(KT_ERR_READ_SEEK, nullptr, 1);
    return static_cast<int64_t>(stored);
}

extern "C" KT_API StatusCode KTFilePrint(int hFile, const char *psText) {
    if (psText == nullptr) return KT_OK;
    const char *run = psText;
    for (;;) {
        const size_t length = std::strcspn(run, "\r\n");
        StatusCode status = kt::files::WriteExact(hFile, run, length);
        if (status == KT_OK && run[length] != '\0') status = kt::files::WriteExact(hFile, "\n", 1);
        if (status != KT_OK) return _ErrorSignal(status, nullptr, 1);
        if (run[length] == '\0') return KT_OK;
        run += length + ((run[length] == '\r' && run[length + 1] == '\n') ? 2 : 1);
    }
}
