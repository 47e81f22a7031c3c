// Hand-built pick lists for tests.
//
//   kt::test::PicklistBuilder list(&session->tBase);
//   list.Entry("High Street, Town").Flags(KT_UF_ITEM_BOTTOM).Score(80).Refs({10}).Data(std::move(lld));
//
// Entry appends an entry to the list (the list's counts dwExactMatches and
// dwMatches both grow by one) and gives a handle to set its fields. The
// entries are owned by the list as the framework's lists own them: the
// array (grown to PicklistCapacity of the count), the data references and
// the LLD are allocated with the kernel allocator, so the library's
// operations edit and free them, and ClearMatchHead releases them all
// (OwnedPicklist does that when it ends). The library must be started while
// a builder is used; running out of memory throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>

#include "capture/records/uf_records.h"
#include "kt_capture_records.h"
#include "kt_format.h"
#include "kt_memory.h"
#include "support/writers/lld_builder.h"

namespace kt::test {

// A list of the test's own, emptied with ClearMatchHead at its end.
class OwnedPicklist {
public:
    OwnedPicklist() : list_() {}
    ~OwnedPicklist() { ClearMatchHead(&list_); }
    OwnedPicklist(const OwnedPicklist &) = delete;
    OwnedPicklist &operator=(const OwnedPicklist &) = delete;
    Picklist *get() { return &list_; }
    Picklist *operator->() { return &list_; }

private:
    Picklist list_;
};

class PicklistEntryBuilder {
public:
    PicklistEntryBuilder(Picklist *list, uint64_t index) : list_(list), index_(index) {}

    PicklistEntryBuilder &Flags(uint64_t flags) {
        get()->dwFlags = flags;
        return *this;
    }
    // Sets both the score and the unadjusted score unless unadjusted is given.
    PicklistEntryBuilder &Score(uint32_t score, int64_t unadjusted = -1) {
        get()->wScore = score;
        get()->wUnadjustedScore = unadjusted < 0 ? score : static_cast<uint32_t>(unadjusted);
        return *this;
    }
    PicklistEntryBuilder &Text(std::string_view text) {
        CopyText(get()->sPicklist, text);
        return *this;
    }
    PicklistEntryBuilder &Extra(std::string_view text) {
        CopyText(get()->sExtraText, text);
        return *this;
    }
    PicklistEntryBuilder &MergedPostcode(std::string_view text) {
        CopyText(get()->sMergedPostcodeExactMatch, text);
        return *this;
    }
    // Replaces the data references.
    PicklistEntryBuilder &Refs(std::initializer_list<uint64_t> refs) {
        PicklistItem *entry = get();
        KTFreeFixed(entry->pdwDataObject);
        entry->pdwDataObject = nullptr;
        entry->dwDataObjects = 0;
        if (refs.size() == 0) return *this;
        entry->pdwDataObject = static_cast<uint64_t *>(_AllocFixed(0, refs.size() * sizeof(uint64_t)));
        if (entry->pdwDataObject == nullptr) throw std::bad_alloc();
        uint64_t n = 0;
        for (uint64_t ref : refs) entry->pdwDataObject[n++] = ref;
        entry->dwDataObjects = n;
        return *this;
    }
    // The entry takes the address over (replacing its own).
    PicklistEntryBuilder &Data(LLDPtr lld) {
        PicklistItem *entry = get();
        KTLL2_DestroyData(&entry->ptData);
        entry->ptData = lld.release();
        return *this;
    }
    // A formatted address (replacing the entry's) whose visible elements
    // are the given ones, in order, with the texts shown; no lines.
    PicklistEntryBuilder &Visible(std::initializer_list<VisibleElement> elements) {
        PicklistItem *entry = get();
        entry->pvFormattedAddress = KTFAddr_Delete(entry->pvFormattedAddress);
        auto *address = static_cast<FormattedAddress *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedAddress)));
        if (address == nullptr) throw std::bad_alloc();
        entry->pvFormattedAddress = address;
        if (elements.size() == 0) return *this;
        address->ptVisible =
            static_cast<VisibleElement *>(_AllocFixed(KT_ALLOC_ZERO, elements.size() * sizeof(VisibleElement)));
        if (address->ptVisible == nullptr) throw std::bad_alloc();
        address->dwVisibleRoom = static_cast<uint32_t>(elements.size());
        for (const VisibleElement &element : elements) {
            VisibleElement &out = address->ptVisible[address->dwVisibleCount];
            out = element;
            const char *text = element.psText != nullptr ? element.psText : "";
            out.psText = static_cast<char *>(KTStoreFixed(text, std::strlen(text) + 1));
            if (out.psText == nullptr) throw std::bad_alloc();
            ++address->dwVisibleCount;
        }
        return *this;
    }
    // The entry's child list, for lists under an entry (build it after the
    // entries of this list: growing this list's array moves the entries).
    Picklist *Children() { return &get()->tChild; }
    PicklistItem *get() const { return &list_->ptItems[index_]; }

private:
    template <size_t N>
    static void CopyText(char (&out)[N], std::string_view text) {
        const size_t n = text.size() < N - 1 ? text.size() : N - 1;
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }

    Picklist *list_;
    uint64_t index_;
};

class PicklistBuilder {
public:
    explicit PicklistBuilder(Picklist *list) : list_(list) {}

    // Appends an entry with the text; the entry's list is the list.
    PicklistEntryBuilder Entry(std::string_view text = "") {
        const uint64_t index = list_->dwExactMatches;
        const uint64_t capacity = kt::capture::PicklistCapacity(index + 1);
        void *grown = _ReAllocFixed(list_->ptItems, 0, capacity * sizeof(PicklistItem));
        if (grown == nullptr) throw std::bad_alloc();
        list_->ptItems = static_cast<PicklistItem *>(grown);
        std::memset(&list_->ptItems[index], 0, (capacity - index) * sizeof(PicklistItem));
        list_->ptItems[index].ptHead = list_;
        list_->dwExactMatches = index + 1;
        ++list_->dwMatches;
        list_->bDataAtClient = 1;
        PicklistEntryBuilder entry(list_, index);
        entry.Text(text);
        return entry;
    }
    Picklist *get() const { return list_; }

private:
    Picklist *list_;
};

}  // namespace kt::test
