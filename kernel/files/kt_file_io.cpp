// Reading, writing and positions of open files: exact and partial reads,
// writes, fills, seeks, sizes and truncation, and the seek-then-transfer
// forms that keep a shared handle's seek and transfer together under
// ghFileLock.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "kernel/files/kt_file_internal.h"
#include "kernel/files/kt_file_positional.h"
#include "kernel/log/kt_log_internal.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"

namespace {

// Largest count handed to one system read or write; longer transfers are
// made piece by piece.
constexpr uint64_t kMaxPiece = uint64_t{1} << 30;

size_t PieceOf(uint64_t remaining) { return static_cast<size_t>(std::min(remaining, kMaxPiece)); }

}  // namespace

namespace kt::files {

// Loops until length bytes are in or the file ends, so a short count means the end of the file or
// an error after some bytes. A zero length returns 0 without touching the handle. The handle's
// position moves on by the count returned.
int64_t ReadUpTo(int handle, void *buffer, uint64_t length) {
    if (length != 0 && buffer == nullptr) return -1;
    auto *out = static_cast<unsigned char *>(buffer);
    uint64_t done = 0;
    while (done < length) {
        const ssize_t got = read(handle, out + done, PieceOf(length - done));
        if (got < 0) {
            // A signal interrupted the call before any byte moved; done is unchanged, so the same
            // piece is asked for again.
            if (errno == EINTR) continue;
            // Bytes already read stay delivered; the error shows on the next call.
            return done != 0 ? static_cast<int64_t>(done) : -1;
        }
        // Zero is the end of the file, not an error; without the break the loop would never
        // finish.
        if (got == 0) break;
        done += static_cast<uint64_t>(got);
    }
    return static_cast<int64_t>(done);
}

// The same loop and results as ReadUpTo, but each pread names its own place, offset + done, so the
// handle's position plays no part and no lock is taken.
int64_t ReadAt(int handle, uint64_t offset, void *buffer, uint64_t length) {
    if (length != 0 && buffer == nullptr) return -1;
    // A larger value would turn negative in the signed off_t.
    if (offset > static_cast<uint64_t>(INT64_MAX)) return -1;
    auto *out = static_cast<unsigned char *>(buffer);
    uint64_t done = 0;
    while (done < length) {
        const ssize_t got = pread(handle, out + done, PieceOf(length - done), static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return done != 0 ? static_cast<int64_t>(done) : -1;
        }
        if (got == 0) break;
        done += static_cast<uint64_t>(got);
    }
    return static_cast<int64_t>(done);
}

// A short read is an error here: with 10 bytes asked and 6 left, ReadUpTo returns 6 and the result
// is KT_ERR_READ_SEEK. Those 6 bytes are in the buffer by then and the position has moved past
// them.
StatusCode ReadExact(int handle, void *buffer, uint64_t length) {
    if (length == 0) return KT_OK;
    const int64_t got = ReadUpTo(handle, buffer, length);
    return got >= 0 && static_cast<uint64_t>(got) == length ? KT_OK : KT_ERR_READ_SEEK;
}

// Continues after short writes until all bytes are taken. A failure midway leaves the earlier
// pieces in the file, with the position after them.
StatusCode WriteExact(int handle, const void *data, uint64_t length) {
    if (length == 0) return KT_OK;
    if (data == nullptr) return KT_ERR_HEAD_BLOCK_SIZE;
    const auto *in = static_cast<const unsigned char *>(data);
    uint64_t done = 0;
    while (done < length) {
        const ssize_t put = write(handle, in + done, PieceOf(length - done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return StatusFromErrno(errno, FileOp::kWrite);
        }
        // No progress and no errno to map, so the status StatusFromErrno gives for a write is
        // returned directly; looping on could spin for ever.
        if (put == 0) return KT_ERR_HEAD_BLOCK_SIZE;
        done += static_cast<uint64_t>(put);
    }
    return KT_OK;
}

// lseek accepts a place past the end; the file grows only when something is written there.
StatusCode SeekTo(int handle, uint64_t offset) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return KT_ERR_READ_SEEK;
    if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) return StatusFromErrno(errno, FileOp::kSeek);
    return KT_OK;
}

}  // namespace kt::files

extern "C" KT_API StatusCode KTFileRead(int hFile, void *pvBuffer, uint64_t nLength) {
    const StatusCode status = kt::files::ReadExact(hFile, pvBuffer, nLength);
    return status == KT_OK ? KT_OK : _ErrorSignal(status, nullptr, 1);
}

extern "C" KT_API StatusCode KTFileWrite(int hFile, const void *pvData, uint64_t nLength) {
    const StatusCode status = kt::files::WriteExact(hFile, pvData, nLength);
    return status == KT_OK ? KT_OK : _ErrorSignal(status, nullptr, 1);
}

