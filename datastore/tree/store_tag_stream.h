// The decoded items of one object's tag stream, kept by an instance between
// the decode of the object's header (which passes the stream for its
// ancillary descriptors) and the decode of its tags, so that the stream's
// bits are read once for the descriptors, the tag count and the tag texts.
#pragma once

#include <cstdint>

namespace kt::store {

struct CacheObject;

// One item: a word with the separator after it, as InfoType gives them, or
// an ancillary descriptor (kind 8, whose reference has no payload: its 32
// bits are held in dwPayload). TagStreamCursor replays them.
struct TagStreamItem {
    uint32_t dwKind;
    uint32_t dwSeparator;
    uint32_t dwPayload;
};

// Streams of more items than this are counted whole but read again for
// their texts.
constexpr uint32_t kTagStreamItemRoom = 64;

struct TagStreamItems {
    // The object the items were decoded from, with its position and bytes
    // then; none when they belong to no object.
    const CacheObject *ptOwner = nullptr;
    uint64_t qwPos = 0;
    const uint8_t *pbyData = nullptr;
    uint32_t dwTags = 0;     // words that end a tag or the stream
    uint32_t dwCount = 0;    // items held, at most the room
    bool bWhole = false;     // every item of the stream is held
    TagStreamItem atItem[kTagStreamItemRoom];

    // Records what a pass over the stream of owner (at pos, bytes data)
    // found: its tag count, the items held in atItem and whether that was
    // all of them.
    void Hold(const CacheObject *owner, uint64_t pos, const uint8_t *data, uint32_t tags, uint32_t held,
              bool whole) {
        ptOwner = owner;
        qwPos = pos;
        pbyData = data;
        dwTags = tags;
        dwCount = held;
        bWhole = whole;
    }
};

// The streams of the last few objects whose headers were decoded. A
// positioning decodes the headers of its new objects from the target up to
// the old stack and then their tags from the top down, so a single held
// stream would serve the topmost object only and every other one would read
// its stream again.
constexpr uint32_t kHeldTagStreams = 4;

struct HeldTagStreams {
    TagStreamItems atStream[kHeldTagStreams];
    uint32_t dwNext = 0;

    // The slot for the next header decode: the one held longest.
    TagStreamItems &Take() {
        TagStreamItems &slot = atStream[dwNext];
        dwNext = (dwNext + 1) % kHeldTagStreams;
        return slot;
    }

    // The slot holding the stream of owner as decoded at pos from data, tried
    // first at hint (a slot the owner was given, or none); none.
    TagStreamItems *Find(const CacheObject *owner, uint64_t pos, const uint8_t *data,
                         const TagStreamItems *hint = nullptr) {
        if (hint >= atStream && hint < atStream + kHeldTagStreams && hint->ptOwner == owner && hint->qwPos == pos &&
            hint->pbyData == data) {
            return &atStream[hint - atStream];
        }
        for (TagStreamItems &slot : atStream) {
            if (slot.ptOwner == owner && slot.qwPos == pos && slot.pbyData == data) return &slot;
        }
        return nullptr;
    }

    // Forgets every held stream: after a data set is deleted its objects'
    // blocks go back to the allocator, and a later object could come back
    // with the same object, position and bytes addresses.
    void Forget() {
        for (TagStreamItems &slot : atStream) slot.ptOwner = nullptr;
    }
};

}  // namespace kt::store
