// Secondary-information word lists for tests, fuzz targets and benchmarks:
// SecInfoListsHolder creates the two lists and deletes them at its end;
// AddDefinition fills them as the settings builder does from one
// definition (kind letter, class letter, words): the full-list entry "FN"
// plus the first word, then per word the complete-list entry of the
// definition's index printed as "%-3lu" and the word. Raw adds put any text
// into either list, as a peer's body may. Use while the library runs.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#include "kt_list.h"
#include "kt_vrh_secinfo.h"

namespace kt::test {

class SecInfoListsHolder {
public:
    SecInfoListsHolder() { status_ = CreateSecInfoLists(&lists_.hFullList, &lists_.hCompleteList); }
    ~SecInfoListsHolder() {
        KTListDelete(lists_.hFullList);
        KTListDelete(lists_.hCompleteList);
    }
    SecInfoListsHolder(const SecInfoListsHolder &) = delete;
    SecInfoListsHolder &operator=(const SecInfoListsHolder &) = delete;

    StatusCode status() const { return status_; }
    HLIST full() const { return lists_.hFullList; }
    HLIST complete() const { return lists_.hCompleteList; }
    HLIST &fullSlot() { return lists_.hFullList; }
    HLIST &completeSlot() { return lists_.hCompleteList; }

    // One definition: kind 'F' or 'L', class 'N', 'S' or 'O', its words
    // (the first names it). Gives the list's status.
    StatusCode AddDefinition(char kind, char cls, std::initializer_list<const char *> words) {
        const std::string first = *words.begin();
        const std::string head = std::string(1, kind) + std::string(1, cls) + first;
        uint64_t index = 0;
        StatusCode status = _ListAdd(lists_.hFullList, head.c_str(), &index);
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%-3lu", static_cast<unsigned long>(index));
        for (const char *word : words) {
            if (status == KT_OK) status = AddComplete(std::string(prefix) + word);
        }
        return status;
    }
    StatusCode AddFull(const std::string &text) { return _ListAdd(lists_.hFullList, text.c_str(), nullptr); }
    StatusCode AddComplete(const std::string &text) {
        return _ListAdd(lists_.hCompleteList, text.c_str(), nullptr);
    }

private:
    SecInfoLists lists_{};
    StatusCode status_ = KT_OK;
};

// The definitions that the tests, the fuzz target and the benchmark share:
// UNIT and FLAT (flat, takes a number), FLOOR (level, takes a number),
// GROUND FLOOR (level, alone), LEVEL (level, a number may follow), X (flat,
// alone). Full-list indexes 0 to 4 in this order.
inline StatusCode AddSampleSecInfoDefinitions(SecInfoListsHolder &lists) {
    StatusCode status = lists.AddDefinition('F', 'N', {"UNIT", "FLAT"});
    if (status == KT_OK) status = lists.AddDefinition('L', 'N', {"FLOOR"});
    if (status == KT_OK) status = lists.AddDefinition('L', 'S', {"GROUND FLOOR"});
    if (status == KT_OK) status = lists.AddDefinition('L', 'O', {"LEVEL"});
    if (status == KT_OK) status = lists.AddDefinition('F', 'S', {"X"});
    return status;
}

}  // namespace kt::test
