// The process's language file: its image, the failed-open flag, opening and
// closing, the kernel's module handles and the scope through which lookups
// reach a file.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "kernel/resources/kt_res_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_resource.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"

extern "C" {
KT_API char gsLanguageTitle[KT_RES_TITLE_SIZE];
KT_API ResModuleHandle gxKrnMain;
KT_API ResModuleHandle gxKrnErrMsg;
}

namespace kt::res {
namespace {

// Read and replaced under ghResourceLock while the library locks exist;
// before the first start-up and after the last shut-down the library is used
// by one thread, and no file is open.
std::unique_ptr<ResourceImage> g_image;
std::atomic<bool> g_openFailed{false};

bool LocksAvailable() { return __atomic_load_n(&gbLocksAvailable, __ATOMIC_ACQUIRE) != 0; }

// Holds ghResourceLock for a scope while the library locks exist.
class ResourceLock {
public:
    ResourceLock() : held_(LocksAvailable()) {
        if (held_) _LockGrab(&ghResourceLock);
    }
    ~ResourceLock() {
        if (held_) _LockRelease(&ghResourceLock);
    }
    ResourceLock(const ResourceLock &) = delete;
    ResourceLock &operator=(const ResourceLock &) = delete;

private:
    bool held_;
};

}  // namespace

bool OpenFailed() { return g_openFailed.load(std::memory_order_relaxed); }
void SetOpenFailed(bool bFailed) { g_openFailed.store(bFailed, std::memory_order_relaxed); }

std::unique_ptr<ResourceImage> InstallImage(std::unique_ptr<ResourceImage> image) {
    ResourceLock lock;
    g_image.swap(image);
    const char *title = g_image != nullptr ? g_image->Header().title : "";
    std::memcpy(gsLanguageTitle, title, std::strlen(title) + 1);
    return image;
}

ImageScope::ImageScope() {
    if (LocksAvailable()) {
        _LockGrab(&ghResourceLock);
        locked_ = true;
    }
    if (g_image != nullptr) {
        image_ = g_image.get();
        return;
    }
    if (locked_) {
        _LockRelease(&ghResourceLock);
        locked_ = false;
    }
    if (OpenFailed()) return;
    if (LoadImage(ResolveLanguage(gwLanguageCode), true, temporary_) != KT_OK) {
        SetOpenFailed(true);
        return;
    }
    image_ = temporary_.get();
}

ImageScope::~ImageScope() {
    if (locked_) _LockRelease(&ghResourceLock);
}

ResModuleHandle ErrMsgModule() {
    ResModuleHandle handle = __atomic_load_n(&gxKrnErrMsg, __ATOMIC_ACQUIRE);
    if (handle != 0) return handle;
    handle = _ResModule("KTKernel_ErrMsg", KT_RES_KIND_CODE);
    ResModuleHandle expected = 0;
    __atomic_compare_exchange_n(&gxKrnErrMsg, &expected, handle, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    return handle;
}

namespace {

// Opens the file of gwLanguageCode (read from the settings while 0) in
// place of any open one; on failure no file stays open. tried as LoadImage.
StatusCode OpenLanguageFile(std::string *tried) {
    SetOpenFailed(true);
    gwLanguageCode = ResolveLanguage(gwLanguageCode);
    std::unique_ptr<ResourceImage> image;
    const StatusCode status = LoadImage(gwLanguageCode, false, image, tried);
    InstallImage(std::move(image));
    if (status == KT_OK) SetOpenFailed(false);
    return status;
}

}  // namespace

StatusCode ResourceStartup() {
    std::string tried;
    const StatusCode status = OpenLanguageFile(&tried);
    __atomic_store_n(&gxKrnMain, _ResModule("KTKernel_Main", KT_RES_KIND_NUMBER), __ATOMIC_RELEASE);
    __atomic_store_n(&gxKrnErrMsg, ResModuleHandle{0}, __ATOMIC_RELEASE);
    // Without its language file a host gets only fallback status texts, and
    // by default signals reach neither the log nor the error history: the
    // log line with the name looked for is how it learns where the file
    // belongs.
    if (status != KT_OK) {
        char text[KT_PATH_SIZE + 32];
        std::snprintf(text, sizeof text, "Language file %s", tried.empty() ? "<no name>" : tried.c_str());
        KTReportError(text, status);
    }
    return status;
}

}  // namespace kt::res

extern "C" KT_API StatusCode ResourceOpen(void) { return kt::res::OpenLanguageFile(nullptr); }

extern "C" KT_API void ResourceClose(void) { kt::res::InstallImage(nullptr); }

extern "C" KT_API void _ResSetDefault(uint32_t dwLanguage) {
    if (gwLanguageCode == 0) gwLanguageCode = dwLanguage;
}
