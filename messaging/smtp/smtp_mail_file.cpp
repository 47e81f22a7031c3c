// Sending one mail whose body is the text of a file.
#include "kt_file.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "messaging/smtp/smtp_internal.h"

namespace {

// Closes the file and frees the text at the end of the call.
struct FileText {
    int file = -1;
    char *text = nullptr;
    ~FileText() {
        KTFreeFixed(text);
        KTFileClose(file);
    }
};

}  // namespace

extern "C" KT_API StatusCode SMTPClient_MailFile(SMTPSession *ptSession, SMTPMail *ptMail, const char *psFileName) {
    if (ptSession == nullptr || ptMail == nullptr || psFileName == nullptr) {
        return _ErrorSignal(KT_ERR_SOCKET_INVALID, "SMTPClient_MailFile", 1);
    }
    FileText body;
    StatusCode status = KTFileOpen(nullptr, nullptr, psFileName, nullptr, 0, &body.file);
    if (status != KT_OK) return status;
    const int64_t size = KTFileSize(body.file);
    if (size < 0) return _ErrorSignal(KT_ERR_READ_SEEK, psFileName, 1);
    status = KTFileSeek(body.file, 0);
    if (status != KT_OK) return status;
    const uint64_t room = static_cast<uint64_t>(size) + 1;
    body.text = static_cast<char *>(_AllocFixed(0, room));
    if (body.text == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, nullptr, 1);
    // Line by line: every line end becomes one LF, so the text never needs
    // more room than the file's size. Each turn stores at least one
    // character or ends the loop.
    uint64_t used = 0;
    while (used + 1 < room) {
        const int64_t n = KTFileReadLn(body.file, body.text + used, room - used);
        if (n <= 0) break;
        used += static_cast<uint64_t>(n);
    }
    body.text[used] = '\0';
    return SMTPClient_MailText(ptSession, ptMail, body.text);
}
