// The verification client's send buffer: one growing byte block into which
// every request body for the engine is written before it is sent. The
// capacity starts at 0, becomes 1024 at the first growth and doubles from
// there; multi-byte numbers written into it are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"

namespace kt::vrc {

// The block (from _AllocFixed, null at first), its capacity and the write
// position (bytes used). Owns the block: it is freed with the buffer, so a
// buffer must not outlive the library start-up that allocated it.
class SendBuffer {
public:
    SendBuffer() = default;
    ~SendBuffer();
    SendBuffer(const SendBuffer &) = delete;
    SendBuffer &operator=(const SendBuffer &) = delete;
    SendBuffer(SendBuffer &&other) noexcept;
    SendBuffer &operator=(SendBuffer &&other) noexcept;

    uint8_t *Data() { return data_; }
    const uint8_t *Data() const { return data_; }
    size_t Capacity() const { return capacity_; }
    size_t Position() const { return position_; }
    // The free bytes after the write position.
    uint8_t *End() { return data_ + position_; }
    size_t Room() const { return capacity_ - position_; }
    // Moves the write position over n bytes written at End(); n must not
    // exceed Room().
    void Advance(size_t n) { position_ += n; }
    // Empties the buffer for the next body; the block and its capacity stay.
    void Rewind() { position_ = 0; }

private:
    friend StatusCode CheckSendBuffer(SendBuffer &buffer, size_t needed);

    uint8_t *data_ = nullptr;
    size_t capacity_ = 0;
    size_t position_ = 0;
};

// Makes room for needed bytes after the write position: while they do not
// fit, the capacity doubles (0 becomes 1024), and the block is reallocated
// once to the capacity reached, its contents kept. 0, or -1001 "VRC:
// Couldn't extend send buffer" with block, capacity and position unchanged
// (also when the size would overflow).
StatusCode CheckSendBuffer(SendBuffer &buffer, size_t needed);

// Appends the text with its terminating NUL at the write position and
// reserves extra further bytes (room made, nothing written there); the
// position ends after the NUL. 0 or the status of CheckSendBuffer, with
// nothing appended.
StatusCode AddSendBuffer(SendBuffer &buffer, const char *text, size_t extra);

}  // namespace kt::vrc
