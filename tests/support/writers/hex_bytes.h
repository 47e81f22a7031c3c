// Bytes from hex digits, blanks ignored: how tests write the bytes a
// worked example gives.
#pragma once

#include <string>
#include <string_view>

namespace kt::test {

inline std::string HexBytes(std::string_view digits) {
    std::string out;
    int high = -1;
    for (char c : digits) {
        if (c == ' ') continue;
        const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

}  // namespace kt::test
