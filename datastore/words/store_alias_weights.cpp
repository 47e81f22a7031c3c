// Collation weights of alias keys: letters weigh their upper-case code in
// both cases, accented Windows-1252 letters weigh their base letter (a few
// ligatures and letters of their own keep a weight of their own), digits
// their code, byte 0 weighs 0 and byte 5 (the key separator) 5. Every other
// byte weighs -1 and is skipped when keys are compared.
#include <array>

#include "datastore/words/store_dictionary.h"

namespace kt::store {
namespace {

constexpr void SetRange(std::array<int32_t, 256> &table, unsigned first, unsigned last, int32_t weight) {
    for (unsigned byte = first; byte <= last; ++byte) table[byte] = weight;
}

constexpr std::array<int32_t, 256> BuildWeights() {
    std::array<int32_t, 256> table{};
    for (int32_t &weight : table) weight = -1;
    table[0] = 0;
    table[5] = 5;
    for (unsigned byte = '0'; byte <= '9'; ++byte) table[byte] = static_cast<int32_t>(byte);
    for (unsigned byte = 'A'; byte <= 'Z'; ++byte) {
        table[byte] = static_cast<int32_t>(byte);
        table[byte + ('a' - 'A')] = static_cast<int32_t>(byte);
    }
    // Upper-case accented letters; each lower-case one lies 0x20 above.
    struct Group {
        unsigned first;
        unsigned last;
        int32_t weight;
    };
    constexpr Group kGroups[] = {
        {0xC0, 0xC5, 'A'}, {0xC7, 0xC7, 'C'}, {0xC8, 0xCB, 'E'}, {0xCC, 0xCF, 'I'}, {0xD1, 0xD1, 'N'},
        {0xD2, 0xD6, 'O'}, {0xD8, 0xD8, 'O'}, {0xD9, 0xDC, 'U'}, {0xDD, 0xDD, 'Y'}, {0xC6, 0xC6, 198},
        {0xD0, 0xD0, 208}, {0xDE, 0xDE, 222},
    };
    for (const Group &group : kGroups) {
        SetRange(table, group.first, group.last, group.weight);
        SetRange(table, group.first + 0x20, group.last + 0x20, group.weight);
    }
    table[0xDF] = 'S';
    table[0xFF] = 'Y';
    table[0x8C] = 140;
    table[0x9C] = 140;
    table[0x9F] = 159;
    return table;
}

constexpr std::array<int32_t, 256> kWeights = BuildWeights();

}  // namespace

int32_t AliasWeight(uint8_t byte) { return kWeights[byte]; }

}  // namespace kt::store
