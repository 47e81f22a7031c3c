// Weak stand-ins for the data check of the file layer, used only while the
// ini-block layer does not define the real functions: the check then fails
// as for a data file without a readable ini block.
#include "kernel/files/kt_file_check.h"

#include "kt_status_kernel.h"

namespace kt {

__attribute__((weak)) StatusCode CheckDataFileBlock(int, const char *, uint64_t, DataSetRecord *) {
    return KT_ERR_READ_SEEK;
}

__attribute__((weak)) DataSetRecord *GlobalDataSetRecord() { return nullptr; }

}  // namespace kt
