// The per-connection audit framework: a list of keyed entries that a worker
// thread fills before it calls a handler and clears afterwards, and an
// optional log function through which a handler writes audit records.
#include "kt_comms.h"
#include "kt_memory.h"

namespace {

// Log kinds passed to the log function.
constexpr uint32_t kLogText = 1000;
constexpr uint32_t kLogXml = 1001;
constexpr uint32_t kLogXmlHeader = 1002;
constexpr uint32_t kLogRequired = 1003;

}  // namespace

extern "C" {

void AuditFrameworkInitialise(AuditFramework *ptFramework) {
    ptFramework->pfnLog = nullptr;
    ptFramework->ptFirst = nullptr;
}

// Installs the log function and forgets the entries; they belong to whoever
// added them and are not freed here.
void AuditFrameworkCreate(AuditFramework *ptFramework, AuditLogFn pfnLog) {
    ptFramework->pfnLog = pfnLog;
    ptFramework->ptFirst = nullptr;
}

int AuditFrameworkLogFnSet(const AuditFramework *ptFramework) { return ptFramework->pfnLog != nullptr ? 1 : 0; }

void AuditFrameworkAdd(AuditFramework *ptFramework, AuditFrameworkEntry *ptEntry) {
    ptEntry->ptNext = nullptr;
    AuditFrameworkEntry **pptLink = &ptFramework->ptFirst;
    while (*pptLink != nullptr) pptLink = &(*pptLink)->ptNext;
    *pptLink = ptEntry;
}

AuditFrameworkEntry *AuditFrameworkGet(const AuditFramework *ptFramework, uint64_t qwKey) {
    for (AuditFrameworkEntry *ptEntry = ptFramework->ptFirst; ptEntry != nullptr; ptEntry = ptEntry->ptNext) {
        if (ptEntry->qwKey == qwKey) return ptEntry;
    }
    return nullptr;
}

// Entries with the owned flag came from the kernel allocator with their
// data: both are freed. The others stay with their owners.
void AuditFrameworkClear(AuditFramework *ptFramework) {
    AuditFrameworkEntry *ptEntry = ptFramework->ptFirst;
    ptFramework->ptFirst = nullptr;
    while (ptEntry != nullptr) {
        AuditFrameworkEntry *ptNext = ptEntry->ptNext;
        if (ptEntry->dwOwned != 0) {
            KTFreeFixed(ptEntry->pvData);
            KTFreeFixed(ptEntry);
        }
        ptEntry = ptNext;
    }
}

// The Log functions give the log function's answer, or 0 when none is set.
int AuditFrameworkLog(const AuditFramework *ptFramework, const char *psText) {
    if (ptFramework->pfnLog == nullptr) return 0;
    return ptFramework->pfnLog(kLogText, psText);
}

int AuditFrameworkLogXml(const AuditFramework *ptFramework, const char *psText, const void *pvExtra,
                         uint32_t dwLength) {
    if (ptFramework->pfnLog == nullptr) return 0;
    AuditXmlRecord tRecord{psText, pvExtra, dwLength};
    return ptFramework->pfnLog(kLogXml, &tRecord);
}

int AuditFrameworkLogXmlHeader(const AuditFramework *ptFramework, const char *psText, uint32_t dwLength) {
    if (ptFramework->pfnLog == nullptr) return 0;
    AuditXmlRecord tRecord{psText, nullptr, dwLength};
    return ptFramework->pfnLog(kLogXmlHeader, &tRecord);
}

// Without a log function auditing is taken as required.
int AuditFrameworkRequired(const AuditFramework *ptFramework) {
    if (ptFramework->pfnLog == nullptr) return 1;
    return ptFramework->pfnLog(kLogRequired, nullptr);
}

}  // extern "C"
