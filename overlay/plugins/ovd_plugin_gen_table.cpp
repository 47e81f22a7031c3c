// The TableStructure of file-described Overlay sets: reading its serialised
// form into owned texts and arrays, freeing it, and choosing a language
// entry. The layout is written in kt_overlay_plugins.h.
#include <cstring>

#include "kernel/strings/kt_bytes.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_memory.h"
#include "kt_overlay_plugins.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"

namespace {

// The fewest bytes that one serialised element of each level takes; a count
// is believed only when the bytes left can hold that many, so that a short
// or damaged block never sizes a large allocation.
constexpr uint64_t kMinTextBytes = 1;                   // NUL
// These sums mirror the reads in Column, Table and Lang and must change with them; a minimum above
// the true one would reject valid blocks.
constexpr uint64_t kMinColumnBytes = 6 + 1 + 2;         // three u16, name, text count
constexpr uint64_t kMinTableBytes = 1 + 2;              // name, column count
constexpr uint64_t kMinLangBytes = 1 + 1 + 2;           // language, set name, table count

// Reads depth first, languages, tables, columns and then texts, writing straight into the caller's
// structure. A failure stops every level and leaves the partial result in place, so the caller
// must free it, as CreateTableStructure does.
class StructureParser {
public:
    StructureParser(const uint8_t *data, uint64_t size) : in_(data, size) {}

    StatusCode Parse(TableStructure *out) {
        uint32_t count = 0;
        StatusCode status = Count(kMinLangBytes, &count);
        if (status != KT_OK) return status;
        status = Array(&out->ptLangs, count);
        if (status != KT_OK) return status;
        // Set only once the array exists, because DestroyTableStructure follows the count without
        // testing the pointer. Entries not yet read are still zeroed. Lang, Table and Column keep
        // the same order.
        out->dwLangCount = count;
        for (uint32_t i = 0; i < count; ++i) {
            status = Lang(&out->ptLangs[i]);
            if (status != KT_OK) return status;
        }
        return KT_OK;
    }

private:
    // A u16 count whose elements of at least minBytes each fit in the rest.
    StatusCode Count(uint64_t minBytes, uint32_t *count) {
        const uint16_t value = in_.GetU16();
        // Ten tables need at least 30 bytes, so a count of 10 with 20 bytes left is refused before
        // anything is allocated. The product is taken in 64 bits and cannot wrap.
        if (!in_.Ok() || value * minBytes > in_.Remaining()) {
            return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "table count larger than its bytes");
        }
        *count = value;
        return KT_OK;
    }
    template <typename T>
    StatusCode Array(T **out, uint32_t count) {
        // The pointer keeps the null it was zeroed to, and the count of 0 keeps readers away from
        // it.
        if (count == 0) return KT_OK;
        *out = static_cast<T *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(T) * count));
        return *out == nullptr ? KT_ERR_NO_MEMORY : KT_OK;
    }
    StatusCode Text(char **out) {
        const std::string_view text = in_.GetCString();
        if (!in_.Ok()) return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "table cut short");
        // Copied, so the structure does not depend on the data block once parsing is done.
        char *copy = static_cast<char *>(_AllocFixed(0, text.size() + 1));
        if (copy == nullptr) return KT_ERR_NO_MEMORY;
        std::memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\0';
        *out = copy;
        return KT_OK;
    }
    StatusCode Lang(LangEntry *lang) {
        StatusCode status = Text(&lang->psLanguage);
        if (status == KT_OK) status = Text(&lang->psSetName);
        uint32_t count = 0;
        if (status == KT_OK) status = Count(kMinTableBytes, &count);
        if (status == KT_OK) status = Array(&lang->ptTables, count);
        if (status != KT_OK) return status;
        lang->dwTableCount = count;
        // Stops at the first failing table; its status is the result.
        for (uint32_t i = 0; i < count && status == KT_OK; ++i) status = Table(&lang->ptTables[i]);
        return status;
    }
    StatusCode Table(LangTable *table) {
        StatusCode status = Text(&table->psName);
        uint32_t count = 0;
        if (status == KT_OK) status = Count(kMinColumnBytes, &count);
        if (status == KT_OK) status = Array(&table->ptColumns, count);
        if (status != KT_OK) return status;
        table->dwColumnCount = count;
        for (uint32_t i = 0; i < count && status == KT_OK; ++i) status = Column(&table->ptColumns[i]);
        return status;
    }
    StatusCode Column(LangColumn *column) {
        // The three numbers are read in their serialised order, and the reader is asked once
        // afterwards whether all of them were there.
        column->dwFirst = in_.GetU16();
        column->dwSecond = in_.GetU16();
        column->dwFieldLength = in_.GetU16();
        if (!in_.Ok()) return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "table cut short");
        StatusCode status = Text(&column->psName);
        uint32_t count = 0;
        if (status == KT_OK) status = Count(kMinTextBytes, &count);
        if (status == KT_OK) status = Array(&column->ppsTexts, count);
        if (status != KT_OK) return status;
        column->dwTextCount = count;
        // Each text gets its own allocation, which DestroyTableStructure frees one by one.
        for (uint32_t i = 0; i < count && status == KT_OK; ++i) status = Text(&column->ppsTexts[i]);
        return status;
    }

    // The one read position shared by all levels, so the reads must keep to the serialised order.
    kt::ByteReader in_;
};

}  // namespace

