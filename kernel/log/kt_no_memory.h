// The one place where a failed allocation becomes a status: the function that
// owns a status (an exported entry, a request handler, a step that answers a
// status) runs its work through kt::NoMemoryStatus instead of a try/catch of
// its own. Nothing below it catches: an allocation that fails unwinds to it,
// the owners (containers, unique_ptr) on the way giving back what they hold.
// A function that no exception may leave at all (an exported C entry, a
// message handler, a callback the messaging layer or another component calls)
// runs its work through kt::NoExceptionStatus, which also turns any other
// exception into a status.
#ifndef KT_NO_MEMORY_H
#define KT_NO_MEMORY_H

#include <concepts>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt {

namespace detail {

// The status work gives: its own, or KT_OK when it gives nothing.
template <typename Work>
StatusCode RunForStatus(Work &work) {
    if constexpr (std::is_void_v<std::invoke_result_t<Work &>>) {
        work();
        return KT_OK;
    } else {
        return static_cast<StatusCode>(work());
    }
}

}  // namespace detail

// Runs work (a callable giving a status, or nothing for KT_OK) and gives its
// status. When an allocation inside it fails (std::bad_alloc, or
// std::length_error for a size no allocation can serve: the library throws
// nothing of its own) work ends there and the status is onNoMemory()'s, a
// callable that undoes what must be undone and gives the status to answer.
// Any other exception passes on to the caller, up to the exported entry or
// handler whose kt::NoExceptionStatus turns it into that place's status.
template <typename Work, typename OnNoMemory>
    requires std::invocable<OnNoMemory &>
StatusCode NoMemoryStatus(Work &&work, OnNoMemory &&onNoMemory) {
    try {
        return detail::RunForStatus(work);
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    return static_cast<StatusCode>(onNoMemory());
}

// As above; a failed allocation gives KT_ERR_NO_MEMORY, signalled with detail.
template <typename Work>
StatusCode NoMemoryStatus(Work &&work, const char *detail) {
    return NoMemoryStatus(std::forward<Work>(work), [detail] { return _ErrorSignal(KT_ERR_NO_MEMORY, detail, 1); });
}

// As above; a failed allocation gives KT_ERR_NO_MEMORY, not signalled (for a
// caller that signals, or answers the status in a request block).
template <typename Work>
StatusCode NoMemoryStatus(Work &&work) {
    return NoMemoryStatus(std::forward<Work>(work), [] { return KT_ERR_NO_MEMORY; });
}

// As NoMemoryStatus(work, onNoMemory), for a function that no exception may
// leave: any other exception ends work too, and the status is onOther()'s.
template <typename Work, typename OnNoMemory, typename OnOther>
    requires std::invocable<OnNoMemory &> && std::invocable<OnOther &>
StatusCode NoExceptionStatus(Work &&work, OnNoMemory &&onNoMemory, OnOther &&onOther) noexcept {
    try {
        return detail::RunForStatus(work);
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    } catch (...) {
        return static_cast<StatusCode>(onOther());
    }
    return static_cast<StatusCode>(onNoMemory());
}

// As above; any exception gives onFailure()'s status.
template <typename Work, typename OnFailure>
    requires std::invocable<OnFailure &>
StatusCode NoExceptionStatus(Work &&work, OnFailure &&onFailure) noexcept {
    return NoExceptionStatus(std::forward<Work>(work), onFailure, onFailure);
}

// As above; any exception gives KT_ERR_NO_MEMORY, signalled with detail.
template <typename Work>
StatusCode NoExceptionStatus(Work &&work, const char *detail) noexcept {
    return NoExceptionStatus(std::forward<Work>(work),
                             [detail] { return _ErrorSignal(KT_ERR_NO_MEMORY, detail, 1); });
}

// As above; any exception gives KT_ERR_NO_MEMORY, not signalled.
template <typename Work>
StatusCode NoExceptionStatus(Work &&work) noexcept {
    return NoExceptionStatus(std::forward<Work>(work), [] { return KT_ERR_NO_MEMORY; });
}

}  // namespace kt

#endif
