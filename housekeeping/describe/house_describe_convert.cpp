// Older layouts of DataFileDetails (request versions 9 and 10 and before)
// and the data id of a data reference.
#include <cstring>

#include "housekeeping/describe/house_describe_internal.h"
#include "kt_string.h"

namespace kt::house {

namespace {
constexpr uint32_t kReservedFieldVersion = 10;
}  // namespace

// Copies field by field, since the caller's record may have the shorter layout and assigning the
// whole struct would write past its end.
void ConvertDataFileDetails(DataFileDetails *to, const DataFileDetails *from, uint32_t version) {
    if (to == from) return;
    std::memcpy(to->sDataId, from->sDataId, sizeof to->sDataId);
    std::memcpy(to->sDirectory, from->sDirectory, sizeof to->sDirectory);
    std::memcpy(to->sFileName, from->sFileName, sizeof to->sFileName);
    std::memcpy(to->sAdsFiles, from->sAdsFiles, sizeof to->sAdsFiles);
    std::memcpy(to->sOverlayFiles, from->sOverlayFiles, sizeof to->sOverlayFiles);
    // For other versions the target's qwReserved is left untouched.
    if (version == kReservedFieldVersion) to->qwReserved = from->qwReserved;
}

void DataIdOfReference(std::string_view reference, char *buffer, size_t size) {
    // Without room for even the NUL nothing is written; this also keeps size - 1 below from
    // wrapping around.
    if (size == 0) return;
    size_t length = reference.find(',');
    if (length == std::string_view::npos) length = reference.size();
    // With size 4, "ABCDE,x" has its comma at 5, is cut to 3 and gives "ABC".
    if (length > size - 1) length = size - 1;
    std::memcpy(buffer, reference.data(), length);
    buffer[length] = '\0';
}

}  // namespace kt::house