// Nothing is signalled: the caller must tell -1 from a short count itself.
extern "C" KT_API int64_t KTFileReadAvail(int hFile, void *pvBuffer, uint64_t nLength) {
    return kt::files::ReadUpTo(hFile, pvBuffer, nLength);
}

extern "C" KT_API StatusCode KTFileSeek(int hFile, uint64_t qwOffset) {
    const StatusCode status = kt::files::SeekTo(hFile, qwOffset);
    return status == KT_OK ? KT_OK : _ErrorSignal(status, nullptr, 1);
}

extern "C" KT_API int64_t KTFileTell(int hFile) { return lseek(hFile, 0, SEEK_CUR); }

// Finds the size by moving to the end, and the position stays there; a caller that goes on reading
// must seek again.
extern "C" KT_API int64_t KTFileSize(int hFile) { return lseek(hFile, 0, SEEK_END); }

// The lock keeps other seek-and-transfer calls from moving the position between the two steps.
// KTFileSeek and KTFileRead do not take it, so mixing them in on a shared handle loses that
// protection.
extern "C" KT_API StatusCode KTFileSeekRead(int hFile, uint64_t qwOffset, void *pvBuffer, uint64_t nLength) {
    StatusCode status;
    {
        kt::LibraryLockGuard lock(&ghFileLock);
        status = kt::files::SeekTo(hFile, qwOffset);
        if (status == KT_OK) status = kt::files::ReadExact(hFile, pvBuffer, nLength);
    }
    // Signalled after the lock is gone: the log must never wait on the file lock.
    return status == KT_OK ? KT_OK : _ErrorSignal(status, nullptr, 1);
}

extern "C" KT_API StatusCode KTFileSeekWrite(int hFile, uint64_t qwOffset, const void *pvData,
                                             uint64_t nLength) {
    StatusCode status;
    {
        kt::LibraryLockGuard lock(&ghFileLock);
        status = kt::files::SeekTo(hFile, qwOffset);
        // After a failed seek nothing is written, since the bytes would land at the old position.
        if (status == KT_OK) status = kt::files::WriteExact(hFile, pvData, nLength);
    }
    return status == KT_OK ? KT_OK : _ErrorSignal(status, nullptr, 1);
}

// A failed seek is signalled and returns 0; a failed read returns -1 unsignalled.
extern "C" KT_API int64_t KTFileSeekReadAvail(int hFile, uint64_t qwOffset, void *pvBuffer, uint64_t nLength) {
    StatusCode status;
    int64_t got = 0;
    {
        kt::LibraryLockGuard lock(&ghFileLock);
        status = kt::files::SeekTo(hFile, qwOffset);
        if (status == KT_OK) got = kt::files::ReadUpTo(hFile, pvBuffer, nLength);
    }
    if (status != KT_OK) _ErrorSignal(status, nullptr, 1);
    return got;
}

// Writes from the current position in pieces of at most 256 bytes: 600 bytes go as 256, 256 and
// 88. A failure leaves the earlier pieces written.
extern "C" KT_API StatusCode KTFileSet(int hFile, uint8_t byFill, uint64_t nLength) {
    unsigned char piece[256];
    std::memset(piece, byFill, sizeof piece);
    while (nLength != 0) {
        const uint64_t n = std::min<uint64_t>(nLength, sizeof piece);
        const StatusCode status = kt::files::WriteExact(hFile, piece, n);
        if (status != KT_OK) return _ErrorSignal(status, nullptr, 1);
        nLength -= n;
    }
    return KT_OK;
}

// The current position becomes the file's length, so seek first; a position past the end extends
// the file with zeros.
extern "C" KT_API StatusCode KTFileTruncate(int hFile) {
    const off_t position = hFile < 0 ? -1 : lseek(hFile, 0, SEEK_CUR);
    if (position >= 0 && ftruncate(hFile, position) == 0) return KT_OK;
    return _ErrorSignal(KT_ERR_HEAD_BLOCK_SIZE, nullptr, 1);
}

// Always fails and leaves the position alone; KTFileSeek takes the full 64-bit offset.
extern "C" KT_API StatusCode KTFileSeekEx(int hFile, uint64_t qwOffset) {
    return _ErrorSignal(KT_ERR_READ_SEEK, "wide file offsets are not provided", 1);
}

// Stores all ones in both halves whatever the handle; either pointer may be null.
extern "C" KT_API void KTFileSizeEx(int hFile, uint32_t *pdwLow, uint32_t *pdwHigh) {
    if (pdwLow != nullptr) *pdwLow = 0xFFFFFFFFu;
    if (pdwHigh != nullptr) *pdwHigh = 0xFFFFFFFFu;
}
