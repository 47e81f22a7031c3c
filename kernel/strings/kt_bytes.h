// Little-endian, unaligned reading and writing of bytes that knows the end of
// its buffer. Every reader of outside bytes (files, messages, peers) goes
// through ByteReader: a read past the end sets the reader's failed state and
// gives zero, it never touches memory beyond the view.
#ifndef KT_BYTES_H
#define KT_BYTES_H

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace kt {

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void *data, size_t size)
        : data_(static_cast<const uint8_t *>(data)), size_(data == nullptr ? 0 : size) {}
    explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}

    size_t Position() const { return pos_; }
    size_t Size() const { return size_; }
    size_t Remaining() const { return size_ - pos_; }
    // False once any read ran out of bytes; later reads keep failing.
    bool Ok() const { return ok_; }
    bool AtEnd() const { return pos_ == size_; }

    uint8_t GetU8() { return static_cast<uint8_t>(GetLE(1)); }
    uint16_t GetU16() { return static_cast<uint16_t>(GetLE(2)); }
    uint32_t GetU32() { return static_cast<uint32_t>(GetLE(4)); }
    uint64_t GetU64() { return GetLE(8); }
    int8_t GetI8() { return static_cast<int8_t>(GetU8()); }
    int16_t GetI16() { return static_cast<int16_t>(GetU16()); }
    int32_t GetI32() { return static_cast<int32_t>(GetU32()); }
    int64_t GetI64() { return static_cast<int64_t>(GetU64()); }

    // A view of the next n bytes; empty (and failed) when fewer remain.
    std::span<const uint8_t> GetBytes(size_t n) {
        if (!Need(n)) return {};
        std::span<const uint8_t> out(data_ + pos_, n);
        pos_ += n;
        return out;
    }
    // Copies the next n bytes into out; fails without copying when short.
    bool CopyBytes(void *out, size_t n) {
        if (!Need(n)) return false;
        if (n != 0) std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    // A NUL-terminated text of at most maxLength characters before its NUL;
    // the NUL is consumed. Fails when no NUL comes within the limit or the view.
    std::string_view GetCString(size_t maxLength = SIZE_MAX) {
        if (!ok_) return {};
        size_t limit = Remaining();
        // An empty view may have no storage at all: nothing to search.
        if (limit == 0) return Fail(), std::string_view{};
        const void *nul = std::memchr(data_ + pos_, 0, limit);
        if (nul == nullptr) return Fail(), std::string_view{};
        size_t length = static_cast<size_t>(static_cast<const uint8_t *>(nul) - (data_ + pos_));
        if (length > maxLength) return Fail(), std::string_view{};
        std::string_view out(reinterpret_cast<const char *>(data_ + pos_), length);
        pos_ += length + 1;
        return out;
    }
    bool Skip(size_t n) { return GetBytes(n).size() == n && ok_; }
    // Moves to an absolute position within the view.
    bool Seek(size_t position) {
        if (!ok_ || position > size_) return Fail(), false;
        pos_ = position;
        return true;
    }

private:
    bool Need(size_t n) {
        if (!ok_ || n > Remaining()) return Fail(), false;
        return true;
    }
    void Fail() { ok_ = false; }
    uint64_t GetLE(size_t n) {
        if (!Need(n)) return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
        pos_ += n;
        return v;
    }

    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Appends little-endian values to a growing byte vector of any allocator:
// the library's own (kt::Vector, memory counted by the kernel) or a
// std::vector (fixture writers, code that runs outside a start-up).
class ByteWriter {
public:
    template <typename Allocator>
    explicit ByteWriter(std::vector<uint8_t, Allocator> &out)
        : out_(&out), grow_(&Grow<Allocator>), bytes_(&Bytes<Allocator>) {}

    void PutU8(uint8_t v) { *grow_(out_, 1) = v; }
    void PutU16(uint16_t v) { PutLE(v, 2); }
    void PutU32(uint32_t v) { PutLE(v, 4); }
    void PutU64(uint64_t v) { PutLE(v, 8); }
    void PutI32(int32_t v) { PutLE(static_cast<uint32_t>(v), 4); }
    void PutI64(int64_t v) { PutLE(static_cast<uint64_t>(v), 8); }
    // Grows the vector, then copies: g++ 12 misreads the inlined range
    // insert into a vector it has just grown as an overflow (a false
    // -Wstringop-overflow in Release builds).
    void PutBytes(const void *data, size_t n) {
        if (n == 0) return;
        std::memcpy(grow_(out_, n), data, n);
    }
    // The text and its terminating NUL.
    void PutCString(std::string_view text) {
        PutBytes(text.data(), text.size());
        PutU8(0);
    }
    // Overwrites a u32 already written at position (for sizes known later).
    bool PatchU32(size_t position, uint32_t v) {
        const std::span<uint8_t> bytes = bytes_(out_);
        if (position > bytes.size() || bytes.size() - position < 4) return false;
        for (size_t i = 0; i < 4; ++i) bytes[position + i] = static_cast<uint8_t>(v >> (8 * i));
        return true;
    }
    size_t Size() const { return bytes_(out_).size(); }

private:
    // Makes the vector n bytes longer; gives the first new byte.
    template <typename Allocator>
    static uint8_t *Grow(void *out, size_t n) {
        auto &bytes = *static_cast<std::vector<uint8_t, Allocator> *>(out);
        const size_t at = bytes.size();
        bytes.resize(at + n);
        return bytes.data() + at;
    }
    template <typename Allocator>
    static std::span<uint8_t> Bytes(void *out) {
        return *static_cast<std::vector<uint8_t, Allocator> *>(out);
    }
    void PutLE(uint64_t v, size_t n) {
        uint8_t *at = grow_(out_, n);
        for (size_t i = 0; i < n; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void *out_;
    uint8_t *(*grow_)(void *out, size_t n);
    std::span<uint8_t> (*bytes_)(void *out);
};

// Writes into a fixed buffer; a write that does not fit sets the failed
// state and writes nothing.
class FixedByteWriter {
public:
    FixedByteWriter(void *data, size_t size) : data_(static_cast<uint8_t *>(data)), size_(size) {}
    bool Ok() const { return ok_; }
    size_t Position() const { return pos_; }
    void PutU8(uint8_t v) { PutLE(v, 1); }
    void PutU16(uint16_t v) { PutLE(v, 2); }
    void PutU32(uint32_t v) { PutLE(v, 4); }
    void PutU64(uint64_t v) { PutLE(v, 8); }
    void PutI32(int32_t v) { PutLE(static_cast<uint32_t>(v), 4); }
    void PutBytes(const void *data, size_t n) {
        if (!Need(n)) return;
        if (n != 0) std::memcpy(data_ + pos_, data, n);
        pos_ += n;
    }
    void PutCString(std::string_view text) {
        if (!Need(text.size() + 1)) return;
        PutBytes(text.data(), text.size());
        PutU8(0);
    }

private:
    bool Need(size_t n) {
        if (!ok_ || n > size_ - pos_) return ok_ = false, false;
        return true;
    }
    void PutLE(uint64_t v, size_t n) {
        if (!Need(n)) return;
        if constexpr (std::endian::native == std::endian::little) {
            // The low n bytes of v are its first n bytes in memory: one copy
            // (writers of keys run on hot paths).
            std::memcpy(data_ + pos_, &v, n);
        } else {
            for (size_t i = 0; i < n; ++i) data_[pos_ + i] = static_cast<uint8_t>(v >> (8 * i));
        }
        pos_ += n;
    }
    uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace kt

#endif
