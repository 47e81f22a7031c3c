// Request blocks of the dictionary engine as a host fills them.
#pragma once

#include <cstdint>
#include <cstring>

#include "kt_mvs.h"

namespace kt::test {

// A recogniser that calls no word a number.
inline int MvsNoNumbers(const char *) { return 0; }

// A descriptor of one index file of the data directory.
inline MVSIndexDescriptor MvsDescriptorOf(const char *baseName, uint64_t flags = 0) {
    MVSIndexDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.pszBaseName = baseName;
    descriptor.qwFlags = flags;
    return descriptor;
}

// An open request of count descriptors in the data directory with the data
// set's context, both recognisers calling no word a number and no callbacks.
inline MVSOpenRequest MvsOpenRequestOf(const MVSIndexDescriptor *descriptors, uint32_t count, const char *directory,
                                       void *dataSetContext) {
    MVSOpenRequest request;
    std::memset(&request, 0, sizeof request);
    request.qwSize = sizeof request;
    request.dwFunction = KT_MVS_OPEN;
    request.dwIndexCount = count;
    request.ptDescriptors = descriptors;
    request.pszDataDirectory = directory;
    request.pvDataSetContext = dataSetContext;
    request.pfnPrimary = &MvsNoNumbers;
    request.pfnSecondary = &MvsNoNumbers;
    return request;
}

}  // namespace kt::test
