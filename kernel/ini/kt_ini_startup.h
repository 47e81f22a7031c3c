// The start-up and shut-down steps of the ini environments and the
// data-set records, called by the library life cycle:
//   InitAppGlobals:          IniGlobalsReset(), DataSetGlobalsReset()
//   after MemStartup (and ListStartup) succeeded: DataSetStartup()
//   at the last KTEndLibrary, before ListShutdown and MemShutdown:
//                            DataSetShutdown()
#ifndef KT_INI_STARTUP_H
#define KT_INI_STARTUP_H

#include "kt_base.h"

namespace kt {

// Frees whatever text gtIniEnv still holds and zeroes it.
void IniGlobalsReset();

// Takes the pool of data-set records and makes the global record
// ghGlobalDataSet; KT_ERR_NO_MEMORY (signalled at level 1) when it cannot.
// Does nothing when the global record exists.
StatusCode DataSetStartup();
// Deletes the global record and forgets the pool; nothing when there is none.
void DataSetShutdown();
// Forgets the global record, the pool and the data version text without
// freeing: the allocator that made them no longer runs.
void DataSetGlobalsReset();

}  // namespace kt

#endif
