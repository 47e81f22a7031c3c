// Runs arbitrary bytes as a script of message ring operations and checks
// every result against a plain model of the messages put: puts of bodies of
// many sizes (empty ones and too large ones included), peeks, reads into a
// buffer or skips of chosen sizes, skipping the open message, discarding
// everything and freeing the ring. The ring must give exactly the bytes
// put, in order, never more than a read asks for, and keep its positions
// inside its buffer.
//
// Each operation is one byte: the low three bits choose it (modulo 6), bits
// 3-4 a variant; puts take a u16 length, an id and a version byte after it,
// reads a u16 size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "messaging/comms_ring.h"

namespace fuzz_comms_ring {

using namespace kt::comms;

using kt::fuzz::Check;

constexpr uint64_t kModelLimit = 3u << 19;  // bytes held at most, to keep memory modest

struct Message {
    uint32_t id, version;
    std::vector<uint8_t> body;
};

// The messages put and not yet read, the front one open after consumed bytes.
struct Model {
    std::deque<Message> messages;
    bool open = false;
    uint64_t consumed = 0;
    bool hasBuffer = false;
    uint64_t serial = 0;  // makes every body's bytes different

    uint64_t Held() const {
        uint64_t held = 0;
        for (const Message &m : messages) held += kRingHeaderSize + m.body.size();
        return open ? held - kRingHeaderSize - consumed : held;
    }
    // The length a read or peek sees: open remainder, next body, or 0.
    uint64_t Length() const {
        if (open) return messages.front().body.size() - consumed;
        if (messages.empty()) return 0;
        return messages.front().body.empty() ? kEmptyBody : messages.front().body.size();
    }
    void PopFront() {
        messages.pop_front();
        open = false;
        consumed = 0;
    }
};

// Bytes with period 251 starting at a point that the serial chooses, so that
// a byte from the wrong message or offset shows.
void FillBody(std::vector<uint8_t> &body, uint64_t serial) {
    static const std::vector<uint8_t> pattern = [] {
        std::vector<uint8_t> bytes(2 * 251);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
        return bytes;
    }();
    const size_t start = (serial * 37) % 251;
    for (size_t done = 0; done < body.size(); done += 251) {
        std::memcpy(body.data() + done, pattern.data() + start, std::min<size_t>(251, body.size() - done));
    }
}

void CheckShape(const CommsRing &ring, const Model &model) {
    Check((ring.pbyBuffer != nullptr) == model.hasBuffer);
    if (ring.pbyBuffer != nullptr) Check(ring.qwRead < ring.qwCapacity && ring.qwWrite < ring.qwCapacity);
    const uint64_t used = ring.qwWrite >= ring.qwRead ? ring.qwWrite - ring.qwRead
                                                      : ring.qwWrite + ring.qwCapacity - ring.qwRead;
    Check(used == model.Held());
    Check(RingHasMessage(&ring) == !model.messages.empty());
    Check(ring.qwOpenLeft == (model.open ? model.Length() : 0));
}

void DoPut(CommsRing &ring, Model &model, kt::ByteReader &script, uint8_t variant) {
    const uint64_t raw = script.GetU16();
    const uint64_t length = variant == 0 ? raw % 64 : variant == 1 ? raw : variant == 2 ? raw * 8 : 0;
    Message message{script.GetU8(), script.GetU8(), std::vector<uint8_t>(length)};
    if (model.Held() + length + kRingHeaderSize > kModelLimit) return;
    FillBody(message.body, ++model.serial);
    const StatusCode status = RingPut(&ring, message.id, message.version, message.body.data(), length);
    if (length + kRingHeaderSize > kRingMaxReserve) {
        Check(status == KT_ERR_COMMS_TOO_LARGE);
        return;
    }
    if (status == KT_ERR_NO_MEMORY) return;
    Check(status == KT_OK);
    model.hasBuffer = true;
    model.messages.push_back(std::move(message));
}

void DoPeek(const CommsRing &ring, const Model &model) {
    uint64_t length = 1;
    const StatusCode status = RingPeekLength(&ring, &length);
    if (!model.hasBuffer) {
        Check(status == KT_ERR_COMMS_RING_EMPTY && length == 0);
    } else {
        Check(status == KT_OK && length == model.Length());
    }
}

void DoRead(CommsRing &ring, Model &model, kt::ByteReader &script, uint8_t variant, bool withBuffer) {
    const uint64_t raw = script.GetU16();
    const uint64_t expected = model.Length();
    uint64_t size = variant == 0 ? raw % 64 : variant == 1 ? raw : variant == 2 ? kEmptyBody : expected;
    // The buffer holds what the read may give, no more: a read past it is caught.
    const uint64_t room = expected == kEmptyBody ? 0 : std::min(size, expected);
    std::vector<uint8_t> buffer(room + 1);
    uint32_t id = 0xdead, version = 0xbeef;
    const StatusCode status = RingRead(&ring, &id, &version, withBuffer ? buffer.data() : nullptr, size);

    const Message *front = model.messages.empty() ? nullptr : &model.messages.front();
    Check(id == (front != nullptr ? front->id : 0u) && version == (front != nullptr ? front->version : 0u));
    if (expected == kEmptyBody) {
        if (size == kEmptyBody) {
            Check(status == KT_OK);
            model.PopFront();
        } else {
            Check(status == (size == 0 ? KT_OK : KT_ERR_COMMS_READ_TOO_LONG));
        }
        return;
    }
    if (size > expected) {
        Check(status == KT_ERR_COMMS_READ_TOO_LONG);
        return;
    }
    Check(status == KT_OK);
    if (front == nullptr) return;  // an empty ring, size 0
    if (withBuffer) {
        Check(size == 0 || std::memcmp(buffer.data(), front->body.data() + model.consumed, size) == 0);
    }
    model.open = true;
    model.consumed += size;
    if (model.consumed == front->body.size()) model.PopFront();
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The ring's buffer comes from the kernel's allocator.
    kt::fuzz::BeginLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kt::ByteReader script(data, size);
    CommsRing ring{};
    Model model;
    for (int steps = 0; steps < 256 && !script.AtEnd(); ++steps) {
        const uint8_t op = script.GetU8();
        const uint8_t variant = (op >> 3) & 3;
        switch (op % 8 % 6) {
            case 0: DoPut(ring, model, script, variant); break;
            case 1: DoPeek(ring, model); break;
            case 2: DoRead(ring, model, script, variant, true); break;
            case 3: DoRead(ring, model, script, variant, false); break;
            case 4:
                RingSkipOpen(&ring);
                if (model.open) model.PopFront();
                break;
            default:
                if (variant & 1) {
                    RingFree(&ring);
                    model.hasBuffer = false;
                } else {
                    RingDiscardAll(&ring);
                }
                model.messages.clear();
                model.open = false;
                model.consumed = 0;
                break;
        }
        CheckShape(ring, model);
    }
    RingFree(&ring);
    return 0;
}

}  // namespace fuzz_comms_ring
