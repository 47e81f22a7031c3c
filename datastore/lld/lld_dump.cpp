// The HTML dump of an LLD record: one table row per level and per tag, and
// the first item of every range object, written through the kernel's dump
// printer when the application trace level asks for it.
#include <algorithm>
#include <cstring>

#include "datastore/lld/lld_combine.h"
#include "datastore/lld/lld_combine_page.h"
#include "kt_dump.h"
#include "kt_file.h"
#include "kt_lld_combine.h"
#include "kt_store.h"

namespace kt::store {
namespace {

// Process-wide and unguarded, like the print file.
uint32_t gLLDDumps = 0;

// Bytes of a tag text shown, and of the other texts of a range item (which
// keeps an escaped piece well inside the print buffer).
constexpr size_t kTagShown = 100;
constexpr size_t kTextShown = 1000;

constexpr const char *kHeadingCells[] = {
    "<td height=\"0\" class=\"sm1a\"><b>OLT</td>\n",
    "<td height=\"0\" class=\"sm1\"><b>dwPos</b></td>\n",
    "<td height=\"0\" class=\"sm1\"><b>wAdsFlags</b></td>\n",
    "<td height=\"0\" class=\"sm1\"><b>dwMergedOvlPos</b></td>\n",
    "<td height=\"0\" class=\"sm1\"><b>dwMergedRangeOffset</b></td>\n",
    "<td height=\"0\" class=\"sm1\"><b>wMatchNum</b></td>\n",
    "<td height=\"0\" class=\"sm1\"><b>sTagData</b></td>\n",
    "<td height=\"0\" class=\"sm1a\"><b>OLT</b></td>\n",
};

// At most limit bytes of text (none shown empty) in out[limit + 1].
const char *Shown(const char *text, char *out, size_t limit) {
    const size_t length = text != nullptr ? strnlen(text, limit) : 0;
    if (length != 0) std::memcpy(out, text, length);
    out[length] = '\0';
    return out;
}

// The first bytes of a tag text with the joining bytes made visible: 5 as a
// backslash, 11 as a slash, 17 as a caret.
const char *ShownTag(const char *text, char (&out)[kTagShown + 1]) {
    Shown(text, out, kTagShown);
    for (char *c = out; *c != '\0'; ++c) {
        if (*c == '\x05') *c = '\\';
        if (*c == '\x0b') *c = '/';
        if (*c == '\x11') *c = '^';
    }
    return out;
}

void LevelRow(DumpPage &page, const LLDObject &object, const LLDLevel &level) {
    page.Frame(StartRow);
    page.Put(PrintChar, "<td height=\"0\" class=\"sm1a\">%c", ObjectLetter(object.wObjectCode));
    page.Put(PrintWord, "%x</td>\n", level.wLevelNum + 1);
    page.Put(PrintDword, "<td height=\"0\" class=\"sm1\">%ld</td>\n", level.dwPos);
    page.Put(PrintWord, "<td height=\"0\" class=\"sm1\">%08x</td>\n", level.wAdsFlags);
    const bool merged = level.dwMergedOvlPos != KT_LLD_NONE && level.dwMergedOvlPos != 0;
    const char *cell = merged ? "<td height=\"0\" class=\"sm1\"><b>%ld</b></td>\n" : "<td height=\"0\" class=\"sm1\">%ld</td>\n";
    page.Put(PrintDword, cell, level.dwMergedOvlPos);
    page.Put(PrintDword, cell, level.dwMergedRangeOffset);
    for (int i = 0; i < 2; ++i) page.Put(Print, "<td height=\"0\" class=\"sm1\"></td>\n");
    page.Put(PrintWord, "<td height=\"0\" class=\"sm1a\">%d", object.wObjectCode);
    page.Put(PrintWord, "%d</td>\n", level.wLevelNum);
    page.Frame(EndRow);
}

void TagRow(DumpPage &page, const LLDObject &object, const LLDLevel &level, const LLDTag &tag) {
    page.Frame(StartRow);
    page.Put(PrintChar, "<td height=\"0\" class=\"sm2\">%c", ObjectLetter(object.wObjectCode));
    page.Put(PrintWord, "%x", level.wLevelNum + 1);
    page.Put(PrintWord, "%x </td>\n", tag.wTagNum + 1);
    for (int i = 0; i < 4; ++i) page.Put(Print, "<td height=\"0\" class=\"sm2\"></td>\n");
    page.Put(PrintWord,
             tag.wMatchNum == KT_LLD_UNMATCHED ? "<td height=\"0\" class=\"sm2\">%d</td>\n"
                                               : "<td height=\"0\" class=\"sm2\"><b>%d</b>\n",
             tag.wMatchNum);
    char shown[kTagShown + 1];
    page.Put(PrintString, "<td height=\"0\" class=\"sm2\">%s</td>\n", ShownTag(tag.sTagData, shown));
    page.Put(PrintWord, "<td height=\"0\" class=\"sm2a\">%d", object.wObjectCode);
    page.Put(PrintWord, "%d", level.wLevelNum);
    page.Put(PrintWord, "%d</td>\n", tag.wTagNum);
    page.Frame(EndRow);
}

// The range object's own fields and those of its first item, in a table of
// their own between the level tables.
void RangeBlock(DumpPage &page, const RangeObject &range) {
    const RangeItem &item = range.tFirst;
    char text[kTextShown + 1];
    page.Frame(EndTable);
    page.Frame(StartTable);
    page.Frame(StartRow);
    page.Put(Print, "<td height=\"0\" class=\"sm3\">");
    page.Put(Print, "Range data:<br>\n");
    page.Put(PrintDword, "* dwType: %d, ", range.dwType);
    page.Put(PrintBool, "bIsChildI: %c, ", range.bIsChildI != 0);
    page.Put(PrintDword, "dwCount: %ld,", range.dwCount);
    page.Put(Print, "<br>\n");
    page.Put(PrintBool, "* bIsNumeric: %c, ", item.bIsNumeric != 0);
    if (item.bIsNumeric != 0) {
        page.Put(PrintDword, "dwNum: %ld, ", item.dwNum);
        page.Put(PrintWord, "bySize: %d, ", item.bySize);
    } else {
        page.Put(PrintChar, "c: %c, ", KT_RANGE_ITEM_LETTER(&item));
    }
    page.Put(Print, "<br>\n");
    page.Put(PrintString, "* psStartSuffix: %s, ", Shown(item.psStartSuffix, text, kTextShown));
    page.Put(PrintString, "psEndSuffix: %s, ", Shown(item.psEndSuffix, text, kTextShown));
    page.Put(PrintBool, "bIsNumeric: %c, ", item.bIsNumeric != 0);
    page.Put(PrintWord, "byIxType: %d, ", item.byIxType);
    page.Put(PrintDword, "dwStep: %ld, ", item.dwStep);
    page.Put(Print, "<br>\n");
    page.Put(PrintWord, "* wObjType: %d, ", item.wObjType);
    page.Put(PrintWord, "wLevelNum: %d, ", item.wLevelNum);
    page.Put(PrintWord, "wTagCount: %d, ", item.wTagCount);
    page.Put(PrintWord, "wTagNumber: %d, ", item.wTagNumber);
    page.Put(Print, "<br>\n");
    page.Put(PrintWord, "* wStartNumerator: %d, ", item.wStartNumerator);
    page.Put(PrintWord, "wStartDenominator: %d, ", item.wStartDenominator);
    page.Put(PrintWord, "wEndNumerator: %d, ", item.wEndNumerator);
    page.Put(PrintWord, "wEndDenominator: %d, ", item.wEndDenominator);
    page.Put(Print, "<br>\n");
    page.Put(PrintWord, "* wPsMatchMax: %d, ", item.wPsMatchMax);
    page.Put(PrintPointer, "ptTag: %p, ", static_cast<const void *>(item.ptTag));
    page.Put(PrintString, "psMatch: '%s', ", Shown(item.psMatch, text, kTextShown));
    page.Put(PrintPointer, "ptNext: %p<br>\n", static_cast<const void *>(item.ptNext));
    page.Put(Print, "</td>\n");
    page.Frame(EndRow);
    page.Frame(EndTable);
    page.Frame(StartTable);
}

void RecordTables(DumpPage &page, const LLD &lld, uint32_t dwMatchIndex) {
    page.Put(PrintWord, "dwMatchIndex: %d", dwMatchIndex);
    page.Frame(StartTable);
    if (lld.wObjCount != 0) {
        page.Frame(StartRow);
        for (const char *cell : kHeadingCells) page.Put(Print, cell);
        page.Frame(EndRow);
    }
    for (uint32_t i = 0; i < lld.wObjCount; ++i) {
        const LLDObject *object = lld.pptObj[i];
        for (uint32_t j = 0; object != nullptr && j < object->wLevelCount; ++j) {
            const LLDLevel *level = object->pptLevel[j];
            if (level == nullptr) continue;
            LevelRow(page, *object, *level);
            for (uint32_t k = 0; level->ptTag != nullptr && k < level->wTagCount; ++k) {
                TagRow(page, *object, *level, level->ptTag[k]);
            }
            if (level->ptRange != nullptr) RangeBlock(page, *level->ptRange);
        }
    }
    page.Frame(EndTable);
    page.Put(Print, "<hr>\n");
}

}  // namespace

uint32_t LLDDumpCount() { return gLLDDumps; }

char ObjectLetter(uint32_t code) {
    constexpr uint32_t kLetters = sizeof gacObjectCodes - 1;
    return code < kLetters ? gacObjectCodes[code] : '?';
}

}  // namespace kt::store

// A page begun here (hFile -1) is closed at the end and stops being the
// print file; a caller's file is made the print file and left open.
extern "C" KT_API void DumpLLData(uint32_t dwTraceLevel, uint32_t dwFlags, const LLD *lld, int hFile,
                                  const char *psCaller, uint32_t dwMatchIndex) {
    using namespace kt::store;
    if (gwAppTraceLevel < dwTraceLevel || lld == nullptr) return;
    ++gLLDDumps;
    if (hFile != -1) SetPrintFile(hFile);
    int handle = hFile;
    const uint64_t openFlags = dwMatchIndex != 0 ? KT_FILE_APPEND : KT_FILE_REPLACE;
    const StatusCode status = OpenPrintFile(hFile, openFlags, "LLD", static_cast<int32_t>(dwTraceLevel), dwFlags,
                                            psCaller, static_cast<int32_t>(gLLDDumps), &handle);
    if (status != KT_OK || handle == -1) return;
    DumpPage page;
    RecordTables(page, *lld, dwMatchIndex);
    if ((dwFlags & KT_DUMP_FOOTER) != 0) page.Frame(PrintHtmlFooter);
    if (hFile == -1) {
        KTFileClose(handle);
        SetPrintFile(-1);
    }
}
