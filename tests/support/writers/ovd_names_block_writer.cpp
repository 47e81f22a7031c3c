// Writer of names Overlay data blocks (layout in ovd_names_block_writer.h).
#include "support/writers/ovd_names_block_writer.h"

#include <stdexcept>

#include "kernel/strings/kt_bytes.h"

namespace kt::test {
namespace {

// Encodes person lists as prefix-coded bits, collects name strings as fragments, and joins both
// into one block. References hold offsets that NamesStringArea::Add returns, so strings are added
// before the lists that name them. The width given to PutNamesList has to equal the directWidth of
// the block, because NamesBlock stores that number for decoding direct references.
void PutNamesRef(BitWriter &bits, const NamesRefSpec &ref, uint32_t width) {
    switch (ref.kind) {
        case NamesRefSpec::kFrequent: bits.PutCode("1", ref.value, 10); break;
        case NamesRefSpec::kDirect: bits.PutCode("01", ref.value, width); break;
        case NamesRefSpec::kNone: bits.PutCode("001"); break;
        case NamesRefSpec::kPrevious: bits.PutCode("000"); break;
    }
}

}  // namespace

void PutNamesList(BitWriter &bits, const std::vector<NamesSubpremiseSpec> &list, uint32_t width) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].ref.has_value()) {
            // From the second entry on, this 0 tells another entry apart from the 1 that ends the
            // list.
            bits.PutBit(false);
            PutNamesRef(bits, *list[i].ref, width);
        } else if (i == 0) {
            bits.PutBit(true);
        } else {
            // A 1 bit here would read as the end of the list, so a later entry without a reference
            // can't be expressed.
            throw std::invalid_argument("only the first subpremise entry may have none");
        }
        for (size_t s = 0; s < list[i].surnames.size(); ++s) {
            const NamesSurnameSpec &surname = list[i].surnames[s];
            if (s > 0) bits.PutBit(false);
            PutNamesRef(bits, surname.ref, width);
            for (size_t f = 0; f < surname.forenames.size(); ++f) {
                const NamesForenameSpec &forename = surname.forenames[f];
                if (f > 0) bits.PutBit(false);
                PutNamesRef(bits, forename.ref, width);
                if (forename.initial < 0) {
                    bits.PutBit(true);
                } else {
                    // Five bits limit the index to 31; index 2 is written as 0 00010.
                    bits.PutCode("0", static_cast<uint64_t>(forename.initial), 5);
                }
            }
            bits.PutBit(true);
        }
        bits.PutBit(true);
    }
    bits.PutBit(true);
}

// The offset is the area's size before the append, so earlier offsets stay valid as it grows.
uint32_t NamesStringArea::Add(const std::vector<NamesFragmentSpec> &fragments) {
    const uint32_t offset = static_cast<uint32_t>(bytes_.size());
    ByteWriter out(bytes_);
    for (const NamesFragmentSpec &fragment : fragments) {
        const size_t header = fragment.longHeader ? 11 : 7;
        // The length byte includes the header: five characters give 12 with the short one, which
        // leaves room for at most 248.
        out.PutU8(static_cast<uint8_t>(header + fragment.characters.size()));
        // The position shares its byte with the two flags and must stay below 64.
        out.PutU8(static_cast<uint8_t>(fragment.position | (fragment.longHeader ? 0x40 : 0) | (fragment.last ? 0x80 : 0)));
        for (size_t i = 2; i < header; ++i) out.PutU8(0);
        out.PutBytes(fragment.characters.data(), fragment.characters.size());
    }
    return offset;
}

std::vector<uint8_t> NamesBlock(const NamesBlockSpec &spec, uint32_t at) {
    // With at = 100 and two frequent strings the tree starts at 100 + 16 + 8 + 26 = 150.
    const uint32_t tree = at + 16 + 4 * static_cast<uint32_t>(spec.frequent.size()) + 26;
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    out.PutU32(tree);
    out.PutU32(tree + static_cast<uint32_t>(spec.tree.size()));
    out.PutU32(spec.directWidth);
    out.PutU32(static_cast<uint32_t>(spec.frequent.size()));
    for (uint32_t offset : spec.frequent) out.PutU32(offset);
    std::string initials = spec.initials;
    // Pads with NULs or cuts, since the tree offset counts exactly 26 bytes.
    initials.resize(26, '\0');
    out.PutBytes(initials.data(), initials.size());
    out.PutBytes(spec.tree.data(), spec.tree.size());
    out.PutBytes(spec.strings.data(), spec.strings.size());
    return bytes;
}

}  // namespace kt::test
