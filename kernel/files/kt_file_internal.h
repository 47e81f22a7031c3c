// Shared pieces of the file layer: the mapping of system errors to status
// codes, unsignalled transfers (so that callers holding ghFileLock can
// signal after releasing it), the open of one name and the trace line.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "kt_base.h"

struct DataSetRecord;

namespace kt::files {

// What the failing system call was doing; chooses the status of an errno.
enum class FileOp { kOpen, kCreate, kRead, kSeek, kWrite, kDelete, kRename, kStat };

// The one mapping of a system error number to a status code. For kOpen and
// kCreate the adjusted open flags decide between codes (new only, create).
StatusCode StatusFromErrno(int err, FileOp op, uint64_t flags = 0);

// Permissions of a file the layer creates, before the process mask.
inline constexpr mode_t kNewFileMode = 0664;

// open(2) with O_CLOEXEC added, retried while a signal interrupts it.
int OpenRetrying(const char *path, int oflags, mode_t mode);

// Reads exactly length bytes: 0, or KT_ERR_READ_SEEK (short read or error).
// Nothing is signalled.
StatusCode ReadExact(int handle, void *buffer, uint64_t length);
// Reads up to length bytes, stopping early only at the end of the file: the
// count read, or -1 when a read error came before any byte.
int64_t ReadUpTo(int handle, void *buffer, uint64_t length);
// Writes all length bytes: 0 or KT_ERR_HEAD_BLOCK_SIZE. Nothing signalled.
StatusCode WriteExact(int handle, const void *data, uint64_t length);
// Moves to offset from the start: 0 or KT_ERR_READ_SEEK. Nothing signalled.
StatusCode SeekTo(int handle, uint64_t offset);

// Opens psName (see KTFileOpenEx) with neither trace nor signal; the caller
// suspends error reporting. On failure *handle is -1.
StatusCode OpenQuiet(char *fullName, const char *dir, const char *name, const char *ext, uint64_t flags,
                     int *handle, DataSetRecord *record);

// Replaces the whole file named as KTFileOpen names it (directory, name,
// default extension; a '$' name goes to the first data directory) by the
// given bytes: they are written to a new file beside it, flushed to the
// disk and renamed over it, so that a reader, or a process killed at any
// moment, finds the old file or the new one whole, never an empty or a
// partial one. The new file keeps the old one's permissions; a symbolic
// link stays and its target is replaced. Where the directory refuses a new
// file but the file itself may be written, it is rewritten in place.
// fullName (KT_PATH_SIZE bytes) receives the full name. 0, or the status,
// signalled with the full name.
StatusCode ReplaceWhole(char *fullName, const char *dir, const char *name, const char *ext, const void *data,
                        uint64_t length);

// Writes "! <function>(<name>) = <status text>" to the log when bit 0 of
// the LogTrace setting is on.
void TraceStatus(const char *function, const char *name, StatusCode status);

}  // namespace kt::files
