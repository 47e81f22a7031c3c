// The terms writer of the single-line search client: splits the search
// text at the country's term separators, applies the country's word
// substitutions and the shaping rules, folds accented letters, encodes each
// term's dictionary filter and records every term sent.
//
// Message form: terms joined by ','; a term with a filter carries '@', a
// count byte and (object, level, item) triples; a NUL ends the terms.
#include <cctype>
#include <cstring>
#include <string_view>

#include "dictionary/sl_messages.h"
#include "dictionary/client/slc_client.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_cdf_words.h"
#include "kt_general.h"
#include "kt_mvs.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::slc {
namespace {

constexpr size_t kSlcWorkSize = 256;       // a term keeps at most 255 characters
constexpr uint32_t kSlcFoldStyle = 0x10;   // diacritics folding style of the terms
constexpr size_t kSlcMaxTriples = 255;     // the count byte's limit

struct SlcTermOut {
    kt::String folded;
    kt::String filterBytes;  // count byte and triples; empty without a filter
};

kt::String SlcFold(const MorvaneClientInstance &instance, std::string_view text) {
    kt::String folded(text.size() * 2 + 1, '\0');
    const kt::String source(text);
    const size_t n = KTRemoveDiacriticsEx(kSlcFoldStyle, static_cast<int>(instance.dataLanguage), folded.data(),
                                          folded.size(), source.c_str(), KT_STR_WHOLE);
    folded.resize(n);
    return folded;
}

bool SlcSearchable(const kt::String &folded) {
    for (const char c : folded) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) return true;
    }
    return false;
}

// The filter's count byte and triples; empty when it yields no triple.
kt::String SlcEncodeFilter(const MorvaneClientInstance &instance, std::string_view filter) {
    kt::String triples;
    size_t count = 0;
    if (instance.elementFilters != 0) {
        for (size_t n = 0; n + 3 <= filter.size() && count < kSlcMaxTriples; n += 3) {
            const char object[2] = {filter[n], '\0'};
            const uint32_t code = KTCDF_ParseObjectCode(object);
            const uint32_t level = KTCDF_ParseSpecifierDigit(filter[n + 1]);
            const uint32_t item = KTCDF_ParseSpecifierDigit(filter[n + 2]);
            if (code == KT_CDF_NONE || level == KT_CDF_NONE || item == KT_CDF_NONE) continue;
            triples.push_back(static_cast<char>(code));
            triples.push_back(static_cast<char>(level));
            triples.push_back(static_cast<char>(item));
            ++count;
        }
    } else {
        for (const char key : filter) {
            const uint8_t *constraint = KTCDF_ConvertConstraint(instance.country, key);
            if (constraint == nullptr) continue;
            for (uint32_t t = 0; t < constraint[0] && count < kSlcMaxTriples; ++t, ++count)
                triples.append(reinterpret_cast<const char *>(constraint + 1 + 3 * t), 3);
        }
    }
    if (count == 0) return {};
    return kt::String(1, static_cast<char>(count)) + triples;
}

// A term that is a house number being typed ("10*"): the '*' is dropped.
// A number is checked whole against the premises of what the other terms
// match; with the '*' it would be a dictionary word of its own that must
// match, and nothing in the dictionaries begins with a house number. Where
// postcodes begin with digits the term may be a postcode being typed and
// keeps its '*'.
kt::String SlcNumberWithoutStar(const MorvaneClientInstance &instance, const kt::String &piece) {
    if (instance.numericPostcodes) return piece;
    const size_t star = piece.find_last_not_of(' ');
    if (star == std::string::npos || piece[star] != '*' || piece.find('*') != star) return piece;
    const size_t begin = piece.find_first_not_of(' ');
    const kt::String number = piece.substr(begin, star - begin);
    if (number.empty() || number.find(' ') != std::string::npos || IsFormat1(number.c_str()) == 0) return piece;
    return piece.substr(0, star) + piece.substr(star + 1);
}

// One term of the text: substitutions, shaping, the records and the
// message pieces.
void SlcTakeTerm(MorvaneClientInstance &instance, std::string_view term, std::string_view filter, bool hasFilter,
                 kt::Vector<SlcTermOut> *out) {
    char work[kSlcWorkSize] = {};
    const size_t length = term.size() < kSlcWorkSize - 1 ? term.size() : kSlcWorkSize - 1;
    std::memcpy(work, term.data(), length);
    KTCDF_PreprocessWords(instance.country, work, work, sizeof work, static_cast<uint32_t>(instance.premiseElements.size()),
                          instance.premiseElements.empty() ? nullptr : instance.premiseElements.data());
    work[kSlcWorkSize - 1] = '\0';
    kt::String shaped(work);
    if (instance.usaSubPremises != nullptr) ShapeUsa(shaped, *instance.usaSubPremises);
    else if (instance.australian) ShapeAustralian(shaped);
    // Every piece between two ',' is a term of its own, so that the count
    // sent matches the terms in the message.
    size_t from = 0;
    for (;;) {
        size_t comma = shaped.find(',', from);
        const bool last = comma == std::string::npos;
        if (last) comma = shaped.size();
        const kt::String piece = SlcNumberWithoutStar(instance, shaped.substr(from, comma - from));
        instance.terms.push_back(SlcTermRecord{piece, {}, false});
        out->push_back(SlcTermOut{SlcFold(instance, piece), {}});
        if (last) break;
        from = comma + 1;
    }
    if (!hasFilter) return;
    kt::String encoded = SlcEncodeFilter(instance, filter);
    if (encoded.empty()) return;
    out->back().filterBytes = std::move(encoded);
    instance.terms.back().filter = kt::String(filter);
    instance.terms.back().hasFilter = true;
}

}  // namespace

StatusCode WriteTerms(MorvaneClientInstance &instance, kt::WireString *message, const char *text) {
    instance.termCount = 0;
    const std::string_view all(text);
    if (all.empty()) {
        message->push_back('\0');
        return KT_OK;
    }
    const kt::String &separators = instance.separators;
    kt::Vector<SlcTermOut> out;
    size_t p = 0;
    while (p < all.size()) {
        size_t q = p;
        while (q < all.size() && all[q] != '@' && separators.find(all[q]) == std::string::npos) ++q;
        const std::string_view term = all.substr(p, q - p);
        std::string_view filter;
        const bool hasFilter = q < all.size() && all[q] == '@';
        size_t next = q;
        if (hasFilter) {
            next = all.find(',', q + 1);
            if (next == std::string_view::npos) next = all.size();
            filter = all.substr(q + 1, next - q - 1);
        }
        p = next < all.size() ? next + 1 : all.size();
        if (!SlcSearchable(SlcFold(instance, term))) continue;
        SlcTakeTerm(instance, term, filter, hasFilter, &out);
    }
    instance.sentTerms = static_cast<uint32_t>(instance.terms.size());
    if (out.empty()) return _ErrorSignal(KT_ERR_MVC_NO_TERM, "", 1);
    for (size_t n = 0; n < out.size(); ++n) {
        if (n != 0) message->push_back(',');
        message->append(out[n].folded);
        if (!out[n].filterBytes.empty()) {
            message->push_back('@');
            message->append(out[n].filterBytes);
        }
    }
    message->push_back('\0');
    instance.termCount = static_cast<uint32_t>(out.size());
    return KT_OK;
}

}  // namespace kt::slc
