// Bodies of the single-line search messages (placeholder until built).
#include "dictionary/sl_messages.h"

#include "kt_status_comms.h"

namespace kt::sl {

StatusCode EncodeInit(const InitBody &, std::string *) { return KT_ERR_COMMS_BAD_VALUE; }
StatusCode DecodeInit(const uint8_t *, size_t, InitBody *) { return KT_ERR_COMMS_BAD_VALUE; }
StatusCode EncodeSearchHeader(const SearchHeader &, std::string *) { return KT_ERR_COMMS_BAD_VALUE; }
StatusCode DecodeSearch(const uint8_t *, size_t, uint32_t, SearchHeader *, std::vector<SearchTerm> *) {
    return KT_ERR_COMMS_BAD_VALUE;
}
StatusCode EncodeUnmatchedBlock(const std::vector<UnmatchedEntry> &, std::string *) { return KT_ERR_COMMS_BAD_VALUE; }
StatusCode DecodeMatchHead(const uint8_t *, size_t, uint32_t, MatchHeader *, std::vector<MatchRecord> *, size_t *) {
    return KT_ERR_COMMS_BAD_VALUE;
}

}  // namespace kt::sl
