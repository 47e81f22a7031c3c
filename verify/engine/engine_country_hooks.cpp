// Neutral answers of the country-rule hooks.
#include "verify/engine/engine_country_hooks.h"

#include "kt_mvs.h"

namespace kt::engine {

uint32_t IsNToken(const EngineToken &) { return 0; }

StatusCode AUSMatchChecks(EngineInstance *, LLD *, MatchRecord *, uint8_t *, MapEntry *, uint32_t *) { return 0; }
StatusCode USAMatchChecks(EngineInstance *, LLD *, MatchRecord *, uint8_t *, MapEntry *, uint32_t *, uint64_t) {
    return 0;
}
StatusCode FRXMatchChecks(EngineInstance *, LLD *, MatchRecord *, uint8_t *, MapEntry *, uint32_t *) { return 0; }
StatusCode DEUMatchChecks(EngineInstance *, LLD *, MatchRecord *, uint8_t *, MapEntry *, uint32_t *) { return 0; }

void StandardiseAUSPrems(char *, char *, uint32_t, uint32_t, uint32_t) {}
void StandardiseAUSStreetNames(uint32_t, char *, char *) {}
void StandardiseAUSLocalities(uint32_t, char *, char *) {}
void StandardiseAUSLocality(uint32_t, char *) {}

uint32_t AUSStreetNameED(const char *a, const char *b, uint32_t lengthA, uint32_t lengthB) {
    return EditDistance(a, b, lengthA, lengthB);
}
uint32_t AUSLocalityED(const char *a, const char *b, uint32_t lengthA, uint32_t lengthB) {
    return EditDistance(a, b, lengthA, lengthB);
}
uint32_t CharMatch(uint32_t, uint32_t, char a, char b) { return a == b ? 1u : 0u; }
uint32_t ExpandAUSLocPrefixSuffix(char *, size_t) { return 0; }

}  // namespace kt::engine
