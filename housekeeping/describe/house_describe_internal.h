// What the data set readers and the describing codes (7, 12, 13, 20) share:
// the open flags of data files checked against a data set object, the
// joined copyright lines, the older layouts of DataFileDetails and the data
// id of a reference.
#pragma once

#include <cstddef>
#include <string_view>

#include "kt_dataset.h"
#include "kt_file.h"
#include "kt_house.h"

namespace kt::house {

// A data file whose tail block must carry the data set object's Date; the
// open's failures are left to the caller (not signalled).
constexpr uint64_t kDataFileCheckQuiet = KT_FILE_CHECK_SAME_DATE | KT_FILE_CHECK_DATE | KT_FILE_QUIET;

// The data set object's copyright lines joined with ",", cut to size.
void JoinCopyright(const DataSetRecord *dataSet, char *buffer, size_t size);

// Copies the fields that a details record of request version 9 or 10 (or
// older) holds: data id, directory, file name, additional data set files and
// overlay files, and for version 10 the reserved field.
void ConvertDataFileDetails(DataFileDetails *to, const DataFileDetails *from, uint32_t version);

// The data id of a reference for a description that failed: at most
// size - 1 characters before the first ','.
void DataIdOfReference(std::string_view reference, char *buffer, size_t size);

}  // namespace kt::house