// Overwrites the structure without freeing what it held, so one that is still filled must go
// through DestroyTableStructure first. After a failure it is empty again.
extern "C" KT_API StatusCode CreateTableStructure(const uint8_t *pbyData, uint64_t nSize,
                                                  TableStructure *ptStructure) {
    if (ptStructure == nullptr) return KT_ERR_WD2_NO_PLUGIN_DATA;
    *ptStructure = TableStructure{};
    const StatusCode status = StructureParser(pbyData, nSize).Parse(ptStructure);
    if (status != KT_OK) DestroyTableStructure(ptStructure);
    return status;
}

// Frees the contents from the texts upwards, since each array holds the only pointers to what lies
// below it. The structure itself stays the caller's and is returned emptied.
extern "C" KT_API TableStructure *DestroyTableStructure(TableStructure *ptStructure) {
    if (ptStructure == nullptr) return nullptr;
    // Arrays are zeroed when allocated, so a structure cut short by a
    // failure frees exactly what it holds.
    for (uint32_t l = 0; l < ptStructure->dwLangCount; ++l) {
        LangEntry &lang = ptStructure->ptLangs[l];
        for (uint32_t t = 0; t < lang.dwTableCount; ++t) {
            LangTable &table = lang.ptTables[t];
            for (uint32_t c = 0; c < table.dwColumnCount; ++c) {
                LangColumn &column = table.ptColumns[c];
                for (uint32_t i = 0; i < column.dwTextCount; ++i) KTFreeFixed(column.ppsTexts[i]);
                KTFreeFixed(column.ppsTexts);
                KTFreeFixed(column.psName);
            }
            KTFreeFixed(table.ptColumns);
            KTFreeFixed(table.psName);
        }
        KTFreeFixed(lang.ptTables);
        KTFreeFixed(lang.psLanguage);
        KTFreeFixed(lang.psSetName);
    }
    KTFreeFixed(ptStructure->ptLangs);
    *ptStructure = TableStructure{};
    return ptStructure;
}

// Matches the name exactly, case included, and the first of equal names wins. A null or unknown
// language falls back to the first entry, so null comes back only without a structure or without
// entries. The result points into the structure and ends with it.
extern "C" KT_API LangEntry *FindLangEntry(const char *psLanguage, TableStructure *ptStructure) {
    if (ptStructure == nullptr || ptStructure->dwLangCount == 0) return nullptr;
    if (psLanguage != nullptr) {
        for (uint32_t i = 0; i < ptStructure->dwLangCount; ++i) {
            const char *name = ptStructure->ptLangs[i].psLanguage;
            if (name != nullptr && std::strcmp(name, psLanguage) == 0) return &ptStructure->ptLangs[i];
        }
    }
    return &ptStructure->ptLangs[0];
}
