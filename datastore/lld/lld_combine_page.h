// The writer of one dump page of the LLD dumps through the kernel's HTML
// printer, which escapes every text that a %s or %c inserts.
#pragma once

#include "kt_base.h"

namespace kt::store {

// After the first piece that cannot be written the rest of the page is
// passed over, so that a broken file costs one signalled failure rather than
// one per piece.
class DumpPage {
public:
    // One formatted piece: print is one of the kernel's Print functions.
    template <typename... Params, typename... Args>
    void Put(StatusCode (*print)(const char *, Params...), const char *format, Args... args) {
        if (status_ == KT_OK) status_ = print(format, static_cast<Params>(args)...);
    }
    // One piece of the page frame (StartTable, EndRow, ...).
    void Frame(StatusCode (*step)()) {
        if (status_ == KT_OK) status_ = step();
    }
    // KT_OK, or the status of the first piece that could not be written.
    StatusCode Status() const { return status_; }

private:
    StatusCode status_ = KT_OK;
};

}  // namespace kt::store
