// The framework's message bodies fixed as golden files: the cases that
// other pieces build on (their decoded forms and the bytes worked out by
// hand from the layout), a readable field dump of each body, and the paths
// of the golden files (tests/capture/golden/) and of the fuzz seeds
// (fuzz/corpus/uf_message_<body>/). Set KT_REWRITE_GOLDEN=1 to write the
// files again from the encoders; the tests always compare them with the
// hand-worked bytes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/uf_messages.h"
#include "support/writers/hex_bytes.h"

namespace kt::test {

// Pairs fixed message bodies with the hex text of their encoded bytes, so that an encoder can be
// held to the hex and a decoder to the body. Bodies are compared through the dump functions, which
// turn each field into a line of text, so a mismatch shows which field differs. The path, read and
// write helpers move the same bytes to and from disk as plain strings. Nothing here keeps state;
// the rewrite switch is read from the environment at each call.
inline std::filesystem::path UfGoldenPath(const std::string &file) {
    return std::filesystem::path(KT_TEST_SOURCE_DIR) / "tests" / "capture" / "golden" / file;
}

// The seed directory of the fuzz target of one body reader.
inline std::filesystem::path UfSeedPath(const std::string &body, const std::string &file) {
    return std::filesystem::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / ("uf_message_" + body) / file;
}

// Only the exact value "1" turns rewriting on; unset, empty or "true" leaves it off. The null
// check has to come first, because a std::string cannot be built from a null pointer.
inline bool UfGoldenRewriteWanted() {
    const char *value = std::getenv("KT_REWRITE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

// Missing directories are made first, since opening an ofstream does not create them. A failure
// there throws, while a failed open or write comes back as false.
inline bool UfWriteFile(const std::filesystem::path &path, const std::string &bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

// A file that cannot be opened gives an empty string, just like an empty file, so a caller that
// must tell them apart has to check for the file itself.
inline std::string UfReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The length is passed along because the bodies contain zero bytes: 47 42 52 00 must stay four
// characters long and not end at the zero.
inline std::string UfBytesText(const std::vector<uint8_t> &bytes) {
    return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// ---- field dumps: one "name value" line per field, numbers in decimal ----
namespace uf_dump_detail {

// The count line is written even for an empty list, so a missing list and an empty one cannot look
// alike. A wildcard part shows as its number: {3, any, any} gives "elements[0] 3 65535 65535".
inline void Elements(std::ostringstream &out, const char *name, const std::vector<capture::UfElement> &elements) {
    out << name << ".count " << elements.size() << "\n";
    for (size_t i = 0; i < elements.size(); ++i) {
        out << name << "[" << i << "] " << elements[i].object << " " << elements[i].level << " " << elements[i].item
            << "\n";
    }
}

inline void Positions(std::ostringstream &out, const char *name, const std::vector<uint32_t> &positions) {
    out << name << ".count " << positions.size() << "\n";
    // std::hex stays set on the stream, so std::dec must follow each value; without it the next
    // index and later fields of the same dump would come out in hexadecimal.
    for (size_t i = 0; i < positions.size(); ++i) out << name << "[" << i << "] 0x" << std::hex << positions[i] << std::dec << "\n";
}

}  // namespace uf_dump_detail

inline std::string UfDumpOpenData(const capture::UfOpenDataBody &body) {
    std::ostringstream out;
    out << "dataId \"" << body.dataId << "\"\n";
    out << "longForm " << body.longForm << "\n";
    // Written for the short form too, where the encoded bytes hold only the data id; the line then
    // shows whatever value the body was left with.
    out << "maxMatches " << body.maxMatches << "\n";
    out << "skipOverlayPremise " << body.skipOverlayPremise << "\n";
    return out.str();
}

inline std::string UfDumpGetData(const capture::UfGetDataBody &body) {
    std::ostringstream out;
    out << "kind " << body.kind << "\n";
    out << "threshold " << body.threshold << "\n";
    out << "hierarchical " << body.hierarchical << "\n";
    out << "expandRanges " << body.expandRanges << "\n";
    out << "dataIncomplete " << body.dataIncomplete << "\n";
    uf_dump_detail::Elements(out, "elements", body.elements);
    uf_dump_detail::Positions(out, "references", body.references);
    return out.str();
}

// Lines follow the order of the fields in the encoded body, so a differing line can be found in
// the hex text by counting along.
inline std::string UfDumpRefineSearch(const capture::UfRefineSearchBody &body) {
    std::ostringstream out;
    out << "text \"" << body.text << "\"\n";
    uf_dump_detail::Positions(out, "references", body.references);
    uf_dump_detail::Elements(out, "stepElements", body.stepElements);
    uf_dump_detail::Elements(out, "hierarchyElements", body.hierarchyElements);
    out << "sortOrder.count " << body.sortOrder.size() << "\n";
    for (size_t i = 0; i < body.sortOrder.size(); ++i) out << "sortOrder[" << i << "] " << body.sortOrder[i] << "\n";
    uf_dump_detail::Elements(out, "itemOrder", body.itemOrder);
    out << "threshold " << body.threshold << "\n";
    out << "expandRanges " << body.expandRanges << "\n";
    out << "poBoxTexts.count " << body.poBoxTexts.size() << "\n";
    for (size_t i = 0; i < body.poBoxTexts.size(); ++i) out << "poBoxTexts[" << i << "] \"" << body.poBoxTexts[i] << "\"\n";
    return out.str();
}

inline std::string UfDumpReplyHead(const capture::UfReplyHead &head) {
    std::ostringstream out;
    out << "total " << head.total << "\n";
    out << "entries " << head.entries << "\n";
    out << "dataFlag " << head.dataFlag << "\n";
    out << "dataId \"" << head.dataId << "\"\n";
    return out.str();
}

// ---- the golden cases ---------------------------------------------------------
// Each: file stem, fuzz seed directory, bytes worked out by hand.

inline capture::UfOpenDataBody UfGoldenOpenShort() {
    capture::UfOpenDataBody body;
    body.dataId = "GBR";
    return body;
}
// The three letters and their closing zero are the whole short form; no count or flag follows.
inline const char *kUfGoldenOpenShortHex = "47425200";

inline capture::UfOpenDataBody UfGoldenOpenLong() {
    capture::UfOpenDataBody body;
    body.dataId = "GBR";
    // Needed for the next two fields to reach the bytes: the short form ends after the data id.
    body.longForm = true;
    body.maxMatches = 50;
    body.skipOverlayPremise = 1;
    return body;
}
// Numbers are little-endian: 50 is 0x32, written in four bytes as 32000000, and the overlay flag
// takes two bytes, 0100.
inline const char *kUfGoldenOpenLongHex = "47425200 32000000 0100";

// Kind 1, threshold 25, hierarchical, the four object filters, one reference.
inline capture::UfGetDataBody UfGoldenGetChildren() {
    capture::UfGetDataBody body;
    body.kind = capture::kUfKindChildren;
    body.threshold = 25;
    body.hierarchical = 1;
    const uint16_t any = capture::kUfAny;
    body.elements = {{3, any, any}, {5, any, any}, {2, any, any}, {6, any, any}};
    body.references = {0x1234};
    return body;
}
// After kind 1 and threshold 25 (0x19) come three two-byte flags, of which only the first is set.
// The element count takes two bytes (0400) but the reference count four (01000000). Each element
// is three 16-bit numbers, so {3, any, any} becomes 0300 FFFF FFFF.
inline const char *kUfGoldenGetChildrenHex =
    "01000000 19000000 0100 0000 0000 0400 0300FFFFFFFF 0500FFFFFFFF 0200FFFFFFFF 0600FFFFFFFF 01000000 34120000";

// Kind 2, every object, the references of a moniker with one repeated.
inline capture::UfGetDataBody UfGoldenGetObjects() {
    capture::UfGetDataBody body;
    body.kind = capture::kUfKindObjects;
    body.threshold = capture::kUfThresholdAll;
    // The repeated 5 must survive encoding: the count is 3 and 05000000 appears twice. An encoder
    // that dropped duplicates would fail here.
    body.references = {5, 5, 7};
    return body;
}
inline const char *kUfGoldenGetObjectsHex =
    "02000000 0F270000 0000 0000 0000 0000 03000000 05000000 05000000 07000000";

inline capture::UfRefineSearchBody UfGoldenRefine() {
    capture::UfRefineSearchBody body;
    body.text = "12";
    body.references = {0x100};
    // Mixes a wildcard item with a fixed level 0, giving 0000 0000 FFFF, so the three parts cannot
    // be swapped unnoticed.
    body.stepElements = {{0, 0, capture::kUfAny}};
    body.sortOrder = {1, 2};
    body.itemOrder = {{3, 0, 0}};
    body.threshold = 25;
    body.expandRanges = 1;
    body.poBoxTexts = {"PO BOX"};
    return body;
}
// The list left unset, hierarchyElements, still writes its two-byte count 0000 between the step
// elements and the sort order. Texts end with a zero byte and carry no length: "12" is 313200.
inline const char *kUfGoldenRefineHex =
    "313200 01000000 00010000 0100 00000000FFFF 0000 0200 0100 0200 0100 030000000000 "
    "19000000 0100 0100 504F20424F5800";

inline capture::UfReplyHead UfGoldenReplyHead() {
    capture::UfReplyHead head;
    head.total = 3;
    head.dataId = "GBR";
    return head;
}
// Entries and data flag keep their defaults, which appear as the two zero words between the total
// and the data id.
inline const char *kUfGoldenReplyHeadHex = "03000000 00000000 00000000 47425200";

}  // namespace kt::test
