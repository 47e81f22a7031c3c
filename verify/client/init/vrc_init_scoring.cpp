// The scoring half of the initialise request (sections 46 to the end):
// the scoring tables, the word lists and the country blocks, gathered from
// the instance's country data and verification settings.
#include "kt_general.h"
#include "verify/client/init/vrc_init_buffer.h"
#include "verify/client/init/vrc_init_scoring_steps.h"
#include "verify/client/vrc_instance.h"

namespace kt::vrc {

StatusCode CollectScoringSections(VRCInstance *ptInstance, int32_t iFiltersAsEquivalences, InitialiseRecord &record) {
    const VerifySettings &settings = ptInstance->tSettings;
    const ScoringSource source{ptInstance->ptCountryData, settings, static_cast<uint16_t>(ptInstance->dwEngineCountry),
                               settings.bCertification != 0 ? 1 : 0, iFiltersAsEquivalences};
    StatusCode status = CollectScoringTables(source, record);
    if (status == KT_OK) status = CollectWordLists(source, record);
    if (status == KT_OK) status = CollectCountryBlocks(source, record);
    return status;
}

}  // namespace kt::vrc
