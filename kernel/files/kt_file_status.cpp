// The file layer's map from system errors to status codes, and its trace
// line.
#include <cerrno>
#include <cstdio>

#include "kernel/files/kt_file_internal.h"
#include "kt_file.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::files {

StatusCode StatusFromErrno(int err, FileOp op, uint64_t flags) {
    const bool createAsked = (flags & (KT_FILE_REPLACE | KT_FILE_CREATE | KT_FILE_WRITE_ONLY)) != 0;
    switch (op) {
        case FileOp::kOpen:
        case FileOp::kCreate:
            switch (err) {
                case EMFILE:
                case ENFILE:
                    return KT_ERR_TOO_MANY_FILES;
                case EOVERFLOW:
                case EFBIG:
                    return KT_ERR_FILE_TOO_LARGE;
                case EEXIST:
                    return KT_ERR_FILE_EXISTS;
                default:
                    break;
            }
            // A file that exists but may not be opened; a refused creation
            // is a file that cannot be created.
            if (op == FileOp::kOpen && (err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY)) {
                return (flags & KT_FILE_NEW_ONLY) != 0 ? KT_ERR_FILE_EXISTS : KT_ERR_ACCESS_DENIED;
            }
            return createAsked ? KT_ERR_FILE_CREATE : KT_ERR_FILE_NOT_FOUND;
        case FileOp::kRead:
        case FileOp::kSeek:
            return KT_ERR_READ_SEEK;
        case FileOp::kWrite:
            return KT_ERR_HEAD_BLOCK_SIZE;
        case FileOp::kDelete:
            return KT_ERR_FILE_DELETE;
        case FileOp::kRename:
            return KT_ERR_FILE_RENAME;
        case FileOp::kStat:
            return KT_ERR_FILE_TIME;
    }
    return KT_ERR_READ_SEEK;
}

void TraceStatus(const char *function, const char *name, StatusCode status) {
    if ((__atomic_load_n(&gwLogTrace, __ATOMIC_RELAXED) & 1u) == 0) return;
    char line[1024];  // a full name, a status text and the frame
    std::snprintf(line, sizeof line, "! %s(%s) = %s\n", function, name != nullptr ? name : "", KTErrMsg(status));
    _LogPrintThread(line);
}

}  // namespace kt::files
