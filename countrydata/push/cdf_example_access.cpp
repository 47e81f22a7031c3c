// The example address accessors of a CountryData handle.
#include "countrydata/cdf_record.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"
#include "kt_string.h"

namespace {

StatusCode NoExample() { return _ErrorSignal(KT_ERR_CDF_NO_EXAMPLE, "Address example not defined", 0); }

}  // namespace

extern "C" KT_API uint32_t KTCDF_GetExampleCount(CountryData *ptCountry) { return ptCountry->tPush.dwExampleCount; }

// Hands out the record the handle owns, not a copy; DeletePushBlock frees it. On failure
// *pptAddress is left unwritten.
extern "C" KT_API StatusCode KTCDF_GetExample(CountryData *ptCountry, uint32_t dwIndex, LLD **pptAddress) {
    const kt::cdf::PushBlock &block = ptCountry->tPush;
    // Indexes start at 0: with three examples, 2 is the last accepted. A count of 0 refuses every
    // index before ptExamples is read.
    if (dwIndex >= block.dwExampleCount) return NoExample();
    *pptAddress = block.ptExamples[dwIndex].ptAddress;
    return KT_OK;
}

extern "C" KT_API StatusCode KTCDF_GetExampleDescription(CountryData *ptCountry, uint32_t dwIndex, char *psBuffer,
                                                         size_t nSize) {
    const kt::cdf::PushBlock &block = ptCountry->tPush;
    if (dwIndex >= block.dwExampleCount) {
        // Unlike KTCDF_GetExample, a bad index still writes the output, so the buffer doesn't keep
        // earlier text.
        KTStrCpyMax(psBuffer, "", nSize);
        return NoExample();
    }
    KTStrCpyMax(psBuffer, block.ptExamples[dwIndex].psDescription, nSize);
    return KT_OK;
}
