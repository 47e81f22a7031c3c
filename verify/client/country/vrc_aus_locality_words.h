// Australian locality words written two ways: the full word and its short
// form (SAINT KILDA typed for ST KILDA, MT PLEASANT for MOUNT PLEASANT), and
// which of the two the national data writes in locality names. The client's
// pre-processing writes typed locality words in the data's form; the
// engine's Australian rules expand or compare them.
#pragma once

#include <array>
#include <string_view>

namespace kt::vrc {

struct AusLocalityWordForms {
    std::string_view full;
    std::string_view shortForm;
    bool dataShort;  // the data writes shortForm (ST KILDA), else full
};

inline constexpr std::array<AusLocalityWordForms, 5> kAusLocalityWordForms{{
    {"SAINT", "ST", true},
    {"MOUNT", "MT", false},
    {"PORT", "PT", false},
    {"NORTH", "NTH", false},
    {"SOUTH", "STH", false},
}};

}  // namespace kt::vrc
