// The score thresholds: the built-in minimum and high tables by ObjectCode,
// the choice of the tables for an instance's country and the one test that
// every scoring step uses.
//
// The tables hold kThresholdObjects entries. ObjectCodes 8 to 11 have no
// figures of their own: they take 100 as minimum and high (only an exact
// match passes), and so does any code past the table.
#include <array>

#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_scoring.h"

namespace kt::engine {
namespace {

using ThresholdTable = std::array<uint32_t, kThresholdObjects>;

// premise, range, organisation, street, postcode, PO box, place, country,
// then codes 8-11.
constexpr ThresholdTable kThresholdDefaultMinimum{60, 100, 51, 55, 100, 100, 58, 0, 100, 100, 100, 100};
constexpr ThresholdTable kThresholdDefaultHigh{85, 100, 80, 80, 100, 100, 80, 0, 100, 100, 100, 100};
constexpr ThresholdTable kThresholdAusStrict{100, 100, 100, 100, 100, 100, 58, 0, 100, 100, 100, 100};
constexpr ThresholdTable kThresholdFrxMinimum{60, 100, 51, 55, 100, 100, 62, 0, 100, 100, 100, 100};
constexpr ThresholdTable kThresholdFrxHigh{85, 100, 75, 80, 100, 100, 80, 0, 100, 100, 100, 100};

constexpr uint32_t kThresholdPastTable = 100;
constexpr uint32_t kThresholdAnyInstance = 255;

// French elements with thresholds of their own, searched in order before
// the tables.
struct ThresholdException {
    uint32_t objectCode, level, tag, instance, minimum, high;
};
constexpr ThresholdException kThresholdFrxExceptions[] = {
    {6, 2, 0, kThresholdAnyInstance, 80, 90},
    {6, 3, 0, kThresholdAnyInstance, 58, 80},
    {3, 0, 0, 1, 40, 60},
    {3, 0, 0, 2, 50, 80},
};

}  // namespace

StatusCode SetScoringThreshold(EngineInstance *instance, uint32_t mode) {
    switch (instance->settings.country) {
        case kCountryAus:
            if (mode == 1) {
                instance->minThresholds = kThresholdAusStrict.data();
                instance->highThresholds = kThresholdAusStrict.data();
                return KT_OK;
            }
            break;
        case kCountryFrx:
            instance->minThresholds = kThresholdFrxMinimum.data();
            instance->highThresholds = kThresholdFrxHigh.data();
            return KT_OK;
        default:
            break;
    }
    instance->minThresholds = kThresholdDefaultMinimum.data();
    instance->highThresholds = kThresholdDefaultHigh.data();
    return KT_OK;
}

uint32_t CheckThresholdScore(const EngineInstance *instance, uint32_t objectCode, uint32_t level, uint32_t tag,
                             uint32_t instanceNumber, uint32_t score, uint32_t useMinimum) {
    if (instance->settings.country == kCountryFrx) {
        for (const ThresholdException &row : kThresholdFrxExceptions) {
            if (row.objectCode != objectCode || row.level != level || row.tag != tag) continue;
            if (row.instance != kThresholdAnyInstance && row.instance != instanceNumber) continue;
            return score >= (useMinimum != 0 ? row.minimum : row.high) ? 1 : 0;
        }
    }
    const uint32_t *table = useMinimum != 0 ? instance->minThresholds : instance->highThresholds;
    if (table == nullptr) table = useMinimum != 0 ? kThresholdDefaultMinimum.data() : kThresholdDefaultHigh.data();
    const uint32_t threshold = objectCode < kThresholdObjects ? table[objectCode] : kThresholdPastTable;
    return score >= threshold ? 1 : 0;
}

}  // namespace kt::engine
