// The standard-conforming allocator through which the library's containers
// take their memory from the fixed-block allocator (_AllocFixed), so that the
// memory limit and the statistics (KTMemUsage) see container memory, and the
// container aliases that use it (kt::Vector, kt::String), beside the one for
// the codecs' records (kt::WireVector), and the owner of a single object on
// it (kt::UniquePtr, made by kt::MakeUnique).
//
// A refusal (limit reached, heap exhausted, no allocator started) throws
// std::bad_alloc; kt::NoMemoryStatus (kernel/log/kt_no_memory.h) turns it
// into a status at the function that owns the status. The fixed-block
// allocator's lifetime rule holds for containers too: a container's memory is
// allocated and freed while one start-up of the library lasts, so a container
// that lives outside a start-up (a static, a thread-local cache, anything
// used before the first start-up or after the last shut-down) stays a std::
// container on the global heap. The same holds for a single object.
#ifndef KT_ALLOCATOR_H
#define KT_ALLOCATOR_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kt_memory.h"

namespace kt {

template <typename T>
class KernelAllocator {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    // Blocks of the fixed-block allocator are aligned to 8 bytes.
    static_assert(alignof(T) <= 8, "kt::KernelAllocator serves types aligned to at most 8 bytes");

    constexpr KernelAllocator() noexcept = default;
    template <typename U>
    constexpr KernelAllocator(const KernelAllocator<U> &) noexcept {}

    // A block for n objects; throws std::bad_alloc when the fixed-block
    // allocator refuses, or when n objects pass what a size can hold.
    [[nodiscard]] T *allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void *block = _AllocFixed(0, static_cast<uint64_t>(n) * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T *>(block);
    }
    void deallocate(T *block, std::size_t) noexcept { KTFreeFixed(block); }

    template <typename U>
    friend constexpr bool operator==(const KernelAllocator &, const KernelAllocator<U> &) noexcept {
        return true;
    }
};

// The deleter of a kt::UniquePtr: destroys the object and gives its block
// back to the fixed-block allocator. It serves the exact type that
// kt::MakeUnique made (no conversion to a base: the block must be freed
// through the pointer it was allocated at).
template <typename T>
struct KernelDelete {
    static_assert(!std::is_array_v<T>, "kt::KernelDelete owns single objects");
    void operator()(T *object) const noexcept {
        std::destroy_at(object);
        KernelAllocator<T>().deallocate(object, 1);
    }
};

// One object the library owns alone, on the fixed-block allocator, so that
// the statistics count it and the memory limit reaches it.
template <typename T>
using UniquePtr = std::unique_ptr<T, KernelDelete<T>>;

namespace detail {

// Gives an allocated block back when the construction in it throws.
template <typename T>
struct KernelBlockFree {
    void operator()(T *block) const noexcept { KernelAllocator<T>().deallocate(block, 1); }
};

}  // namespace detail

// Allocates a block for a T through kt::KernelAllocator<T> and constructs it
// there from args (value-initialised without args, as std::make_unique
// does). Throws std::bad_alloc when the fixed-block allocator refuses; an
// exception of the constructor passes on, the block given back.
template <typename T, typename... Args>
    requires(!std::is_array_v<T>)
UniquePtr<T> MakeUnique(Args &&...args) {
    std::unique_ptr<T, detail::KernelBlockFree<T>> block(KernelAllocator<T>().allocate(1));
    std::construct_at(block.get(), std::forward<Args>(args)...);
    return UniquePtr<T>(block.release());
}

// The library's vector: a std::vector whose memory the kernel counts and
// limits.
template <typename T>
using Vector = std::vector<T, KernelAllocator<T>>;

// The library's string: a std::basic_string whose memory the kernel counts
// and limits (a text of up to 15 characters is held inside the string and
// takes no block). Functions take texts as std::string_view; a kt::String is
// made from one explicitly (kt::String s(view), s = view), and a std::string
// of a codec's record from a kt::String the same way.
using String = std::basic_string<char, std::char_traits<char>, KernelAllocator<char>>;

// The containers of the wire-form codecs' records (message bodies, request
// and reply buffers): std::vector on the global heap, since fixture writers,
// golden-file tests and fuzz targets encode and decode them without a
// start-up. Code outside a codec names a codec record's container so (a body
// it encodes, a list a codec fills), which says why it is no kt::Vector.
template <typename T>
using WireVector = std::vector<T>;
// The same for a codec record's text or a body held as a string.
using WireString = std::string;

// A kt::Vector equals a std::vector that holds equal elements in the same
// order, and a kt::String a std::string of the same characters: the
// allocators play no part (the wire-form records and the test fixtures keep
// the std:: containers).
inline bool operator==(const String &a, const std::string &b) { return std::string_view(a) == std::string_view(b); }

template <typename T, typename U>
bool operator==(const Vector<T> &a, const std::vector<U> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace kt

#endif
