// The audit file: its name expanded from the AuditLog template ("%D" or
// "%d" standing for today's date), opening (appending to an existing file),
// the switch to a new file when the expanded name changes, and writing.
#include <cstdio>
#include <cstring>

#include "kernel/log/kt_applog_internal.h"
#include "kt_file.h"
#include "kt_file_name.h"
#include "kt_general.h"

namespace kt::applog {

namespace {

// The open flags of the audit file: quiet, write by name (write only);
// KT_FILE_APPEND is added for an existing file.
constexpr uint64_t kAuditOpenFlags = 0x10200060u;

// Expands the template into the buffer (KT_APPLOG_NAME_SIZE bytes). A date
// asks for the name to be evaluated again before the next audit write, so
// that it follows the date.
void ExpandTemplate(char *out) {
    TextBuffer name(out, KT_APPLOG_NAME_SIZE);
    for (const char *p = g_state.auditTemplate; *p != '\0'; ++p) {
        if (*p != '%') {
            name.Append(*p);
            continue;
        }
        const char next = p[1];
        if (next == '\0') break;  // a '%' at the end is dropped
        ++p;
        if (next == 'D' || next == 'd') {
            CalendarDate today{};
            g_today(&today);
            char date[KT_DATE_FORMAT_SIZE];
            KTDateFormatStrEx(date, sizeof date, "yyyy-mm-mmm-dd", &today);
            name.Append(date);
            g_state.evaluate = true;
        }
    }
}

// A line of the audit file itself: "Audit:Log Time:", the time and the rest.
void AuditNote(const char *rest) {
    char time[32];
    KTTimeString(time);
    char line[KT_APPLOG_NAME_SIZE + 128];
    std::snprintf(line, sizeof line, "Audit:Log Time:%s: %s\n", time, rest);
    KTFilePrint(g_state.auditFile, line);
}

}  // namespace

StatusCode EvaluateAuditName() {
    g_state.evaluate = false;
    char expanded[KT_APPLOG_NAME_SIZE];
    ExpandTemplate(expanded);

    char name[KT_APPLOG_NAME_SIZE] = "";
    if (expanded[0] != '\0') KTCreateFileName(name, nullptr, expanded, "log");

    if (g_state.auditFile >= 0 && std::strcmp(name, g_state.auditName) != 0) {
        char rest[KT_APPLOG_NAME_SIZE + 64];
        std::snprintf(rest, sizeof rest, "file being closed, new audit file name : %s", name);
        AuditNote(rest);
        AuditClose();
    }

    StatusCode status = KT_OK;
    if (g_state.auditFile < 0 && name[0] != '\0') {
        const bool exists = KTFileExists(nullptr, nullptr, name, nullptr) != 0;
        const uint64_t flags = kAuditOpenFlags | (exists ? KT_FILE_APPEND : 0u);
        int file = -1;
        status = KTFileOpen(g_state.auditName, nullptr, name, nullptr, flags, &file);
        if (status != KT_OK) {
            g_state.auditFile = -1;
            _ErrorSignal(status, "Opening Audit file", 0);
        } else {
            g_state.auditFile = file;
            if (exists) AuditNote("file reopened (appending)");
        }
    }
    if (name[0] == '\0') g_state.auditName[0] = '\0';
    return status;
}

void AuditWrite(const char *text) {
    if (!g_state.started) return;
    if (g_state.evaluate && EvaluateAuditName() != KT_OK) return;
    if (g_state.auditFile >= 0) KTFilePrint(g_state.auditFile, text);
}

void AuditClose() {
    if (g_state.auditFile >= 0) KTFileClose(g_state.auditFile);
    g_state.auditFile = -1;
}

}  // namespace kt::applog
