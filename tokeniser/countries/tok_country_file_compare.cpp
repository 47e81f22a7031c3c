// The descriptor comparison of the country list: letters and digits only,
// case ignored, accents kept.
#include "kt_string.h"
#include "tokeniser/countries/tok_country_list.h"

namespace kt::tok {

namespace {

// A letter or digit once folded to its ASCII look-alike (so accented
// letters count as letters).
bool DescriptorCharCounts(unsigned char c) {
    const unsigned char folded = gachAsciiCodePage[c];
    return (folded >= 'A' && folded <= 'Z') || (folded >= 'a' && folded <= 'z') || (folded >= '0' && folded <= '9');
}

const unsigned char *SkipDescriptorFiller(const unsigned char *p) {
    while (*p != '\0' && !DescriptorCharCounts(*p)) ++p;
    return p;
}

}  // namespace

int DescriptorCompare(const char *psA, const char *psB) {
    auto a = reinterpret_cast<const unsigned char *>(psA);
    auto b = reinterpret_cast<const unsigned char *>(psB);
    for (;;) {
        a = SkipDescriptorFiller(a);
        b = SkipDescriptorFiller(b);
        const int ua = gachAnsiUpperCase[*a];
        const int ub = gachAnsiUpperCase[*b];
        if (ua != ub || *a == '\0') return ua - ub;
        ++a;
        ++b;
    }
}

int DescriptorRecordCompare(const void *pvKey, const void *pvEntry, void *) {
    return DescriptorCompare(static_cast<const CountryDescriptor *>(pvKey)->sDescriptor,
                             static_cast<const CountryDescriptor *>(pvEntry)->sDescriptor);
}

}  // namespace kt::tok
