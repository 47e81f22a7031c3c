// Reading and decoding the data record of a dictionary match.
//
// MVSDataRecord, at the match's data position:
//   u8 G, G x {u8 group byte, packed pointer count},
//   then the data pointers of each group in order; a group kept in a data
//   record index section has none here, and the pointers of the groups
//   after it continue at the section's continuation position.
// Group byte: bit 7 number flag, bit 6 span flag, bits 5-3 object code,
// bits 2-0 level. Data pointer: packed position delta (from the previous
// pointer of the group, the first from 0), [packed number + 1 (0 = none)],
// [packed span], [packed extra delta (index flag 0x40)].
#include "dictionary/index/mvs_data_record.h"

#include <array>

#include "dictionary/index/mvs_decompress.h"
#include "dictionary/index/mvs_index_bytes.h"
#include "kernel/files/kt_file_positional.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::mvs {
namespace {

constexpr uint8_t kNumberBit = 0x80;
constexpr uint8_t kSpanBit = 0x40;
constexpr uint8_t kSectionKeyBits = 0x3F;

StatusCode RecordUnreadable() { return IndexCorrupt("MVS: unable to read data record"); }

// The bytes of a record as one stream: a region in memory (the whole-file
// image or a cached data area) or the file read through a buffer that is
// refilled whenever fewer bytes remain than the longest packed number. No
// byte is read that was not read from the file or that lies outside the
// region.
class RecordStream {
public:
    // The region holds the file's bytes from regionFile on; the stream
    // starts at file position `position` inside it.
    StatusCode InMemory(const uint8_t *region, uint64_t size, uint64_t regionFile, uint64_t position) {
        data_ = region;
        filled_ = size;
        dataFile_ = regionFile;
        if (position < regionFile || position - regionFile >= size) return RecordUnreadable();
        pos_ = position - regionFile;
        return KT_OK;
    }
    // Reads the buffer from file position `position`; nothing read is a failure.
    StatusCode FromFile(int handle, uint8_t *buffer, uint32_t capacity, uint64_t position) {
        handle_ = handle;
        buffer_ = buffer;
        capacity_ = capacity;
        const StatusCode status = Fill(position);
        if (status == KT_OK && filled_ == 0) return RecordUnreadable();
        return status;
    }

    StatusCode Byte(uint8_t *out) {
        if (pos_ == filled_) {
            const StatusCode status = Refill();
            if (status != KT_OK) return status;
        }
        if (pos_ == filled_) return RecordUnreadable();
        *out = data_[pos_++];
        return KT_OK;
    }
    StatusCode Number(uint32_t *out) {
        if (filled_ - pos_ < kMaxPackedLength) {
            const StatusCode status = Refill();
            if (status != KT_OK) return status;
        }
        uint32_t length = 0;
        if (!ReadPackedNumber(data_ + pos_, filled_ - pos_, out, &length)) return RecordUnreadable();
        pos_ += length;
        return KT_OK;
    }
    // Continues at file position `position`: inside the bytes at hand when
    // they hold it, otherwise (file only) by reading the buffer there.
    StatusCode MoveTo(uint64_t position) {
        if (position >= dataFile_ && position - dataFile_ <= filled_) {
            pos_ = position - dataFile_;
            return KT_OK;
        }
        if (handle_ < 0) return RecordUnreadable();
        return Fill(position);
    }

private:
    // Reads the buffer anew from the current position, unless the bytes at
    // hand already run to the end of the file (or of the region).
    StatusCode Refill() {
        if (handle_ < 0 || fileEnded_) return KT_OK;
        return Fill(dataFile_ + pos_);
    }
    StatusCode Fill(uint64_t position) {
        const int64_t got = kt::files::ReadAt(handle_, position, buffer_, capacity_);
        if (got < 0) return RecordUnreadable();
        data_ = buffer_;
        dataFile_ = position;
        filled_ = static_cast<uint64_t>(got);
        pos_ = 0;
        fileEnded_ = filled_ < capacity_;
        return KT_OK;
    }

