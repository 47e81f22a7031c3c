// Filter and punctuation settings: NonCertifiedMode, FiltersAsEquivalences,
// ScoreUnfiltered, RemovePunctuation, ItemSeparator, CapitaliseFilter, and
// the RetainPunctuation list of punctuation substitutes with its add.
#include <cstddef>

#include "countrydata/settings/cdf_settings_load.h"
#include "countrydata/settings/cdf_settings_read.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// The list stores these entries by size: one byte for the character, then 16 for the text, so a
// substitute has at most 15 characters and its terminator.
static_assert(sizeof(PunctuationSubstitute) == 17 && offsetof(PunctuationSubstitute, sText) == 1);

constexpr size_t kRetainPunctuationSize = 256;  // at most 255 characters

// Orders substitutes by their character code.
int ComparePunctuationSubstitutes(const void *key, const void *entry, void *) {
    // Both codes are widened to int before subtracting, so the result stays within -255 to 255 and
    // cannot overflow.
    return static_cast<int>(static_cast<const PunctuationSubstitute *>(key)->byCharacter) -
           static_cast<int>(static_cast<const PunctuationSubstitute *>(entry)->byCharacter);
}

// Folds any non-zero answer to exactly 1.
uint32_t PunctuationSwitch(CountryData *cd, HINI cdf, const char *section, const char *key, int defaultValue) {
    return GetCDFBool(cd, cdf, section, key, defaultValue, kSettingsLookup) != 0 ? 1u : 0u;
}

}  // namespace

// Keeps the low byte of the character as the sort key and stores a null text as an empty one. The
// list must have been made first, which LoadPunctuationSettings does.
StatusCode AddSubstitute(CountryData *cd, int character, const char *text) {
    PunctuationSubstitute entry{};
    entry.byCharacter = static_cast<uint8_t>(character & 0xFF);
    KTStrCpyMax(entry.sText, text != nullptr ? text : "", sizeof entry.sText);
    return _ListAdd(cd->tSettings.hRetainPunctuation, &entry, nullptr);
}

StatusCode LoadPunctuationSettings(CountryData *cd, HINI cdf, const char *section) {
    SettingsBlock &s = cd->tSettings;
    s.bNonCertifiedMode = PunctuationSwitch(cd, cdf, section, "NonCertifiedMode", 0);
    s.bFiltersAsEquivalences = PunctuationSwitch(cd, cdf, section, "FiltersAsEquivalences", 1);
    s.bScoreUnfiltered = PunctuationSwitch(cd, cdf, section, "ScoreUnfiltered", 0);
    s.bRemovePunctuation = PunctuationSwitch(cd, cdf, section, "RemovePunctuation", 0);
    // The value is read as a number, with the code of ',' (44) as default. Only its low byte is
    // kept, then taken as signed: 200 is stored as -56.
    const long separator = GetCDFLong(cd, cdf, section, "ItemSeparator", ',', kSettingsLookup);
    s.iItemSeparator = static_cast<int8_t>(static_cast<uint8_t>(separator & 0xFF));
    s.bCapitaliseFilter = PunctuationSwitch(cd, cdf, section, "CapitaliseFilter", 1);

    // Made before the key is looked up, so the list exists even when RetainPunctuation is absent
    // and AddSubstitute can still be used afterwards.
    StatusCode status = CreateSettingsList(&s.hRetainPunctuation, KT_LIST_UNIQUE, &ComparePunctuationSubstitutes,
                                           sizeof(PunctuationSubstitute), "List create failed");
    if (status != KT_OK) return status;
    char characters[kRetainPunctuationSize];
    if (GetCDFStrAnsi(cd, cdf, section, "RetainPunctuation", "", characters, sizeof characters, kSettingsLookup) ==
        0) {
        return KT_OK;
    }
    for (const char *p = characters; *p != '\0' && status == KT_OK; ++p) {
        // Each character of the value becomes its own substitute: "-/" adds '-' with the text "-"
        // and '/' with the text "/". The first failing add ends the walk, and the entries before
        // it stay.
        const char alone[2] = {*p, '\0'};
        status = AddSubstitute(cd, static_cast<unsigned char>(*p), alone);
    }
    return status;
}

}  // namespace kt::cdf
