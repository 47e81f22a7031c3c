// Kernel-private side of the language resource file: loading a file into an
// image, the process-wide image with its lock, and the text copies that the
// exported lookups, the error texts and the date names share.
//
// Locking: the process-wide image is read and replaced under ghResourceLock
// (while the library locks exist). Nothing here signals, logs or takes
// another lock while holding it, because error texts are looked up from
// inside the error history and the log, which hold locks of their own.
#ifndef KT_RES_INTERNAL_H
#define KT_RES_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kernel/resources/kt_res_image.h"
#include "kt_resource.h"

namespace kt::res {

// The language number to open: dwLanguage, or for 0 the key "Language" of
// the application section (default 44).
uint32_t ResolveLanguage(uint32_t dwLanguage);

// Reads "<gsAppName>.<NNN>" of the program directory into an image. 0,
// KT_ERR_RESOURCE_FILE (missing: signalled with the file name; unreadable or
// too short: "corrupt?" at level 0; wrong magic: "corrupt?" at level 1) or
// KT_ERR_NO_MEMORY. With bQuiet nothing is signalled. tried (may be null)
// receives the full name of the file looked for, empty when none was made.
StatusCode LoadImage(uint32_t dwLanguage, bool bQuiet, std::unique_ptr<ResourceImage> &out,
                     std::string *tried = nullptr);

// Makes image the process-wide file (null: none) and gives back the one it
// replaces, for the caller to drop outside the lock. Sets gsLanguageTitle.
std::unique_ptr<ResourceImage> InstallImage(std::unique_ptr<ResourceImage> image);

// The failed-open flag: set while the last open attempt failed, so that
// lookups on a closed file do not try again.
bool OpenFailed();
void SetOpenFailed(bool bFailed);

// Gives the image that lookups use for its lifetime: the process-wide one,
// held under ghResourceLock; or, when none is open and the last open did not
// fail, a temporary image of the file loaded quietly (no lock held, dropped
// at the end of the scope; a failure sets the failed-open flag); or none.
class ImageScope {
public:
    ImageScope();
    ~ImageScope();
    ImageScope(const ImageScope &) = delete;
    ImageScope &operator=(const ImageScope &) = delete;
    // Null when no language file is available.
    ResourceImage *Image() const { return image_; }

private:
    bool locked_ = false;
    ResourceImage *image_ = nullptr;
    std::unique_ptr<ResourceImage> temporary_;
};

// How a text longer than the buffer is cut: kMarked keeps size - 2
// characters and a '~' (the rule of the exported lookups), kPlain keeps
// size - 1 characters.
enum class CutMode { kMarked, kPlain };

// Copy a text of a module into psBuffer (nSize bytes: at least 2 for
// kMarked, 1 for kPlain), terminated. The buffer is written only for kFound.
// An absent handle (0 or KT_RES_NO_MODULE) gives kMissing.
TextStatus CopyTextByNumber(ResModuleHandle xModule, uint32_t dwNumber, char *psBuffer, size_t nSize, CutMode mode);
TextStatus CopyTextByCode(ResModuleHandle xModule, int iCode, char *psBuffer, size_t nSize, CutMode mode);

// The kernel's error-text module, looked up on the first call after each
// start-up or language switch (while gxKrnErrMsg is 0). Takes no lock but
// ghResourceLock.
ResModuleHandle ErrMsgModule();

// Start-up's step for the language file: ResourceOpen, then gxKrnMain looked
// up and gxKrnErrMsg forgotten. Gives the status of ResourceOpen. A failure
// is also reported to the log with the full name of the file looked for,
// whatever LogErrors says.
StatusCode ResourceStartup();

}  // namespace kt::res

#endif