    const uint8_t *data_ = nullptr;
    uint64_t filled_ = 0;    // bytes at data_
    uint64_t pos_ = 0;       // next byte, within data_
    uint64_t dataFile_ = 0;  // file position of data_[0]
    int handle_ = -1;
    uint8_t *buffer_ = nullptr;
    uint32_t capacity_ = 0;
    bool fileEnded_ = false;
};

// Opens the stream at the match's record; *bound becomes the bytes that can
// hold the record's data pointers (the region's or the file's size).
StatusCode OpenRecord(MVSInstance *instance, const IndexRecord &index, uint64_t position, RecordStream *stream,
                      uint64_t *bound) {
    const SharedIndexFile &file = *index.file;
    if (file.image != nullptr) {
        *bound = file.imageSize;
        return stream->InMemory(file.image, file.imageSize, 0, position);
    }
    for (uint32_t k = 0; k < KT_MVS_DATA_AREAS; ++k) {
        if (uint64_t{index.dataBase} + index.areaEnd[k] <= position) continue;
        if (index.areaCache[k] == nullptr) break;
        const uint32_t start = k == 0 ? 0 : index.areaEnd[k - 1];
        *bound = index.areaEnd[k] - start;
        return stream->InMemory(index.areaCache[k], *bound, uint64_t{index.dataBase} + start, position);
    }
    *bound = IndexFileSize(file);
    return stream->FromFile(file.handle, instance->recordBuffer, instance->recordBufferLength, position);
}

// True when the term's filter (byte count n, then n triples) has a triple
// whose object code and level are the group's; no filter selects all.
bool FilterSelects(const uint8_t *filter, uint8_t object, uint8_t level) {
    if (filter == nullptr) return true;
    const uint32_t count = filter[0];
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *triple = filter + 1 + 3 * i;
        if (triple[0] == object && triple[1] == level) return true;
    }
    return false;
}

const DataIndexSection *SectionOf(const IndexRecord &index, uint64_t recordPosition, uint8_t groupByte) {
    for (uint32_t s = 0; s < index.sectionCount; ++s) {
        const DataIndexSection &section = index.sections[s];
        if (section.recordPosition == recordPosition && section.key == (groupByte & kSectionKeyBits)) return &section;
    }
    return nullptr;
}

uint32_t ValuesPerPointer(const GroupDescriptor &group) {
    return 1 + ((group.flags & kGroupNumber) != 0) + ((group.flags & kGroupSpan) != 0) +
           ((group.flags & kGroupExtra) != 0);
}

// What the group headers say about the record.
struct RecordPlan {
    uint32_t groupCount = 0;
    uint32_t selected = 0;
    uint32_t lastSelected = 0;
    uint64_t words = 0;  // data pointer words of the selected groups
};

StatusCode ReadGroupHeaders(RecordStream &stream, const IndexRecord &index, const DictionaryMatch &match,
                            uint64_t bound, std::array<GroupDescriptor, kMaxRecordGroups> &groups, RecordPlan *plan) {
    uint8_t count = 0;
    StatusCode status = stream.Byte(&count);
    if (status != KT_OK) return status;
    plan->groupCount = count;
    uint64_t values = 0;  // values of the inline pointers up to the last selected group
    for (uint32_t g = 0; g < count; ++g) {
        uint8_t byte = 0;
        uint32_t pointers = 0;
        status = stream.Byte(&byte);
        if (status == KT_OK) status = stream.Number(&pointers);
        if (status != KT_OK) return status;
        GroupDescriptor &group = groups[g];
        group = GroupDescriptor();
        group.pointerCount = pointers;
        group.object = (byte >> 3) & 0x7;
        group.level = byte & 0x7;
        group.section = SectionOf(index, match.dataPosition, byte);
        if (group.section != nullptr) {
            group.flags = kGroupSection;
        } else {
            if ((byte & kNumberBit) != 0) group.flags |= kGroupNumber;
            if ((byte & kSpanBit) != 0) group.flags |= kGroupSpan;
            if ((index.flags & KT_MVS_INDEX_SUB_DATASTORE) != 0) group.flags |= kGroupExtra;
        }
        if (FilterSelects(match.filter, group.object, group.level)) {
            group.flags |= kGroupSelected;
            ++plan->selected;
            plan->lastSelected = g;
        }
    }
    for (uint32_t g = 0; plan->selected != 0 && g <= plan->lastSelected; ++g) {
        const GroupDescriptor &group = groups[g];
        if ((group.flags & kGroupSection) != 0) continue;
        // Every value takes at least one byte of the record's bytes.
        values += group.pointerCount * ValuesPerPointer(group);
        if (values > bound) return RecordUnreadable();
        if ((group.flags & kGroupSelected) != 0) {
            plan->words += group.pointerCount * (2 + ((group.flags & kGroupNumber) != 0) +
                                                 ((group.flags & kGroupExtra) != 0));
        }
    }
    return KT_OK;
}

