// Bodies of the drill-down messages (placeholder until built).
#include "drilldown/sig_messages.h"

#include "kt_status_comms.h"

namespace kt::sig {

SearchReplyBody::~SearchReplyBody() = default;
StepReplyBody::~StepReplyBody() = default;
StatusCode EncodeOpen(const OpenBody &, uint32_t, std::string *) { return KT_ERR_COMMS_BAD_VALUE; }
StatusCode DecodeOpen(const uint8_t *, size_t, uint32_t, OpenBody *) { return KT_ERR_COMMS_BAD_VALUE; }
StatusCode EncodeSearch(const SearchBody &, std::string *) { return KT_ERR_COMMS_BAD_VALUE; }
StatusCode DecodeSearch(const uint8_t *, size_t, SearchBody *) { return KT_ERR_COMMS_BAD_VALUE; }
StatusCode EncodeStep(const StepBody &, std::string *) { return KT_ERR_COMMS_BAD_VALUE; }
StatusCode DecodeStep(const uint8_t *, size_t, StepBody *) { return KT_ERR_COMMS_BAD_VALUE; }
StatusCode DecodeSearchReply(const uint8_t *, size_t, SearchReplyBody *) { return KT_ERR_COMMS_BAD_VALUE; }
StatusCode DecodeStepReply(const uint8_t *, size_t, StepReplyBody *) { return KT_ERR_COMMS_BAD_VALUE; }

}  // namespace kt::sig
