// The ring of received messages that every connection keeps, and the byte
// counters of its traffic. A ring has no lock of its own: its connection's
// lock guards it.
//
// A message in the ring (little-endian, unaligned, wrapping at the capacity):
// u32 id, u32 version, u32 body length, then the body. Readers see a body
// length of 0 as kEmptyBody. The length word's top bit (never part of a
// length: a message is at most kRingMaxReserve bytes) marks the stand-in
// of a request whose body was refused; ids and versions keep every value.
#ifndef KT_COMMS_RING_H
#define KT_COMMS_RING_H

#include "kt_base.h"

struct CommsRing {            // all zero: empty, no buffer
    uint64_t qwWrite, qwRead, qwCapacity;
    uint64_t qwOpenId, qwOpenLeft, qwOpenVersion;  // open message; qwOpenLeft 0: none open
    uint8_t *pbyBuffer;
};

// A byte count as a low word (the low 32 bits) and the carries out of it.
struct CommsByteCounter { uint64_t qwLow; uint64_t qwCarries; };

// A running byte count that threads add to without a lock: one 64-bit word,
// only ever added to and read with atomic operations, so that a reader that
// holds no lock of the writers' still sees a whole count (never a low word
// and carries from different moments). 2^64 bytes are more than a process
// can move, so the word does not wrap in practice.
struct CommsByteTotal { uint64_t qwBytes; };

namespace kt::comms {

// The length readers see for a message with an empty body, and the read
// size that consumes such a message.
inline constexpr uint64_t kEmptyBody = 0xffffffffu;
// The most bytes one reservation (a message with its 12-byte header) may ask for.
inline constexpr uint64_t kRingMaxReserve = 0x80000u;
// The bytes of a message's header in the ring.
inline constexpr uint64_t kRingHeaderSize = 12u;

// Makes room for n more bytes: grows (or, when much of the buffer lies idle,
// shrinks) the buffer in 1024-byte steps, keeping the messages in order.
// n above kRingMaxReserve gives KT_ERR_COMMS_TOO_LARGE; a buffer that cannot
// grow gives KT_ERR_NO_MEMORY with the ring unchanged. A failing shrink keeps
// the larger block.
StatusCode RingReserve(CommsRing *ring, uint64_t n);
// Appends one message; body holds length bytes (it may be NULL for 0).
StatusCode RingPut(CommsRing *ring, uint32_t id, uint32_t version, const void *body, uint64_t length);
// Appends the stand-in of a request whose body was refused: an empty body,
// marked so that RingNextRefused tells it from a request sent empty.
StatusCode RingPutRefused(CommsRing *ring, uint32_t id, uint32_t version);
// Whether the next message (none open) is such a stand-in.
bool RingNextRefused(const CommsRing *ring);
// Removes the first message after the next one (none open) whose id is 0
// or, when ownId is not 0, ownId; true when one was removed. The messages
// around it keep their order.
bool RingRemoveLaterStop(CommsRing *ring, uint32_t ownId);
// The unread bytes of the open message, else the body length of the next
// message (kEmptyBody for an empty body), 0 for an empty ring; without a
// buffer 0 and KT_ERR_COMMS_RING_EMPTY.
StatusCode RingPeekLength(const CommsRing *ring, uint64_t *length);
// Opens, reads or skips message bytes. id and version (either may be NULL)
// receive the open or next message's (0 and 0 for an empty ring). With no
// message open the next one is opened. Then size bytes of the body are
// copied into buffer, or skipped when buffer is NULL; size 0 only opens a
// message. A message with an empty body is consumed by size kEmptyBody and
// left where it is by size 0. A size beyond what the message has left
// gives KT_ERR_COMMS_READ_TOO_LONG with the ring and the buffer untouched.
StatusCode RingRead(CommsRing *ring, uint32_t *id, uint32_t *version, void *buffer, uint64_t size);
void RingDiscardAll(CommsRing *ring);   // read := write, no message open (a new transaction drops unread replies)
void RingSkipOpen(CommsRing *ring);     // skips what is left of the open message (no-op when none is open)
bool RingHasMessage(const CommsRing *ring); // a message is open or waiting
uint64_t RingHeld(const CommsRing *ring);   // the bytes of the messages waiting (headers included)
// The id of the next message when none is open and one waits; false
// otherwise (id untouched).
bool RingNextId(const CommsRing *ring, uint32_t *id);
void RingFree(CommsRing *ring);         // frees the buffer, ring back to all zero

void CounterAdd(CommsByteCounter *counter, uint64_t n);
// The counter as "%lu %lu" (low word, carries), cut to size - 1 characters.
void CounterText(const CommsByteCounter *counter, char *buffer, size_t size);
// Adds n bytes to a total (relaxed: the count orders nothing else).
void TotalAdd(CommsByteTotal *total, uint64_t n);
// The total as it stands, as a low word and its carries.
CommsByteCounter TotalRead(const CommsByteTotal *total);

}  // namespace kt::comms

#endif
