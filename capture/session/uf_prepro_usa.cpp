// The US pre-processing of a prompt line: the line is split into premise
// number, street and sub-premise with the help of the street and
// sub-premise descriptor lists, so that "123 Main Street Apt 5" reaches the
// engine as three filtered terms. Every working text grows as needed.
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "capture/session/uf_prepro.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::capture {

namespace {

constexpr uint64_t kUsaCountryKey = uint64_t{'U'} << 16 | uint64_t{'S'} << 8 | 'A';

// One descriptor entry: its synonyms, the first the standard form.
using UsaSynonyms = kt::Vector<kt::String>;

bool UsaIsDigit(char c) { return c >= '0' && c <= '9'; }
bool UsaIsLetter(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_LETTER) != 0; }
char UsaLower(char c) { return static_cast<char>(gachAnsiLowerCase[static_cast<unsigned char>(c)]); }

bool UsaEqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t n = 0; n < a.size(); ++n) {
        if (UsaLower(a[n]) != UsaLower(b[n])) return false;
    }
    return true;
}

bool UsaContainsIgnoringCase(std::string_view text, std::string_view part) {
    for (size_t n = 0; n + part.size() <= text.size(); ++n) {
        if (UsaEqualsIgnoringCase(text.substr(n, part.size()), part)) return true;
    }
    return false;
}

bool UsaHasDigit(std::string_view word) {
    for (char c : word) {
        if (UsaIsDigit(c)) return true;
    }
    return false;
}

// A digit followed by st, nd, rd or th, in any case, ending the word.
bool UsaIsOrdinal(std::string_view word) {
    if (word.size() < 3 || !UsaIsDigit(word[word.size() - 3])) return false;
    const std::string_view suffix = word.substr(word.size() - 2);
    for (const char *ordinal : {"st", "nd", "rd", "th"}) {
        if (UsaEqualsIgnoringCase(suffix, ordinal)) return true;
    }
    return false;
}

std::string_view UsaTrim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The comma-separated fields of a text, each trimmed.
kt::Vector<kt::String> UsaSplitFields(std::string_view text) {
    kt::Vector<kt::String> fields;
    for (;;) {
        const size_t comma = text.find(',');
        fields.emplace_back(UsaTrim(text.substr(0, comma)));
        if (comma == std::string_view::npos) return fields;
        text.remove_prefix(comma + 1);
    }
}

// The entries of a descriptor list, entries without a standard form left
// out.
kt::Vector<UsaSynonyms> UsaReadDescriptors(HLIST list) {
    kt::Vector<UsaSynonyms> entries;
    uint64_t count = 0;
    if (list == nullptr || KTListEntries(list, &count) != KT_OK) return entries;
    for (uint64_t n = 0; n < count; ++n) {
        const auto *text = static_cast<const char *>(KTListLock(list, n));
        if (text == nullptr) continue;
        UsaSynonyms synonyms = UsaSplitFields(text);
        KTListUnLock(list, n);
        if (!synonyms.empty() && !synonyms[0].empty()) entries.push_back(std::move(synonyms));
    }
    return entries;
}

const UsaSynonyms *UsaFindDescriptor(const kt::Vector<UsaSynonyms> &entries, std::string_view word) {
    for (const UsaSynonyms &entry : entries) {
        for (const kt::String &synonym : entry) {
            if (!synonym.empty() && UsaEqualsIgnoringCase(word, synonym)) return &entry;
        }
    }
    return nullptr;
}

// Commas, and full stops that do not follow a digit, become spaces; the
// line is trimmed.
kt::String UsaNormalise(std::string_view line) {
    kt::String out(line);
    for (size_t n = 0; n < out.size(); ++n) {
        if (line[n] == ',' || (line[n] == '.' && (n == 0 || !UsaIsDigit(line[n - 1])))) out[n] = ' ';
    }
    return kt::String(UsaTrim(out));
}

// "box" or "bx" after one or more spaces or letters 'o' that follow a 'p'
// (po box, p o box, pobox), in any case.
bool UsaIsPoBoxLine(std::string_view line) {
    kt::String lower(line);
    for (char &c : lower) c = UsaLower(c);
    for (const std::string_view box : {std::string_view("box"), std::string_view("bx")}) {
        for (size_t at = lower.find(box); at != std::string::npos; at = lower.find(box, at + 1)) {
            size_t n = at;
            while (n > 0 && (lower[n - 1] == ' ' || lower[n - 1] == 'o')) --n;
            if (n < at && n > 0 && lower[n - 1] == 'p') return true;
        }
    }
    return false;
}

