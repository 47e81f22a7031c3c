// The library as the benchmarks run it: begun as the application "ktbench"
// at the first use and ended at exit.
#pragma once

#include "kt_general.h"

namespace kt::bench {

// Being a local static, the library is made after the library's own statics
// and so destroyed before them.
class BenchLibrary {
public:
    // Begins the library at the first call; true when it started.
    static bool Started() {
        static const BenchLibrary library;
        return library.ok_;
    }

private:
    BenchLibrary() {
        ok_ = KTBeginLibrary("ktbench", "1.00", ":1 :1.0", KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_LOG_FILE, nullptr,
                             nullptr) == KT_OK;
    }
    ~BenchLibrary() {
        while (gwLibCount > 0) KTEndLibrary(0);
    }
    bool ok_ = false;
};

}  // namespace kt::bench
