// The writer of housekeeping replies: a glue buffer that grows in steps of
// 512 bytes and the appending of u16, u32 and texts at a position, and the
// string list form of a reply.
#include <climits>
#include <cstring>

#include "housekeeping/glue/house_glue.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::house::glue {

namespace {

constexpr uint32_t kGrowthStep = 512;
// The capacity is an i32: a buffer never grows to its limit.
constexpr uint64_t kLargestNeed = INT32_MAX - kGrowthStep;
constexpr uint32_t kMostListEntries = 0xffff;

void StoreLittleEndian(uint8_t *at, uint32_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

StatusCode GrowGlueBuffer(GlueBuffer *buffer, uint64_t needed, const char *detail) {
    if (static_cast<int64_t>(needed) < buffer->iCapacity) return KT_OK;
    if (needed > kLargestNeed) return _ErrorSignal(KT_ERR_NO_MEMORY, detail, 1);
    uint64_t capacity = static_cast<uint64_t>(buffer->iCapacity);
    while (capacity <= needed) capacity += kGrowthStep;
    void *grown = _ReAllocFixed(buffer->pbyData, 0, capacity);
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, detail, 1);
    buffer->pbyData = static_cast<uint8_t *>(grown);
    buffer->iCapacity = static_cast<int32_t>(capacity);
    return KT_OK;
}

bool GlueReplyWriter::Reserve(uint64_t size) {
    if (status_ != KT_OK) return false;
    status_ = GrowGlueBuffer(buffer_, static_cast<uint64_t>(position_) + size);
    return status_ == KT_OK;
}

void GlueReplyWriter::PutU16(uint16_t value) {
    if (!Reserve(2)) return;
    StoreLittleEndian(buffer_->pbyData + position_, value, 2);
    position_ += 2;
}

void GlueReplyWriter::PutU32(uint32_t value) {
    if (!Reserve(4)) return;
    StoreLittleEndian(buffer_->pbyData + position_, value, 4);
    position_ += 4;
}

void GlueReplyWriter::PutText(std::string_view text) {
    if (!Reserve(text.size() + 1)) return;
    std::memcpy(buffer_->pbyData + position_, text.data(), text.size());
    position_ += static_cast<uint32_t>(text.size());
    buffer_->pbyData[position_++] = 0;
}

void GlueReplyWriter::PatchU16(uint32_t at, uint16_t value) {
    if (status_ != KT_OK || static_cast<int64_t>(at) + 2 > buffer_->iCapacity) return;
    StoreLittleEndian(buffer_->pbyData + at, value, 2);
}

LocalGlueBuffer::~LocalGlueBuffer() { KTFreeFixed(buffer_.pbyData); }

uint64_t StringListSize(uint32_t count, const char *const *strings) {
    const uint32_t written = count < kMostListEntries ? count : kMostListEntries;
    uint64_t size = 2;
    for (uint32_t i = 0; i < written; ++i) {
        size += (strings != nullptr && strings[i] != nullptr ? std::strlen(strings[i]) : 0) + 1;
    }
    return size;
}

StatusCode PackStringList(GlueReplyWriter &writer, uint32_t count, const char *const *strings) {
    // A list carries at most a u16 count of entries.
    const uint32_t written = count < kMostListEntries ? count : kMostListEntries;
    writer.PutU16(static_cast<uint16_t>(written));
    for (uint32_t i = 0; i < written; ++i) writer.PutText(strings != nullptr && strings[i] != nullptr ? strings[i] : "");
    return writer.Status();
}

}  // namespace kt::house::glue
