// File access beneath the locale reader: the locale data file opened
// through the kernel's file layer, and ranges of its bytes read into memory.
#include "kernel/locale/kt_locale_internal.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::locale {

LocaleFile::~LocaleFile() { KTFileClose(handle_); }

StatusCode LocaleFile::Open() {
    KTFileClose(handle_);
    handle_ = -1;
    if (KTFileOpen(name_, gsProgDir, "ktlcl", "dat", KT_FILE_QUIET, &handle_) != KT_OK) {
        handle_ = -1;
        return _ErrorSignal(KT_ERR_LOCALE_FILE_OPEN, name_, 0);
    }
    return KT_OK;
}

StatusCode LocaleFile::Read(uint64_t offset, uint64_t maxLength, FixedBytes &out) {
    const int64_t size = KTFileSize(handle_);
    if (size < 0) return _ErrorSignal(KT_ERR_READ_SEEK, name_, 1);
    const auto fileSize = static_cast<uint64_t>(size);
    const uint64_t available = offset < fileSize ? fileSize - offset : 0;
    const uint64_t length = available < maxLength ? available : maxLength;
    if (!out.Allocate(static_cast<size_t>(length))) return _ErrorSignal(KT_ERR_NO_MEMORY, name_, 1);
    if (length == 0) return KT_OK;
    return KTFileSeekRead(handle_, offset, out.data(), length);
}

}  // namespace kt::locale
