// Placeholder until the search request codec lands.
#include "verify/client/search_buffer_codec.h"

#include "kt_status_kernel.h"

namespace kt::vrc {

// Refuses every encoding with KT_ERR_NO_MEMORY and leaves the SendBuffer untouched, while both
// decoders reset their record and return false, and the dumps give empty strings.
StatusCode EncodeSearchHeader(SendBuffer &, const SearchHeader &) { return KT_ERR_NO_MEMORY; }
// Returns no status and changes no bytes, so a caller learns of a refusal only from the encoders'
// results.
void PatchSearchCounts(SendBuffer &, size_t, uint32_t, uint32_t) {}
StatusCode EncodeSearchComponent(SendBuffer &, const SearchComponentView &, const SearchContext &) {
    return KT_ERR_NO_MEMORY;
}
StatusCode EncodeSearchTrailer(SendBuffer &, const SearchTrailer &, const SearchContext &) { return KT_ERR_NO_MEMORY; }
StatusCode EncodeSearchExtras(SendBuffer &, std::span<const std::string_view>) { return KT_ERR_NO_MEMORY; }
StatusCode EncodeSearchUsaBlock(SendBuffer &, std::span<const std::string_view, kSearchUsaLines>, uint16_t) {
    return KT_ERR_NO_MEMORY;
}
StatusCode EncodeMatchToDTS(SendBuffer &, std::string_view, std::string_view) { return KT_ERR_NO_MEMORY; }
// The record is overwritten before false is returned, so one reused from an earlier call keeps no
// old fields; the body is not read, whatever its length.
bool DecodeSearchBody(const uint8_t *, size_t, const SearchContext &, SearchRecord &record) {
    record = SearchRecord{};
    return false;
}
bool DecodeMatchToDTSBody(const uint8_t *, size_t, MatchToDTSRecord &record) {
    record = MatchToDTSRecord{};
    return false;
}
StatusCode EncodeSearchRecord(SendBuffer &, const SearchRecord &, const SearchContext &) { return KT_ERR_NO_MEMORY; }
std::string DumpSearchRecord(const SearchRecord &, const SearchContext &) { return {}; }
std::string DumpMatchToDTSRecord(const MatchToDTSRecord &) { return {}; }

}  // namespace kt::vrc
