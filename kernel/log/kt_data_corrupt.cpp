// The corruption funnel (kt_data_corrupt.h): the one function through which
// every reader's "damaged data" status passes.
#include "kernel/log/kt_data_corrupt.h"

#include <atomic>

namespace {

std::atomic<kt::DataCorruptObserver> gObserver{nullptr};

}  // namespace

namespace kt {

StatusCode DataCorrupt(StatusCode status, const char *what) {
    const DataCorruptObserver observer = gObserver.load(std::memory_order_acquire);
    if (observer != nullptr) observer(status, what);
    return status;
}

StatusCode DataCorruptSignal(StatusCode status, const char *detail, int level) {
    return _ErrorSignal(DataCorrupt(status, detail), detail, level);
}

DataCorruptObserver SetDataCorruptObserver(DataCorruptObserver observer) {
    return gObserver.exchange(observer, std::memory_order_acq_rel);
}

}  // namespace kt
