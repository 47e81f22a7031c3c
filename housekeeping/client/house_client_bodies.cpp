// The request bodies that the client sends: each sized to its content (the
// server cuts texts to its own widths), or built in the instance's send
// buffer (codes 9 and 14).
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "housekeeping/client/house_client.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::house::client {

namespace {

// Request bodies are laid out in a ClientBody, which either owns a block or only points at bytes
// held elsewhere. The sized builders measure their fields first, allocate exactly that length and
// fill it through a BodyWriter, so the measuring and the writing must name the same fields. The
// two send buffer builders append with a running position and finish with a view of the instance's
// buffer, so such a body must be sent before that buffer is reused or freed.
constexpr const char *kSendBufferText = "Error allocating send buffer";
constexpr uint32_t kMostListEntries = 0xffff;
constexpr size_t kDataSetNameMax = 255;
constexpr size_t kDataIdBytes = 4;
constexpr const char *kEndOfSections = "=";

// Counts the NUL that PutText writes: "abc" takes 4 bytes and an empty text 1.
size_t TextSize(std::string_view text) { return text.size() + 1; }

StatusCode AllocateBody(ClientBody *body, size_t length) { return body->Allocate(length, kSendBufferText, 1); }

}  // namespace

// ---- ClientBody and BodyWriter -------------------------------------------------------

ClientBody::~ClientBody() { KTFreeFixed(owned_); }

// Any earlier block is freed first, so a body can be reused. A length of 0 still allocates one
// byte, which leaves a null block to mean failure alone; size_ stays 0 then. After a failure both
// data_ and size_ are empty.
StatusCode ClientBody::Allocate(size_t length, const char *detail, int level) {
    KTFreeFixed(owned_);
    owned_ = static_cast<uint8_t *>(_AllocFixed(0, length > 0 ? length : 1));
    data_ = owned_;
    size_ = owned_ != nullptr ? length : 0;
    return owned_ != nullptr ? KT_OK : _ErrorSignal(KT_ERR_NO_MEMORY, detail, level);
}

// The bytes stay the property of whoever passed them. owned_ must become null here, or the
// destructor would free the old block a second time.
void ClientBody::View(const uint8_t *data, size_t length) {
    KTFreeFixed(owned_);
    owned_ = nullptr;
    data_ = data;
    size_ = length;
}

// Once a write is refused, each later one is refused too, even if it would fit, so no field can
// land at the wrong offset. position_ never passes size_, so the subtraction cannot wrap, whereas
// adding length to position_ could.
void BodyWriter::PutBytes(const void *bytes, size_t length) {
    if (overflowed_ || length > size_ - position_) {
        overflowed_ = true;
        return;
    }
    // An empty view may carry a null pointer, which memcpy must not be given even for a length of
    // 0.
    if (length > 0) std::memcpy(block_ + position_, bytes, length);
    position_ += length;
}

// The >= keeps a byte for the NUL: with 4 bytes left "abc" fits, while "abcd" is refused whole
// rather than cut.
void BodyWriter::PutText(std::string_view text) {
    if (overflowed_ || text.size() >= size_ - position_) {
        overflowed_ = true;
        return;
    }
    PutBytes(text.data(), text.size());
    block_[position_++] = 0;
}

// The low byte goes first whatever the host's byte order: 0x1234 is written as 0x34, 0x12.
void BodyWriter::PutU16(uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    PutBytes(bytes, sizeof bytes);
}

void BodyWriter::PutU32(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    PutBytes(bytes, sizeof bytes);
}

// ---- Bodies sized to their content ----------------------------------------------------

StatusCode BuildReadIniBody(const char *fileName, const char *section, const char *keyPrefix, const char *key,
                            uint32_t options, ClientBody *body) {
    const std::string_view texts[] = {CallerText(fileName), CallerText(section), CallerText(keyPrefix),
                                      CallerText(key)};
    // For the texts "a.ini", "S", "" and "K" this comes to 4 + 6 + 2 + 1 + 2 = 15 bytes.
    size_t length = sizeof options;
    for (std::string_view text : texts) length += TextSize(text);
    const StatusCode status = AllocateBody(body, length);
    if (status != KT_OK) return status;
    BodyWriter writer(body->block(), body->size());
    for (std::string_view text : texts) writer.PutText(text);
    writer.PutU32(options);
    return KT_OK;
}

StatusCode BuildWriteIniBody(const char *fileName, const char *section, const char *keyPrefix, const char *key,
                             uint32_t options, uint32_t count, const char *const *values, ClientBody *body) {
    // The count travels as a u16.
    if (count > kMostListEntries) return KT_ERR_COMMS_TOO_LARGE;
    const std::string_view texts[] = {CallerText(fileName), CallerText(section), CallerText(keyPrefix),
                                      CallerText(key)};
    // Used for both measuring and writing, so the two passes agree. Without an array each of the
    // count entries is still sent, so the count matches what follows it.
    auto value = [values](uint32_t i) { return CallerText(values != nullptr ? values[i] : nullptr); };
    size_t length = sizeof options + sizeof(uint16_t);
    for (std::string_view text : texts) length += TextSize(text);
    for (uint32_t i = 0; i < count; ++i) length += TextSize(value(i));
    const StatusCode status = AllocateBody(body, length);
    if (status != KT_OK) return status;
    BodyWriter writer(body->block(), body->size());
    for (std::string_view text : texts) writer.PutText(text);
    writer.PutU32(options);
    // The cast loses nothing, since larger counts were refused at the top.
    writer.PutU16(static_cast<uint16_t>(count));
    for (uint32_t i = 0; i < count; ++i) writer.PutText(value(i));
    return KT_OK;
}

