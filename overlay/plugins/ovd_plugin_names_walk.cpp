// The walk of a person list in the names tree (format in
// ovd_plugin_names_internal.h): the tree is read from the file through a
// window of 256 bytes and never at or past the strings offset.
#include <algorithm>

#include "kt_file.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/plugins/ovd_plugin_names_internal.h"
#include "overlay/ovd_reader.h"

namespace kt::overlay {
namespace {

constexpr uint64_t kNamesWindowSize = 256;

// Tree bits from a bit position on, high bit first, bounded by the end of
// the tree.
class NamesTreeBits {
public:
    NamesTreeBits(const NamesFile &file, uint64_t firstByte, uint32_t firstBit, uint64_t end)
        : file_(file), byte_(firstByte), bit_(firstBit), end_(end) {}

    // The next n bits (at most 32). 0; KT_ERR_WD2_PAST_PLUGIN_DATA past the
    // end of the tree; KT_ERR_READ_SEEK when the file cannot be read.
    StatusCode Read(uint32_t n, uint32_t *value) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (byte_ >= end_) return Corrupt(KT_ERR_WD2_PAST_PLUGIN_DATA, "person list runs past the names tree");
            if (byte_ < windowStart_ || byte_ - windowStart_ >= windowBytes_) {
                const StatusCode status = Fill();
                if (status != KT_OK) return status;
            }
            const uint8_t byte = window_[byte_ - windowStart_];
            v = v << 1 | ((byte >> (7 - bit_)) & 1u);
            if (++bit_ == 8) {
                bit_ = 0;
                ++byte_;
            }
        }
        *value = v;
        return KT_OK;
    }
    StatusCode ReadBit(bool *bit) {
        uint32_t v = 0;
        const StatusCode status = Read(1, &v);
        *bit = v != 0;
        return status;
    }

private:
    StatusCode Fill() {
        const uint64_t want = std::min(kNamesWindowSize, end_ - byte_);
        const int64_t got = KTFileSeekReadAvail(file_.handle, byte_, window_, want);
        if (got <= 0) return Corrupt(KT_ERR_READ_SEEK, "names tree cannot be read");
        windowStart_ = byte_;
        windowBytes_ = static_cast<uint64_t>(got);
        return KT_OK;
    }

    const NamesFile &file_;
    uint64_t byte_;
    uint32_t bit_;
    uint64_t end_;
    uint8_t window_[kNamesWindowSize] = {};
    uint64_t windowStart_ = 0;
    uint64_t windowBytes_ = 0;
};

enum class NamesRefKind { kOffset, kNoNewString, kPrevious };

struct NamesRef {
    NamesRefKind kind = NamesRefKind::kNoNewString;
    uint64_t offset = 0;
};

StatusCode ReadNamesRef(NamesTreeBits &bits, const NamesBlock &block, NamesRef *ref) {
    bool bit = false;
    StatusCode status = bits.ReadBit(&bit);
    if (status != KT_OK) return status;
    uint32_t value = 0;
    if (bit) {
        status = bits.Read(kNamesTableIndexBits, &value);
        if (status != KT_OK) return status;
        if (value >= block.tableCount) return Corrupt(KT_ERR_WD2_PAST_PLUGIN_DATA, "frequent string past the table");
        *ref = {NamesRefKind::kOffset, block.table[value]};
        return KT_OK;
    }
    if ((status = bits.ReadBit(&bit)) != KT_OK) return status;
    if (bit) {
        status = bits.Read(block.directWidth, &value);
        *ref = {NamesRefKind::kOffset, value};
        return status;
    }
    if ((status = bits.ReadBit(&bit)) != KT_OK) return status;
    *ref = {bit ? NamesRefKind::kNoNewString : NamesRefKind::kPrevious, 0};
    return KT_OK;
}

// One level of the list (subpremise, surname or forename): its text and the
// last string offset that a reference gave.
struct NamesLevel {
    NamesString text;
    bool hasPrevious = false;
    uint64_t previous = 0;
};

// A subpremise or surname: a new offset reads its string (a string that
// gives no new text leaves the text as it was); the other references keep
// the text.
void ApplyKeptLevel(const NamesFile &file, const NamesBlock &block, const NamesRef &ref, NamesLevel &level) {
    if (ref.kind != NamesRefKind::kOffset) return;
    level.hasPrevious = true;
    level.previous = ref.offset;
    ReadNamesString(file, block, ref.offset, &level.text);
}

