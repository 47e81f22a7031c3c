// The readable field dump of decoded search request bodies (2803) and
// delivery position requests (2804), one line per field, for golden files
// and diagnostics. Counts and numbers in decimal, object patterns and masks
// in hexadecimal, elements as {object,level,item}.
#include <cstdio>
#include <string>
#include <utility>

#include "verify/client/codecs/search_buffer_codec.h"

namespace kt::vrc {
namespace {

// Builds the text form of decoded records, one line at a time. The two public dump functions make
// a DumpLines, pass it part names, field names and values, and return the collected text with
// Take. Number, Hex, Text and Elements each format a value and end in Line, the one place that
// appends to out_, so the output follows the order of the calls. The SearchContext decides which
// optional fields are printed, and should be the one the record was decoded with.
class DumpLines {
public:
    void Number(std::string_view part, std::string_view name, uint64_t value) { Line(part, name, std::to_string(value)); }
    void Hex(std::string_view part, std::string_view name, uint64_t value) {
        char text[24];
        // The longest result is 0x, 16 digits and the NUL, 19 bytes, so 24 are enough. The cast
        // makes the argument match the format whatever type uint64_t stands for on the platform.
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
        Line(part, name, text);
    }
    void Text(std::string_view part, std::string_view name, std::string_view value) { Line(part, name, Quote(value)); }
    void Elements(std::string_view part, std::string_view name, const std::vector<OLT> &elements) {
        // The count comes first, so an empty list prints as a plain 0, and two elements as 2
        // {5,1,7} {6,1,0}.
        std::string value = std::to_string(elements.size());
        for (const OLT &element : elements) {
            value += " {" + std::to_string(element.wObjectCode) + "," + std::to_string(element.wLevel) + "," +
                     std::to_string(element.wTag) + "}";
        }
        Line(part, name, value);
    }
    // Adds part, name and value as they are, with no escaping. Text from a record must go through
    // Quote first, or a newline in it would split the line.
    void Line(std::string_view part, std::string_view name, std::string_view value) {
        out_.append(part).append(" ").append(name).append(" ").append(value).append("\n");
    }
    // Texts in double quotes; quotes, backslashes and bytes outside the
    // printable ASCII range as \xNN, so that every byte is seen.
    static std::string Quote(std::string_view text) {
        std::string quoted = "\"";
        for (char c : text) {
            // Plain char may be signed: without this step a byte such as 0xE9 would turn negative
            // and print as FFFFFFE9 instead of E9.
            const auto byte = static_cast<unsigned char>(c);
            // Escaping the backslash itself keeps the output unambiguous: a text that really
            // contains \x41 prints as \x5Cx41, and so differs from an escaped byte.
            if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
                // Holds the backslash, the x, two hex digits and the NUL, exactly 5 bytes.
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                quoted += escaped;
            } else {
                quoted += c;
            }
        }
        return quoted + "\"";
    }
    // Moves the text out instead of copying it, so it should be the last call on the object.
    std::string Take() { return std::move(out_); }

private:
    std::string out_;
};

void DumpComponent(DumpLines &lines, size_t index, const SearchComponent &component, const SearchContext &context) {
    const std::string part = "component" + std::to_string(index);
    lines.Number(part, "filter_count", component.filters.size());
    for (size_t i = 0; i < component.filters.size(); ++i) {
        const SearchFilterEntry &entry = component.filters[i];
        // Puts a whole filter entry on one line as start, input position, length and quoted text,
        // for example component0 filter0 3 1 5 "ABC". Such a mixed value fits none of the typed
        // helpers, so it calls Quote and Line itself.
        lines.Line(part, "filter" + std::to_string(i),
                   std::to_string(entry.start) + " " + std::to_string(entry.inputPosition) + " " +
                       std::to_string(entry.length) + " " + DumpLines::Quote(entry.text));
    }
    lines.Text(part, "text", component.text);
    lines.Number(part, "token_number", component.tokenNumber);
    lines.Number(part, "input_line", component.inputLine);
    lines.Number(part, "postcode_state", component.postcodeState);
    lines.Number(part, "postcode_flag", component.postcodeFlag);
    lines.Hex(part, "batch_pattern", component.batchPattern);
    lines.Elements(part, "batch_elements", component.batch);
    lines.Hex(part, "user_pattern", component.userPattern);
    lines.Elements(part, "user_elements", component.user);
    lines.Text(part, "word_rule1", component.wordRule1);
    lines.Text(part, "word_rule2", component.wordRule2);
    if (context.scoreUnfiltered) {
        lines.Text(part, "unfiltered", component.unfiltered);
        lines.Number(part, "unfiltered_value", component.unfilteredValue);
    }
}

}  // namespace

std::string DumpSearchRecord(const SearchRecord &record, const SearchContext &context) {
    DumpLines lines;
    // The flags are printed first, as 0 or 1, so that a reader of the dump can tell why optional
    // fields are present or absent.
    lines.Number("context", "score_unfiltered", context.scoreUnfiltered);
    lines.Number("context", "frx", context.frx);
    lines.Number("context", "usa_certified", context.usaCertified);
    lines.Number("header", "address_count", record.header.addressCount);
    lines.Number("header", "name_count", record.header.nameCount);
    lines.Number("header", "time_limit", record.header.timeLimit);
    lines.Number("header", "max_matches", record.header.maxMatches);
    lines.Number("header", "flatten", record.header.flatten);
    // The index follows the order in the record, which is the order sent, so component0 is the
    // last token.
    for (size_t i = 0; i < record.components.size(); ++i) DumpComponent(lines, i, record.components[i], context);
    static constexpr const char *kMaskNames[] = {"close_supp",         "ext_close_supp",    "ext2_close_supp",
                                                 "prem_part_close_supp", "street_part_close_supp",
                                                 "place_part_close_supp"};
    // The names are matched to the masks by position only. The table must keep the order of
    // SearchTrailer::masks and have a name for each, or a mask would be printed under the wrong
    // name or the index would run past the table.
    for (size_t i = 0; i < record.trailer.masks.size(); ++i) lines.Hex("trailer", kMaskNames[i], record.trailer.masks[i]);
    lines.Hex("trailer", "po_box_format_mask", record.trailer.poBoxMask);
    if (context.frx) lines.Number("trailer", "frx_flag", record.trailer.frxFlag);
    lines.Number("extras", "count", record.extras.size());
    for (size_t i = 0; i < record.extras.size(); ++i) lines.Text("extras", "string" + std::to_string(i), record.extras[i]);
    if (context.usaCertified) {
        static constexpr const char *kUsaNames[kSearchUsaLines] = {"standardized_output_file", "firm", "urbanization",
                                                                   "primary",  "secondary", "last_line", "zip"};
        // Also matched by position, so a change in the order of the USA lines has to be made in
        // kUsaNames as well.
        for (size_t i = 0; i < kSearchUsaLines; ++i) lines.Text("usa", kUsaNames[i], record.usaLines[i]);
        lines.Number("usa", "match_to_dts_wanted", record.matchToDTSWanted);
    }
    return lines.Take();
}

std::string DumpMatchToDTSRecord(const MatchToDTSRecord &record) {
    DumpLines lines;
    lines.Text("match_to_dts", "zip", record.zip);
    lines.Text("match_to_dts", "add_on", record.addOn);
    return lines.Take();
}

}  // namespace kt::vrc
