// The tag stream items shared by the tree and additional data set writers.
#include "support/writers/tag_stream_items.h"

#include <stdexcept>
#include <string>

namespace kt::test {

void AppendTagItems(std::vector<StreamItem> &items, uint32_t &nextTag, uint32_t number,
                    const std::vector<TreeWord> &words, Join join, std::string_view writer) {
    if (words.empty()) throw std::logic_error(std::string(writer) + ": a tag without words");
    if (number < nextTag) throw std::logic_error(std::string(writer) + ": tags out of tag-number order");
    for (; nextTag < number; ++nextTag) items.push_back(StreamItem::Skip());
    // A separator tells what follows its word, although WriteStreamItems puts it in front of the
    // word. From nextTag 0, tag 2 with words A and B joined by Byte5 becomes skip, skip, A with
    // separator 2, B with separator 1, and nextTag ends at 3.
    const uint32_t joined = join == Join::Byte5 ? 2 : 4;
    for (size_t i = 0; i < words.size(); ++i) {
        items.push_back(StreamItem::Word(words[i], i + 1 < words.size() ? joined : 1));
    }
    nextTag = number + 1;
}

WordRef ResolveTreeWord(const DictionaryWriter &dictionary, const TreeWord &word) {
    switch (word.form) {
        case TreeWord::Form::Entry: return dictionary.RefFor(word.entry);
        case TreeWord::Form::Direct: return dictionary.DirectRef(word.entry);
        case TreeWord::Form::Raw: return word.raw;
        // Leaves the switch for the shared return, which also covers a form outside the
        // enumerators.
        case TreeWord::Form::Empty: break;
    }
    return DictionaryWriter::EmptyWordRef();
}

bool MarkStreamEnd(std::vector<StreamItem> &items) {
    if (items.empty()) return false;
    // rend() stands for "no word found yet", so the loop condition stops the backward search at
    // the first word it meets.
    auto last = items.rend();
    for (auto it = items.rbegin(); it != items.rend() && last == items.rend(); ++it) {
        if (it->type == StreamItem::Type::Word) last = it;
    }
    // A stream of descriptors alone has no word to carry the end, so its final item does.
    if (last == items.rend()) last = items.rbegin();
    last->separator = 0;
    return true;
}

void WriteStreamItems(const std::vector<StreamItem> &items, const DictionaryWriter &dictionary, BitWriter &bits) {
    for (const StreamItem &item : items) {
        switch (item.type) {
            case StreamItem::Type::Skip:
                tree_codes::Separator(bits, 3);
                break;
            case StreamItem::Type::Word: {
                tree_codes::Separator(bits, item.separator);
                const WordRef ref = ResolveTreeWord(dictionary, item.word);
                tree_codes::Word(bits, ref.kind, ref.payload);
                break;
            }
            case StreamItem::Type::Descriptor:
                tree_codes::Separator(bits, item.separator);
                // The reference has payload 0; the descriptor's data follows it as 32 plain bits.
                tree_codes::Word(bits, 8, 0);
                bits.Put(item.code, 8);
                bits.Put(item.level, 8);
                bits.Put(item.size, 16);
                break;
        }
    }
}

}  // namespace kt::test