// A forename: read from a new offset or, for the previous reference, from
// the last one; empty for no new string or a string that gives no text.
void ApplyForename(const NamesFile &file, const NamesBlock &block, const NamesRef &ref, NamesLevel &level) {
    if (ref.kind == NamesRefKind::kOffset) {
        level.hasPrevious = true;
        level.previous = ref.offset;
    }
    const bool read = (ref.kind == NamesRefKind::kOffset || (ref.kind == NamesRefKind::kPrevious && level.hasPrevious)) &&
                      ReadNamesString(file, block, level.previous, &level.text);
    if (!read) level.text = NamesString{};
}

class NamesWalk {
public:
    NamesWalk(const NamesFile &file, const NamesBlock &block, NamesTreeBits &bits, uint64_t skip, uint64_t limit,
              NamesPersonSink &sink)
        : file_(file), block_(block), bits_(bits), skip_(skip), limit_(limit), sink_(sink) {}

    StatusCode Run() {
        for (bool firstSubpremise = true;; firstSubpremise = false) {
            bool bit = false;
            StatusCode status = bits_.ReadBit(&bit);
            if (status != KT_OK) return status;
            if (firstSubpremise && bit) {
                subpremise_.text = NamesString{};
            } else if (bit) {
                return KT_OK;  // the end of the list
            } else {
                NamesRef ref;
                if ((status = ReadNamesRef(bits_, block_, &ref)) != KT_OK) return status;
                ApplyKeptLevel(file_, block_, ref, subpremise_);
            }
            if ((status = Surnames()) != KT_OK || done_) return status;
        }
    }

private:
    // Walks one list of surnames or forenames: from the second entry on,
    // the bit that may end the list; then the entry's reference, handed to
    // entry (which reads what follows it). Stops at the end of the list, at
    // a failure or when the walk is done.
    template <typename Entry>
    StatusCode EachListEntry(Entry &&entry) {
        for (bool first = true;; first = false) {
            bool ends = false;
            StatusCode status = first ? KT_OK : bits_.ReadBit(&ends);
            if (status != KT_OK || ends) return status;
            NamesRef ref;
            if ((status = ReadNamesRef(bits_, block_, &ref)) != KT_OK) return status;
            if ((status = entry(ref)) != KT_OK || done_) return status;
        }
    }

    StatusCode Surnames() {
        return EachListEntry([this](const NamesRef &ref) -> StatusCode {
            ApplyKeptLevel(file_, block_, ref, surname_);
            return Forenames();
        });
    }

    StatusCode Forenames() {
        return EachListEntry([this](const NamesRef &ref) -> StatusCode {
            ApplyForename(file_, block_, ref, forename_);
            bool noInitial = false;
            StatusCode status = bits_.ReadBit(&noInitial);
            if (status != KT_OK) return status;
            NamesPerson person{subpremise_.text.View(), surname_.text.View(), forename_.text.View(), 0};
            if (!noInitial) {
                uint32_t index = 0;
                if ((status = bits_.Read(kNamesInitialBits, &index)) != KT_OK) return status;
                if (index >= kNamesInitialCount) {
                    return Corrupt(KT_ERR_WD2_EMPTY_ENTRY, "initial letter past the 26 letters");
                }
                person.initial = static_cast<char>(block_.initials[index]);
            }
            if (skip_ > 0) {
                --skip_;
                return KT_OK;
            }
            if ((status = sink_.Person(person)) != KT_OK) return status;
            if (limit_ != 0 && --limit_ == 0) done_ = true;
            return KT_OK;
        });
    }

    const NamesFile &file_;
    const NamesBlock &block_;
    NamesTreeBits &bits_;
    uint64_t skip_;
    uint64_t limit_;
    NamesPersonSink &sink_;
    bool done_ = false;
    NamesLevel subpremise_;
    NamesLevel surname_;
    NamesLevel forename_;
};

}  // namespace

StatusCode WalkNamesList(const NamesFile &file, const NamesBlock &block, uint32_t record, uint64_t skip,
                         uint64_t limit, NamesPersonSink &sink) {
    const uint64_t firstByte = block.treeOffset + record / 8;
    if (firstByte >= block.stringsOffset) return Corrupt(KT_ERR_WD2_PAST_PLUGIN_DATA, "names record past the tree");
    NamesTreeBits bits(file, firstByte, record % 8, std::min(block.stringsOffset, file.size));
    NamesWalk walk(file, block, bits, skip, limit, sink);
    return walk.Run();
}

}  // namespace kt::overlay