// Words at spaces; '#' is a word of its own; a digit after a letter that
// does not itself follow a space starts a new word once a word is stored
// (on a PO box line always), never within the first two characters.
kt::Vector<kt::String> UsaSplitWords(std::string_view line, bool poBox) {
    kt::Vector<kt::String> words;
    kt::String current;
    const auto store = [&words, &current]() {
        if (!current.empty()) words.push_back(std::move(current));
        current.clear();
    };
    for (size_t n = 0; n < line.size(); ++n) {
        const char c = line[n];
        if (c == ' ' || c == '\t') {
            store();
        } else if (c == '#') {
            store();
            words.emplace_back("#");
            while (n + 1 < line.size() && line[n + 1] == ' ') ++n;
        } else {
            if (UsaIsDigit(c) && n >= 2 && UsaIsLetter(line[n - 1]) && line[n - 2] != ' ' &&
                (!words.empty() || poBox)) {
                store();
            }
            current += c;
        }
    }
    store();
    return words;
}

// Words from..to joined by spaces, each with its first character upper-cased.
kt::String UsaJoinCapitalised(const kt::Vector<kt::String> &words, size_t from, size_t to) {
    kt::String out;
    for (size_t n = from; n < to; ++n) {
        if (!out.empty()) out += ' ';
        out += static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(words[n][0])]);
        out += std::string_view(words[n]).substr(1);
    }
    return out;
}

// The word before a trailing number that keeps the number in the street.
bool UsaKeepsNumberInStreet(std::string_view word) {
    for (const char *name : {"avenue", "highway", "road", "route", "rr", "hc", "contract", "county"}) {
        if (UsaEqualsIgnoringCase(word, name)) return true;
    }
    return false;
}

// The three filters of the line: premise (field 1), street (fields 2 and
// 3), sub-premise (fields 4 and 5).
struct UsaFilters {
    kt::String premise;
    kt::String street;
    kt::String subPremise;
};

UsaFilters UsaReadFilters(const char *preProFilters) {
    UsaFilters filters;
    if (preProFilters == nullptr) return filters;
    kt::Vector<kt::String> fields = UsaSplitFields(preProFilters);
    fields.resize(5);
    filters.premise = fields[0];
    filters.street = fields[1] + fields[2];
    filters.subPremise = fields[3] + fields[4];
    return filters;
}

// Replaces descriptor words by their standard forms, scanning from the
// last word back to the one after the first street word: a street
// descriptor ends the scan, sub-premise descriptors do not.
void UsaStandardiseDescriptors(kt::Vector<kt::String> *words, size_t firstStreet,
                               const kt::Vector<UsaSynonyms> &street, const kt::Vector<UsaSynonyms> &subPremises) {
    const size_t last = words->size() - 1;
    for (size_t n = last; n > firstStreet; --n) {
        kt::String &word = (*words)[n];
        if (const UsaSynonyms *entry = UsaFindDescriptor(street, word)) {
            kt::String standard = (*entry)[0];
            // A trailing short form stays open to the longer spellings.
            if (n == last && standard.size() > 1 && entry->size() > 1 && standard.size() < (*entry)[1].size()) {
                standard = standard.substr(0, 2) + "*";
            }
            word = std::move(standard);
            return;
        }
        if (const UsaSynonyms *entry = UsaFindDescriptor(subPremises, word)) word = (*entry)[0];
    }
}

// The index of the first sub-premise word, or words.size() for none.
size_t UsaSubPremiseStart(const kt::Vector<kt::String> &words, size_t firstStreet,
                          const kt::Vector<UsaSynonyms> &subPremises) {
    const auto isName = [&subPremises](std::string_view word) {
        for (const UsaSynonyms &entry : subPremises) {
            if (UsaEqualsIgnoringCase(word, entry[0])) return true;
        }
        return false;
    };
    for (size_t n = firstStreet + 1; n < words.size(); ++n) {
        if (words[n] == "#" || isName(words[n])) {
            return UsaEqualsIgnoringCase(words[n], "fl") && UsaIsOrdinal(words[n - 1]) ? n - 1 : n;
        }
    }
    if (words.size() >= firstStreet + 3) {
        const size_t last = words.size() - 1;
        if (UsaHasDigit(words[last]) && !UsaIsOrdinal(words[last]) && !UsaKeepsNumberInStreet(words[last - 1])) {
            return last;
        }
    }
    return words.size();
}

