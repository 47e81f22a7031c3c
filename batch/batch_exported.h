// The shared pattern of the exported KTBatchGX_* functions: the started
// test, the argument checks that keep the first failure, and the giving of
// a text result with its truncation warning.
#ifndef KT_BATCH_EXPORTED_H
#define KT_BATCH_EXPORTED_H

#include <shared_mutex>

#include "kt_base.h"
#include "kt_batch.h"

namespace kt::batch {

// Local buffer of every string argument and string result.
constexpr int kExportTextSize = 1024;
constexpr int kExportIsoSize = 4;

// The state of one exported call: the started test, then each check. A
// call that finds the component started holds the family's lock shared
// until it ends, so a shut-down waits for the calls in flight rather than
// freeing the table under them; calls still run side by side.
class ExportCall {
public:
    // -8606 when the component is not started.
    bool Started();
    // A failing check is signalled (-8620, level 1); the first one's status
    // is kept.
    void Check(bool failed, const char *text);
    void CheckInstance(int handle) { Check(handle < 0 || handle >= KT_BATCH_INSTANCES, "viHandle: Handle exceeds valid range"); }
    void CheckSearch(int handle) {
        Check(handle < 0 || handle >= KT_BATCH_SEARCH_HANDLES, "viSearchHandle: Handle exceeds valid range");
    }
    bool Ok() const { return status == KT_OK; }
    StatusCode status = KT_OK;

private:
    std::shared_lock<std::shared_mutex> hold_;
};

// Gives a text result cut to the caller's length; a text that does not fit
// signals -8621 with truncText (the status does not change).
void ExportPutText(const char *label, char *buffer, int length, const char *text, const char *truncText);


}  // namespace kt::batch
#endif
