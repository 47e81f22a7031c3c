// Test helpers for HLIST: an owning handle and readers of a list's entries.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "kt_list.h"

namespace kt::test {

struct ListDeleter {
    void operator()(ListHead *list) const { KTListDelete(list); }
};
// Deletes the list when the test ends (an attached list is only marked).
using ListPtr = std::unique_ptr<ListHead, ListDeleter>;

inline ListPtr MakeList(uint64_t flags, KTListCompareFn compare, uint32_t entrySize, void *user = nullptr) {
    return ListPtr(_ListCreate(flags, compare, entrySize, user));
}

inline uint64_t Count(HLIST list) {
    uint64_t count = 0;
    KTListEntries(list, &count);
    return count;
}

// Every entry of a string list, read in place.
inline std::vector<std::string> Strings(HLIST list) {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < Count(list); ++i) {
        const void *entry = KTListLock(list, i);
        out.emplace_back(entry != nullptr ? static_cast<const char *>(entry) : "<null>");
        KTListUnLock(list, i);
    }
    return out;
}

// Every entry of a list of T records, copied out with KTListGet.
template <typename T>
std::vector<T> Records(HLIST list) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<T> out;
    for (uint64_t i = 0; i < Count(list); ++i) {
        T record{};
        if (KTListGet(list, i, &record) != 0) break;
        out.push_back(record);
    }
    return out;
}

}  // namespace kt::test
