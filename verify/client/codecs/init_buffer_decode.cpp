// The decoder of the initialise body, as the engine reads it: the section
// walk with a visitor that reads each field from a bounded view, sizes
// every list only after checking that its entries can fit in the bytes
// left, and refuses what the engine cannot hold.
#include <string>
#include <utility>
#include <vector>

#include "kernel/strings/kt_bytes.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/codecs/init_buffer_sections.h"

namespace kt::vrc {
namespace {

using initbody::Width;

// Rebuilds an InitialiseRecord from the bytes of a body. DecodeInitialiseBody clears the record
// and hands this visitor to the shared walk; each method then pulls the next field from one
// ByteReader, so the read position advances in walk order. Fields read early steer the walk later,
// since it tests the same record that is being filled. The first false ends the walk, leaving
// section_ at the place of failure, while beyond_ tells an exceeded engine limit from a body that
// is short or malformed.
class InitDecoder {
public:
    InitDecoder(const uint8_t *data, size_t size) : reader_(data, size) {}

    uint32_t Section() const { return section_; }
    bool AtEnd() const { return reader_.Ok() && reader_.AtEnd(); }

    bool At(uint32_t section) {
        section_ = section;
        return true;
    }
    void Enter(const char *, size_t) {}
    void Leave() {}

    uint32_t Beyond() const { return beyond_; }

    // The value is stored before the limit is tested, so a refused number is still left in the
    // record.
    bool U16(const char *, uint16_t &value, uint32_t max) {
        value = reader_.GetU16();
        if (!reader_.Ok()) return false;
        if (value > max) return Refuse(kInitBeyondValue);
        return true;
    }
    bool I16(const char *, int16_t &value) {
        value = reader_.GetI16();
        return reader_.Ok();
    }
    bool U32(const char *, uint32_t &value) {
        value = reader_.GetU32();
        return reader_.Ok();
    }

    bool Text(const char *, std::string &text, size_t maxLength) {
        const std::string_view read = reader_.GetCString(maxLength);
        if (!reader_.Ok()) return false;
        text.assign(read);
        return true;
    }

    bool Rule(const char *, InitRule &code) {
        const uint16_t length = reader_.GetU16();
        const std::span<const uint8_t> bytes = reader_.GetBytes(length);
        if (!reader_.Ok()) return false;
        code.assign(bytes.begin(), bytes.end());
        return true;
    }

    // One check after three reads relies on the reader keeping a failure through the reads that
    // follow it.
    bool Element(const char *, InitElement &e) {
        e.object = reader_.GetU16();
        e.level = reader_.GetU16();
        e.item = reader_.GetU16();
        return reader_.Ok();
    }

    template <class Record>
    bool Raw(const char *, Record &record) {
        return reader_.CopyBytes(&record, sizeof record);
    }

    template <class List>
    bool Count(const char *, List &list, Width width, uint32_t max, size_t minEntryBytes) {
        const uint32_t count = width == Width::k16 ? reader_.GetU16() : reader_.GetU32();
        if (!reader_.Ok()) return false;
        if (count > max) return Refuse(kInitBeyondCount);
        // Dividing avoids the overflow that count * minEntryBytes could meet: with 20 bytes left
        // and entries of at least 6, 20 / 6 is 3, so a count of 4 fails before the list is sized.
        // minEntryBytes must not be zero.
        if (count > reader_.Remaining() / minEntryBytes) return false;
        list.clear();
        list.resize(count);
        return true;
    }

    template <class List>
    bool Fixed(const char *, List &list, size_t n) {
        // Every entry takes at least its u16 length.
        if (n > reader_.Remaining() / 2) return false;
        list.clear();
        list.resize(n);
        return true;
    }

    bool TextsToEnd(const char *, std::vector<std::string> &texts) {
        texts.clear();
        while (reader_.Ok() && !reader_.AtEnd()) {
            std::string text;
            if (!Text("", text, initbody::kUnlimitedText)) return false;
            texts.push_back(std::move(text));
        }
        return reader_.Ok();
    }

private:
    bool Refuse(uint32_t beyond) {
        beyond_ = beyond;
        return false;
    }

    ByteReader reader_;
    uint32_t section_ = 0;
    uint32_t beyond_ = kInitBeyondNone;
};

}  // namespace

// On failure the record keeps whatever was read before the stop, so callers must go by the result.
// Both out pointers may be null.
bool DecodeInitialiseBody(const uint8_t *data, size_t size, InitialiseRecord &record, uint32_t *failedSection,
                          uint32_t *beyond) {
    record = InitialiseRecord{};
    InitDecoder decoder(data, size);
    const bool ok = initbody::WalkInitialiseSections(decoder, record) && decoder.AtEnd();
    if (failedSection != nullptr) *failedSection = ok ? 0 : decoder.Section();
    if (beyond != nullptr) *beyond = ok ? kInitBeyondNone : decoder.Beyond();
    return ok;
}

}  // namespace kt::vrc
