// Fault injection for readers of a list in place: ListLockFault puts a
// stand-in in the place of a list (a handle field of a settings record or
// of the country data's resources) and gives the original back when it
// ends. The stand-in is a handler list with the original's count that hands
// out the original's entries in place (same positions, same addresses),
// except that the lock numbered failAt (counted from 0 over the stand-in's
// life) fails: KTListLock then gives NULL, as for an entry that cannot be
// read. Nothing is signalled by the stand-in, so the newest error text is
// the reader's own. A stand-in for a sorted list takes the original's
// compare function: its searches are the original's, or fail with a given
// status. Create and end it while the library runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "kernel/memory/kt_list_internal.h"
#include "kt_list.h"
#include "kt_status_kernel.h"

namespace kt::test {

class ListLockFault {
public:
    static constexpr uint64_t kNever = UINT64_MAX;
    static constexpr uint64_t kEvery = UINT64_MAX - 1;  // every lock fails

    // A sorted stand-in: compare is the original's; finds fail with
    // findStatus when it is not 0.
    struct Sorted {
        KTListCompareFn compare = nullptr;
        StatusCode findStatus = KT_OK;
    };

    ListLockFault(HLIST &slot, uint64_t failAt) : ListLockFault(slot, failAt, Sorted{nullptr, KT_OK}) {}
    ListLockFault(HLIST &slot, uint64_t failAt, Sorted sorted)
        : slot_(slot), original_(slot), failAt_(failAt), sorted_(sorted) {
        standIn_ = sorted.compare != nullptr ? _ListCreate(0, sorted.compare, KT_LIST_STRINGS, nullptr)
                                             : _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
        EXPECT_NE(standIn_, nullptr);
        if (standIn_ == nullptr) return;
        EXPECT_EQ(KTListHandler(standIn_, &ListLockFault::Handle, this, 0), KT_OK);
        slot_ = standIn_;
    }
    ~ListLockFault() {
        slot_ = original_;
        KTListDelete(standIn_);
    }
    ListLockFault(const ListLockFault &) = delete;
    ListLockFault &operator=(const ListLockFault &) = delete;

    // Locks asked for so far, the failing one included.
    uint64_t locks() const { return locks_; }
    bool failed() const { return locks_ > failAt_; }

private:
    static StatusCode Handle(HLIST list, uint32_t operation, uint64_t index, void *data) {
        auto *self = static_cast<ListLockFault *>(list->pvHandlerData);
        switch (operation) {
        case KT_LISTOP_INSTALL: {
            uint64_t count = 0;
            KTListEntries(self->original_, &count);
            list->qwCount = count;
            return KT_OK;
        }
        case KT_LISTOP_DELETE:
        case KT_LISTOP_RESET:
            return KT_OK;
        case KT_LISTOP_FIND: {
            if (self->sorted_.compare == nullptr) return KT_ERR_LIST_NO_OPERATION;
            if (self->sorted_.findStatus != KT_OK) return self->sorted_.findStatus;
            const auto *find = static_cast<KTListFindBlock *>(data);
            return KTListFind(self->original_, find->pvKey, find->pqwIndex, find->pbFound);
        }
        case KT_LISTOP_LOCK: {
            if (self->locks_++ == self->failAt_ || self->failAt_ == kEvery) return KT_ERR_NO_MEMORY;
            void *entry = KTListLock(self->original_, index);
            *static_cast<void **>(data) = entry;
            return entry != nullptr ? KT_OK : KT_ERR_INDEX_PAST_END;
        }
        case KT_LISTOP_UNLOCK:
            KTListUnLock(self->original_, index);
            return KT_OK;
        default:
            // An unsorted list's find is left to the kernel (by lock and
            // unlock); the stand-in takes no changes.
            return KT_ERR_LIST_NO_OPERATION;
        }
    }

    HLIST &slot_;
    HLIST original_;
    HLIST standIn_ = nullptr;
    uint64_t failAt_;
    Sorted sorted_;
    uint64_t locks_ = 0;
};

}  // namespace kt::test
