// The data check of the file layer's open call: the seam through which
// opening a data file with a data-check flag reaches the ini-block layer.
// The ini-block layer defines both functions; weak stand-ins in
// kt_file_check_default.cpp keep the library linking until it does.
#pragma once

#include <cstdint>

#include "kt_base.h"

struct DataSetRecord;

namespace kt {

// Called by the open path, under ghFileLock, for a file just opened with any
// of the data-check flags (KT_FILE_CHECK_MASK of kt_file.h) in dwFlags. Must
// load the ini block at the tail of the open file handle (KTFileLoadIniEx)
// and validate it into record (KTDataSetValidate with the flags); with
// KT_FILE_CHECK_MAIN_INI a valid block becomes the main configuration
// environment gtIniEnv, otherwise the loaded environment is closed. record
// may be NULL (validation then fails as for any NULL record). fullName is
// the file's full name, for messages. Returns 0 or the failing status,
// unsignalled; the caller closes the file on failure and sets the position
// back to 0 on success.
StatusCode CheckDataFileBlock(int handle, const char *fullName, uint64_t flags, DataSetRecord *record);

// The process's global data-set record (ghGlobalDataSet), which KTFileOpen
// checks data files into; NULL while there is none.
DataSetRecord *GlobalDataSetRecord();

}  // namespace kt
