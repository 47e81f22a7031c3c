// The status line of a data-set cache entry, in its short form (for the
// report lists) and its long form (for a check on demand).
#include <string>

#include "housekeeping/data/house_data_internal.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_string.h"

namespace kt::house {

namespace {
constexpr size_t kStatusTextLength = 63;
}  // namespace

void FormatStatusLine(const DataSetCacheEntry *entry, const char *failedFile, uint64_t flags, char *line, size_t size) {
    const DataSetInfo &info = entry->info;
    kt::String status;
    if (entry->status != KT_OK) {
        const char *text = KTErrMsg(entry->status);
        status = text != nullptr ? text : "";
        if (failedFile != nullptr && failedFile[0] != '\0') {
            status += " (";
            status += failedFile;
            status += ")";
        }
        if (status.size() > kStatusTextLength) status.resize(kStatusTextLength);
    }
    kt::String text;
    if ((flags & kCheckNow) != 0) {
        text.append(info.sDataId).append(",").append(info.sName).append(",").append(info.sVersion).append(",");
        text.append(status).append(":").append(",").append(info.sCopyright);
    } else {
        text.append(info.sName).append("\t").append(info.sVersion).append("\t").append(status).append("\t");
        text.append(info.sDataPath);
    }
    KTStrCpyMax(line, text.c_str(), size);
}

}  // namespace kt::house