// Decodes the group's pointers in order; a selected group's words go to
// *words (advanced).
StatusCode DecodePointers(RecordStream &stream, const GroupDescriptor &group, uint64_t **words) {
    uint64_t position = 0;
    uint64_t extra = 0;
    const bool keep = (group.flags & kGroupSelected) != 0;
    for (uint64_t i = 0; i < group.pointerCount; ++i) {
        uint32_t delta = 0, number = 0, span = 0, extraDelta = 0;
        StatusCode status = stream.Number(&delta);
        if (status == KT_OK && (group.flags & kGroupNumber) != 0) status = stream.Number(&number);
        if (status == KT_OK && (group.flags & kGroupSpan) != 0) status = stream.Number(&span);
        if (status == KT_OK && (group.flags & kGroupExtra) != 0) status = stream.Number(&extraDelta);
        if (status != KT_OK) return status;
        position += delta;
        extra += extraDelta;
        if (!keep) continue;
        uint64_t *out = *words;
        *out++ = position;
        *out++ = position + span;
        if ((group.flags & kGroupNumber) != 0) *out++ = number == 0 ? KT_MVS_NO_NUMBER : number - 1;
        if ((group.flags & kGroupExtra) != 0) *out++ = extra;
        *words = out;
    }
    return KT_OK;
}

void DropMatchData(DictionaryMatch *match) {
    KTFreeFixed(match->groups);
    KTFreeFixed(match->words);
    match->groups = nullptr;
    match->words = nullptr;
    match->groupCount = 0;
}

}  // namespace

StatusCode ReadMatchRecord(MVSInstance *instance, DictionaryMatch *match) {
    if (match->indexNumber >= instance->indexCount) return RecordUnreadable();
    const IndexRecord &index = instance->indexes[match->indexNumber];
    if (index.file == nullptr) return RecordUnreadable();
    RecordStream stream;
    uint64_t bound = 0;
    StatusCode status = OpenRecord(instance, index, match->dataPosition, &stream, &bound);
    std::array<GroupDescriptor, kMaxRecordGroups> groups;
    RecordPlan plan;
    if (status == KT_OK) status = ReadGroupHeaders(stream, index, *match, bound, groups, &plan);
    if (status != KT_OK) return status;
    match->read = true;
    if (plan.selected == 0) return KT_OK;

    match->groups = static_cast<DataGroup *>(_AllocFixed(KT_ALLOC_ZERO, plan.selected * sizeof(DataGroup)));
    if (match->groups == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to allocate data groups", 1);
    match->words = static_cast<uint64_t *>(_AllocFixed(0, (plan.words + 1) * sizeof(uint64_t)));
    if (match->words == nullptr) {
        DropMatchData(match);
        match->read = false;
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to allocate data pointers", 1);
    }
    uint64_t *words = match->words;
    for (uint32_t g = 0; g <= plan.lastSelected && status == KT_OK; ++g) {
        const GroupDescriptor &group = groups[g];
        if ((group.flags & kGroupSelected) != 0) {
            DataGroup &out = match->groups[match->groupCount++];
            out = DataGroup();
            out.words = words;
            out.left = (group.flags & kGroupSection) != 0 ? 0 : group.pointerCount;
            out.numberFlag = (group.flags & kGroupNumber) != 0;
            out.extraFlag = (group.flags & kGroupExtra) != 0;
            out.term = match->term;
            out.object = group.object;
            out.level = group.level;
            out.edits = match->edits;
            out.nonIndexed = match->nonIndexed;
            out.section = group.section;
            out.index = &index;
        }
        if ((group.flags & kGroupSection) != 0) {
            if (g < plan.lastSelected) status = stream.MoveTo(group.section->continuation);
            continue;
        }
        status = DecodePointers(stream, group, &words);
    }
    if (status != KT_OK) {
        DropMatchData(match);
        match->read = false;
    }
    return status;
}

StatusCode ReadDataRecords(MVSInstance *instance, SearchState *state, bool partials, bool *partialsExist) {
    for (DictionaryMatch &match : state->matches) {
        const bool partial = match.edits == kPartialEdits;
        if (partials && partial && partialsExist != nullptr) *partialsExist = true;
        if (match.read || match.dataPosition == 0 || partial != partials) continue;
        const StatusCode status = ReadMatchRecord(instance, &match);
        if (status != KT_OK) return status;
        state->groupTotal += match.groupCount;
    }
    return KT_OK;
}

}  // namespace kt::mvs