StatusCode BuildTextAndWordBody(const char *text, uint32_t word, ClientBody *body) {
    const std::string_view view = CallerText(text);
    const StatusCode status = AllocateBody(body, TextSize(view) + sizeof word);
    if (status != KT_OK) return status;
    BodyWriter writer(body->block(), body->size());
    writer.PutText(view);
    writer.PutU32(word);
    return KT_OK;
}

StatusCode BuildTextBody(const char *text, ClientBody *body) {
    const std::string_view view = CallerText(text);
    const StatusCode status = AllocateBody(body, TextSize(view));
    if (status != KT_OK) return status;
    BodyWriter writer(body->block(), body->size());
    writer.PutText(view);
    return KT_OK;
}

StatusCode BuildReadIniEnvBody(uint32_t options, HLIST keys, const char *dataSet, ClientBody *body) {
    uint64_t entries = 0;
    // Without a list entries stays 0, so the loop below never touches the null handle.
    if (keys != nullptr) KTListEntries(keys, &entries);
    // The count travels as a u16: the lowest keys are listed.
    const auto count = static_cast<uint32_t>(entries < kMostListEntries ? entries : kMostListEntries);
    const bool withName = (options & KT_HOUSE_OPT_DATA_FILE) != 0;
    std::string_view name = CallerText(dataSet);
    // The cut comes before the length is computed, so the longest name takes 255 + 1 bytes in both
    // places.
    if (name.size() > kDataSetNameMax) name = name.substr(0, kDataSetNameMax);
    // Two keys and the name "ab" give 4 + 2 + 8 + 3 = 17 bytes. Without the option the name takes
    // no bytes at all, not even a NUL.
    const size_t length =
        sizeof options + sizeof(uint16_t) + count * sizeof(uint32_t) + (withName ? TextSize(name) : 0);
    const StatusCode status = body->Allocate(length, "HCL: Allocate return buffer for ReadIniEnv", 0);
    if (status != KT_OK) return status;
    BodyWriter writer(body->block(), body->size());
    writer.PutU32(options);
    writer.PutU16(static_cast<uint16_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t key = 0;
        KTListGet(keys, i, &key);
        // The server compares the low 32 bits of its keys.
        writer.PutU32(static_cast<uint32_t>(key));
    }
    if (withName) writer.PutText(name);
    return KT_OK;
}

// The array is taken by reference, so sizeof covers the whole body and not just a pointer.
void BuildDataSetInfoBody(const char *dataId, uint32_t options, uint8_t (&body)[kDataSetInfoBodySize]) {
    std::memset(body, 0, sizeof body);
    // At most 3 characters and the NUL; the bytes after it stay 0.
    KTStrCpyMaxAnsi(reinterpret_cast<char *>(body), dataId != nullptr ? dataId : "", kDataIdBytes);
    BodyWriter writer(body + kDataIdBytes, sizeof options);
    writer.PutU32(options);
}

// ---- Bodies in the send buffer ------------------------------------------------------------

StatusCode BuildWriteIniEnvBody(HouseClientInstance *instance, HINI env, ClientBody *body) {
    // The section names first, then their texts: copying a section moves
    // the environment's current section, which the name walk relies on.
    kt::Vector<kt::String> names;
    IniEnv saved{};
    // Paired with the pop below. The section loop therefore leaves by break and not by return, so
    // that the pop runs after a failure too.
    KTIniPushEnvEx(&saved, env, 0);
    StatusCode status = kt::NoMemoryStatus([&names, env] {
        char name[KT_INI_SECTION_SIZE];
        for (int restart = 1; KTIniGetSectionEx(env, restart, name, sizeof name) != 0; restart = 0) {
            names.emplace_back(name);
        }
    }, [&names] {
        // With no names left the section loop is passed over, so this error status survives to the
        // end.
        names.clear();
        return _ErrorSignal(KT_ERR_NO_MEMORY, "HCL : Copy INI env section", 1);
    });

    size_t position = 0;
    for (const kt::String &section : names) {
        char *text = KTIniCopySectionEx(env, section.c_str());
        if (text == nullptr) {
            status = _ErrorSignal(KT_ERR_NO_MEMORY, "HCL : Copy INI env section", 1);
            break;
        }
        status = SendBufferPutText(instance, &position, section);
        if (status == KT_OK) status = SendBufferPutText(instance, &position, text);
        // The copy is freed before the status is looked at, so a failed append does not leak it.
        KTFreeFixed(text);
        if (status != KT_OK) break;
    }
    KTIniPopEnvEx(&saved, env);
    // The end mark is added only after each section went in; an environment without sections sends
    // the mark alone.
    if (status == KT_OK) status = SendBufferPutText(instance, &position, kEndOfSections);
    // pbySend is read after the last append, so the view has the buffer's final address and
    // length.
    if (status == KT_OK) body->View(instance->pbySend, position);
    return status;
}

// Position 0 overwrites what an earlier request left in the send buffer. On failure the body is
// left as it was.
StatusCode BuildBulkInfoBody(HouseClientInstance *instance, const char *list, uint32_t options, ClientBody *body) {
    size_t position = 0;
    StatusCode status = SendBufferPutText(instance, &position, CallerText(list));
    if (status == KT_OK) status = SendBufferPutU32(instance, &position, options);
    if (status == KT_OK) body->View(instance->pbySend, position);
    return status;
}

}  // namespace kt::house::client
