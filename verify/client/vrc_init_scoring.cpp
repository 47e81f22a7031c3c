// Placeholder until the scoring sections land.
#include "verify/client/vrc_init_buffer.h"

namespace kt::vrc {

StatusCode CollectScoringSections(VRCInstance *, int32_t, InitialiseRecord &) { return KT_OK; }

StatusCode ExpandGenericElements(CountryData *, InitElement *, uint32_t *, uint32_t) { return KT_OK; }

}  // namespace kt::vrc
