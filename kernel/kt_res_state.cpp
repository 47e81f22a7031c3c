// The process's language file: its image, the failed-open flag, opening and
// closing, the kernel's module handles and the scope through which lookups
// reach a file.
#include <atomic>
#include <cstring>
#include <new>

#include "kernel/kt_res_internal.h"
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

StatusCode ResourceStartup() {
    const StatusCode status = ResourceOpen();
    __atomic_store_n(&gxKrnMain, _ResModule("KTKernel_Main", KT_RES_KIND_NUMBER), __ATOMIC_RELEASE);
    __atomic_store_n(&gxKrnErrMsg, ResModuleHandle{0}, __ATOMIC_RELEASE);
    return status;
}

}  // namespace kt::res

// Opens the file of gwLanguageCode (read from the settings while 0) in
// place of any open one; on failure no file stays open.
extern "C" KT_API StatusCode ResourceOpen(void) {
    kt::res::SetOpenFailed(true);
    gwLanguageCode = kt::res::ResolveLanguage(gwLanguageCode);
    std::unique_ptr<kt::res::ResourceImage> image;
    const StatusCode status = kt::res::LoadImage(gwLanguageCode, false, image);
    kt::res::InstallImage(std::move(image));
    if (status == KT_OK) kt::res::SetOpenFailed(false);
    return status;
}

extern "C" KT_API void ResourceClose(void) { kt::res::InstallImage(nullptr); }

extern "C" KT_API void _ResSetDefault(uint32_t dwLanguage) {
    if (gwLanguageCode == 0) gwLanguageCode = dwLanguage;
}
