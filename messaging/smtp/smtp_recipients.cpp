// Recipient lists of a mail: entries separated by commas, each a bare
// address or a display text with the address in angle brackets.
#include "kernel/memory/kt_allocator.h"
#include "messaging/smtp/smtp_internal.h"

namespace kt::smtp {
namespace {

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The address of one entry: the text between its first '<' and the '>'
// after it that stand outside quotes, else the whole entry.
kt::String AddressOf(std::string_view entry) {
    bool quoted = false;
    size_t open = std::string_view::npos;
    for (size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        if (c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '<' && open == std::string_view::npos) {
            open = i;
        } else if (!quoted && c == '>' && open != std::string_view::npos) {
            return kt::String(Trim(entry.substr(open + 1, i - open - 1)));
        }
    }
    if (open != std::string_view::npos) return kt::String(Trim(entry.substr(open + 1)));
    return kt::String(entry);
}

}  // namespace

kt::Vector<Recipient> ParseRecipients(std::string_view list) {
    kt::Vector<Recipient> recipients;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i <= list.size(); ++i) {
        const bool end = i == list.size();
        if (!end) {
            const char c = list[i];
            if (c == '\\') {
                if (i + 1 < list.size()) ++i;
                continue;
            }
            if (c == '"') quoted = !quoted;
            if (quoted || c != ',') continue;
        }
        const std::string_view entry = Trim(list.substr(start, (end ? list.size() : i) - start));
        if (!entry.empty()) recipients.push_back(Recipient{kt::String(entry), AddressOf(entry)});
        start = i + 1;
    }
    return recipients;
}

bool Counts(const Recipient &recipient) { return recipient.address.find('@') != std::string::npos; }

}  // namespace kt::smtp
