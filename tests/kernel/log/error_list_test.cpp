// Reading an error history back as a list of texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"

namespace {

// The standard text of a status code, as entries carry it.
std::string ErrorListMsg(int code) { return KTErrMsg(code); }

class ErrorLogList : public kt::test::KernelTest {
protected:
    // Copies each text into a string of its own before the entry is unlocked, so the result stays
    // valid after KTListDelete. The list itself remains the caller's to delete.
    static std::vector<std::string> Texts(HLIST list) {
        std::vector<std::string> texts;
        uint64_t count = 0;
        EXPECT_EQ(KTListEntries(list, &count), KT_OK);
        for (uint64_t i = 0; i < count; ++i) {
            texts.emplace_back(static_cast<const char *>(KTListLock(list, i)));
            KTListUnLock(list, i);
        }
        return texts;
    }
    // A failure that arises in a callee and is passed on as another code.
    static void FailTwice() {
        // Level 1 marks the place where a failure arises and gives the "> " mark. Level 0 passes
        // it on and gives ">> ". The codes must differ here, because passing on the same code
        // without a detail adds no entry.
        _ErrorSignal(KT_ERR_FILE_NOT_FOUND, "a.txt", 1);
        _ErrorSignal(KT_ERR_NO_CONFIG_FILE, nullptr, 0);
    }
};

TEST_F(ErrorLogList, ListsTheNewestFailureOldestFirst) {
    // This failure has an origin of its own, so the chain that FailTwice records ends before it.
    // Flags 0 therefore list two texts, and KT_ERRQUERY_ALL lists three.
    _ErrorSignal(KT_ERR_TEMP_DIR, "older failure", 1);
    FailTwice();
    HLIST list = nullptr;
    ASSERT_EQ(KTErrorLogList(0, &list), KT_OK);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"> " + ErrorListMsg(KT_ERR_FILE_NOT_FOUND) + " (a.txt)",
                                                     ">> " + ErrorListMsg(KT_ERR_NO_CONFIG_FILE)}));
    KTListDelete(list);

    ASSERT_EQ(KTErrorLogList(KT_ERRQUERY_ALL, &list), KT_OK);
    EXPECT_EQ(Texts(list).size(), 3u);
    KTListDelete(list);
}

struct Seen {
    std::vector<int> codes;
    std::vector<std::string> texts;
    std::vector<int> levels;
};

// Notes what it is given in the Seen that user points to. The text it returns goes into the list
// in place of the entry's own.
const char *Rewrite(void *user, int code, const char *text, int level, int) {
    auto *seen = static_cast<Seen *>(user);
    seen->codes.push_back(code);
    seen->texts.emplace_back(text);
    seen->levels.push_back(level);
    return code == KT_ERR_NO_CONFIG_FILE ? "replaced" : nullptr;  // NULL leaves the entry out
}

TEST_F(ErrorLogList, CallbackSeesTextsWithoutMarksAndChoosesWhatIsListed) {
    FailTwice();
    Seen seen;
    HLIST list = nullptr;
    ASSERT_EQ(KTErrorLogListEx(nullptr, 0, Rewrite, &seen, &list), KT_OK);
    EXPECT_EQ(seen.codes, (std::vector<int>{KT_ERR_NO_CONFIG_FILE, KT_ERR_FILE_NOT_FOUND}));  // newest first
    EXPECT_EQ(seen.texts, (std::vector<std::string>{ErrorListMsg(KT_ERR_NO_CONFIG_FILE),
                                                    ErrorListMsg(KT_ERR_FILE_NOT_FOUND) + " (a.txt)"}));
    // The levels match those given to _ErrorSignal: 0 for the code passed on, 1 for the origin.
    EXPECT_EQ(seen.levels, (std::vector<int>{0, 1}));
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"replaced"}));
    KTListDelete(list);

    // Without a list only the callback runs.
    Seen again;
    EXPECT_EQ(KTErrorLogListEx(nullptr, 0, Rewrite, &again, nullptr), KT_OK);
    EXPECT_EQ(again.codes.size(), 2u);
}

// Nothing has been signalled, yet the call succeeds and gives a real list with no entries, which
// still has to be deleted.
TEST_F(ErrorLogList, EmptyHistoryGivesAnEmptyList) {
    HLIST list = nullptr;
    ASSERT_EQ(KTErrorLogList(0, &list), KT_OK);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(Texts(list).empty());
    KTListDelete(list);
}

}  // namespace
