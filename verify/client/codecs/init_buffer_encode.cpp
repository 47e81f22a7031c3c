// The encoder of the initialise body: the section walk with a visitor that
// appends each field to the send buffer, making room before every write.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/strings/kt_bytes.h"
#include "kt_general.h"
#include "kt_status_verify.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/codecs/init_buffer_sections.h"

namespace kt::vrc {
namespace {

using initbody::Width;

// Turns an InitialiseRecord into wire bytes at the end of a SendBuffer. EncodeInitialiseBody runs
// the walk with this visitor; numbers, rules and records go through Write, which reserves space
// and then fills it, while texts go through AddSendBuffer. Values and counts are checked against
// their limits before they are written. A failure of any kind lands in status_ and returns false,
// which ends the walk, so the status left at the end is that of the first failure.
class InitEncoder {
public:
    explicit InitEncoder(SendBuffer &buffer) : buffer_(buffer) {}

    StatusCode Status() const { return status_; }

    bool At(uint32_t section) {
        section_ = section;
        return true;
    }
    void Enter(const char *name, size_t) { entries_.push_back(name); }
    void Leave() { entries_.pop_back(); }

    bool U16(const char *name, uint16_t value, uint32_t max) {
        if (value > max) return Refuse("%s value %u is more than the engine's %u", Name(name), unsigned{value}, max);
        return Write(2, [value](FixedByteWriter &w) { w.PutU16(value); });
    }
    // The cast keeps the bit pattern, so -1 goes out as 65535, and with the full 16-bit range as
    // limit it is never refused.
    bool I16(const char *name, int16_t value) { return U16(name, static_cast<uint16_t>(value), UINT16_MAX); }
    bool U32(const char *, uint32_t value) {
        return Write(4, [value](FixedByteWriter &w) { w.PutU32(value); });
    }

    bool Text(const char *name, const std::string &text, size_t maxLength) {
        // The text goes as a C text: up to its first NUL.
        const size_t length = std::strlen(text.c_str());
        // The limit is held against the cut length: a string of five bytes whose third is NUL
        // counts as 2.
        if (length > maxLength)
            return Refuse("%s of %zu characters is longer than the engine's %zu", Name(name), length, maxLength);
        status_ = AddSendBuffer(buffer_, text.c_str(), 0);
        return status_ == KT_OK;
    }

    bool Rule(const char *name, const InitRule &code) {
        if (code.size() > UINT16_MAX)
            return Refuse("%s code of %zu bytes does not fit its 16-bit length", Name(name), code.size());
        return Write(2 + code.size(), [&code](FixedByteWriter &w) {
            w.PutU16(static_cast<uint16_t>(code.size()));
            w.PutBytes(code.data(), code.size());
        });
    }

    bool Element(const char *, const InitElement &e) {
        return Write(6, [&e](FixedByteWriter &w) {
            w.PutU16(e.object);
            w.PutU16(e.level);
            w.PutU16(e.item);
        });
    }

    template <class Record>
    bool Raw(const char *, const Record &record) {
        return Write(sizeof record, [&record](FixedByteWriter &w) { w.PutBytes(&record, sizeof record); });
    }

    template <class List>
    bool Count(const char *name, const List &list, Width width, uint32_t max, size_t) {
        const uint32_t fieldMax = width == Width::k16 ? UINT16_MAX : UINT32_MAX;
        // Tested before the cast below, which would wrap: 70000 entries in a 16-bit field would go
        // out as 4464, and a reader would lose its place.
        if (list.size() > fieldMax)
            return Refuse("%s count %zu does not fit its %d-bit field", name, list.size(),
                          width == Width::k16 ? 16 : 32);
        if (list.size() > max) return Refuse("%s count %zu is more than the engine's %u", name, list.size(), max);
        return width == Width::k16 ? U16(name, static_cast<uint16_t>(list.size()), UINT16_MAX)
                                   : U32(name, static_cast<uint32_t>(list.size()));
    }

    // With no count on the wire a reader takes n entries regardless, so one more or one fewer
    // would shift every later field.
    template <class List>
    bool Fixed(const char *name, const List &list, size_t n) {
        if (list.size() == n) return true;
        return Refuse("%s holds %zu entries, the body has room for %zu", name, list.size(), n);
    }

    bool TextsToEnd(const char *, const std::vector<std::string> &texts) {
        for (const std::string &text : texts)
            if (!Text("", text, initbody::kUnlimitedText)) return false;
        return true;
    }

private:
    // Fields of a list entry without a name of their own go by the list's.
    const char *Name(const char *name) const {
        return *name != '\0' || entries_.empty() ? name : entries_.back();
    }

    bool Room(size_t n) {
        status_ = CheckSendBuffer(buffer_, n);
        return status_ == KT_OK;
    }

    // Makes room for n bytes and lets put write exactly them.
    template <class F>
    bool Write(size_t n, F &&put) {
        if (!Room(n)) return false;
        // End() is taken after Room, so the writer starts at the buffer's end as it stands once
        // the space is there.
        FixedByteWriter writer(buffer_.End(), n);
        put(writer);
        buffer_.Advance(writer.Position());
        return true;
    }

    // -8619 with "VRC: Initialise section <n>: " and the reason.
    template <class... Args>
    bool Refuse(const char *format, Args... args) {
        // The prefix takes at most 36 characters and the reason 159, so 195 and the NUL fit in
        // detail; a longer reason is cut by snprintf.
        char reason[160];
        std::snprintf(reason, sizeof reason, format, args...);
        char detail[200];
        std::snprintf(detail, sizeof detail, "VRC: Initialise section %" PRIu32 ": %s", section_, reason);
        status_ = _ErrorSignal(KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, detail, 1);
        return false;
    }

    SendBuffer &buffer_;
    // Holds bare pointers, so a name given to Enter must outlive its entry; the walk passes string
    // literals.
    std::vector<const char *> entries_;
    StatusCode status_ = KT_OK;
    uint32_t section_ = 0;
};

}  // namespace

StatusCode EncodeInitialiseBody(const InitialiseRecord &record, SendBuffer &buffer) {
    InitEncoder encoder(buffer);
    // The walk's result can be dropped because each path that returns false sets status_ first.
    // After a failure the fields written before it stay in the buffer.
    initbody::WalkInitialiseSections(encoder, record);
    return encoder.Status();
}

}  // namespace kt::vrc