void UsaRewrite(kt::String *line, const char *preProFilters, const UsaPreproSettings &settings,
                const UsaDescriptorLists &lists, kt::String *subPremise) {
    const kt::String normal = UsaNormalise(*line);
    const bool poBox = UsaIsPoBoxLine(normal);
    kt::Vector<kt::String> words = UsaSplitWords(normal, poBox);
    if (poBox || words.empty()) {
        kt::String joined;
        for (const kt::String &word : words) {
            if (!joined.empty()) joined += ' ';
            joined += word;
        }
        *line = std::move(joined);
        return;
    }
    const UsaFilters filters = UsaReadFilters(preProFilters);
    const bool bothOn = settings.useFilters && settings.premiseSeparate;

    kt::String rebuilt;
    size_t firstStreet = 0;
    const kt::String &first = words[0];
    if (!UsaIsOrdinal(first) && !UsaContainsIgnoringCase(first, "hc") && !UsaContainsIgnoringCase(first, "rr") &&
        UsaHasDigit(first)) {
        rebuilt = first;
        firstStreet = 1;
        // A fraction after the number belongs to it ("12 1/2 Main St").
        if (words.size() > 2 && UsaIsDigit(words[1][0]) && words[1].find('/') != std::string::npos) {
            rebuilt += ' ' + words[1];
            firstStreet = 2;
        }
        if (bothOn) {
            rebuilt += '@' + filters.premise + ',';
        } else {
            rebuilt += settings.premiseSeparate ? ',' : ' ';
        }
    }
    const kt::Vector<UsaSynonyms> street = UsaReadDescriptors(lists.street);
    const kt::Vector<UsaSynonyms> subPremises = UsaReadDescriptors(lists.subPremises);
    if (firstStreet < words.size()) UsaStandardiseDescriptors(&words, firstStreet, street, subPremises);
    const size_t start = firstStreet < words.size() ? UsaSubPremiseStart(words, firstStreet, subPremises)
                                                    : words.size();

    kt::String streetPart = UsaJoinCapitalised(words, firstStreet, start);
    if (!streetPart.empty() && bothOn) streetPart += '@' + filters.street;
    kt::String subPart = UsaJoinCapitalised(words, start, words.size());
    if (!subPart.empty() && settings.useFilters) subPart += '@' + filters.subPremise;
    if (!subPart.empty()) {
        if (!subPremise->empty()) *subPremise += ',';
        *subPremise += subPart;
    }
    *line = rebuilt + streetPart;
}

// Copies the entries of the country data's list into the session's list,
// made when missing.
StatusCode UsaFillList(HLIST *target, HLIST source, const char *failure) {
    uint64_t count = 0;
    if (*target != nullptr && KTListEntries(*target, &count) == KT_OK && count != 0) return KT_OK;
    uint64_t available = 0;
    if (source == nullptr || KTListEntries(source, &available) != KT_OK || available == 0) return KT_OK;
    if (*target == nullptr) *target = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
    if (*target == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, failure, 1);
    for (uint64_t n = 0; n < available; ++n) {
        const auto *text = static_cast<const char *>(KTListLock(source, n));
        if (text == nullptr) continue;
        const StatusCode status = _ListAdd(*target, text, nullptr);
        KTListUnLock(source, n);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

bool UsaIsSessionUsa(const UFInstance *session) { return session->dwCountryKey == kUsaCountryKey; }

UsaPreproSettings UsaReadSettings(const UFInstance *session) {
    UsaPreproSettings settings;
    HINI ini = session->hSettingsIni;
    if (ini == nullptr) return settings;
    const char *section = session->sSettingsSection;
    settings.useFilters = KTIniGetBoolEx(ini, section, "USAPreProUseFilt", 0) != 0;
    settings.premiseSeparate = KTIniGetBoolEx(ini, section, "USAPreProPremSep", 0) != 0;
    return settings;
}

StatusCode UsaEnsureDescriptorLists(UFInstance *session, UsaDescriptorLists *lists) {
    StatusCode status = KT_OK;
    if (session->hCDF != nullptr) {
        HLIST *street = nullptr;
        HLIST *subPremises = nullptr;
        KTCDF_GetUsaPreProcessorLists(session->hCDF, &street, &subPremises);
        status = UsaFillList(&session->hUSAStreetDesc, street != nullptr ? *street : nullptr,
                             "Creating hUSAStreetDesc List");
        const StatusCode second = UsaFillList(&session->hUSASubPremDesc,
                                              subPremises != nullptr ? *subPremises : nullptr,
                                              "Creating hUSASubPremDesc List");
        if (status == KT_OK) status = second;
    }
    lists->street = session->hUSAStreetDesc;
    lists->subPremises = session->hUSASubPremDesc;
    return status;
}

StatusCode UsaPreprocessLine(kt::String *line, const char *preProFilters, const UsaPreproSettings &settings,
                             const UsaDescriptorLists &lists, kt::String *subPremise) {
    return kt::NoMemoryStatus([&]() -> StatusCode {
        kt::String rewritten = *line;
        kt::String collected = *subPremise;
        UsaRewrite(&rewritten, preProFilters, settings, lists, &collected);
        line->swap(rewritten);
        subPremise->swap(collected);
        return KT_OK;
    }, "Creating Address Elements List");
}

}  // namespace kt::capture
