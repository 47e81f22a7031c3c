// The send buffer's growth and its text append.
#include "verify/client/init/vrc_send_buffer.h"

#include <cstring>
#include <utility>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::vrc {
namespace {

// Grows one owned block by doubling and appends NUL-terminated text to it. Room is asked for
// first, then bytes are written at End() and counted with Advance; growth may move the block, so a
// pointer taken from End() before it must not be used afterwards.
constexpr size_t kFirstCapacity = 1024;

StatusCode CannotExtend() { return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Couldn't extend send buffer", 1); }

}  // namespace

SendBuffer::~SendBuffer() { KTFreeFixed(data_); }

// The source is left null and empty, so its destructor does not free the block moved here.
SendBuffer::SendBuffer(SendBuffer &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      position_(std::exchange(other.position_, 0)) {}

SendBuffer &SendBuffer::operator=(SendBuffer &&other) noexcept {
    if (this != &other) {
        // The old block is freed before its pointer is overwritten; without the self test this
        // would free the block being kept.
        KTFreeFixed(data_);
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        position_ = std::exchange(other.position_, 0);
    }
    return *this;
}

StatusCode CheckSendBuffer(SendBuffer &buffer, size_t needed) {
    // Compared by subtraction, since position plus needed could wrap to a small sum that seems to
    // fit.
    if (needed > SIZE_MAX - buffer.position_) return CannotExtend();
    const size_t wanted = buffer.position_ + needed;
    if (wanted <= buffer.capacity_) return KT_OK;
    size_t capacity = buffer.capacity_ == 0 ? kFirstCapacity : buffer.capacity_;
    // With capacity 1024 and 2100 bytes wanted, this goes through 2048 to 4096.
    while (capacity < wanted) {
        if (capacity > SIZE_MAX / 2) return CannotExtend();
        capacity *= 2;
    }
    void *grown = _ReAllocFixed(buffer.data_, 0, capacity);
    if (grown == nullptr) return CannotExtend();
    buffer.data_ = static_cast<uint8_t *>(grown);
    buffer.capacity_ = capacity;
    return KT_OK;
}

StatusCode AddSendBuffer(SendBuffer &buffer, const char *text, size_t extra) {
    const size_t length = std::strlen(text) + 1;
    if (extra > SIZE_MAX - length) return CannotExtend();
    const StatusCode status = CheckSendBuffer(buffer, length + extra);
    if (status != KT_OK) return status;
    std::memcpy(buffer.End(), text, length);
    buffer.Advance(length);
    return KT_OK;
}

}  // namespace kt::vrc
