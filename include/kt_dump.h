/* The HTML dump printer of the component KTGENLD and its general resources.
 *
 * Dump printer: the dump writers of the data store and the capture
 * framework write HTML pages of their internal state for diagnosis. A dump
 * page is opened with OpenPrintFile, which names it "Dump<name><number>
 * [_<tag>].html" in the home directory, makes it the print file and writes
 * the page head; the Print functions then format one piece each and write it
 * to the print file; PrintHtmlFooter ends the page and the writer closes the
 * file with KTFileClose. A dump is written only when gwAppTraceLevel is at
 * least the dump's level.
 *
 * Formatting: the format is the writer's own markup and is written as it
 * stands, with the usual conversions (%d %i %u %o %x %X %c %s %p, flags,
 * width, precision, length modifiers, "%%"). The text that a %s or %c
 * conversion inserts is data and is HTML-escaped: '<' "&lt;", '>' "&gt;",
 * '&' "&amp;", '"' "&quot;", '\'' "&#39;" (a 0 byte is dropped), so a
 * dumped value never adds markup to the page; precision cuts the value
 * before escaping. Integer conversions take the argument at the width their
 * length modifier names (none: 32 bits, "hh" 8, "h" 16, "l" "ll" "j" "z"
 * "t" 64). A conversion that is malformed, that has no argument left or
 * whose kind does not match its argument (a number for %s, ...) is written
 * as its own text, and so is every conversion not listed (%n, %f, %m, '*'
 * widths ...).
 *
 * A formatted piece is at most KT_PRINT_BUFFER_SIZE - 1 characters; a longer
 * one is refused whole with KT_ERR_PRINT_TOO_LONG (signalled) and nothing is
 * written. A Print function otherwise gives the status of KTFilePrint.
 *
 * The print file and gwAppTraceLevel are process-wide: one dump is written
 * at a time; two threads that dump at once interleave their pieces. */
#ifndef KT_DUMP_H
#define KT_DUMP_H

#include "kt_base.h"
#include "kt_ini.h"

KT_BEGIN_DECLS

/* Room of one formatted piece, its terminator included. */
#define KT_PRINT_BUFFER_SIZE 10000u

/* OpenPrintFile flag: write the page head (PrintHtmlHeader). */
#define KT_DUMP_HEADER 0x1u
/* OpenPrintFile adds this bit to the caller's open flags. */
#define KT_DUMP_OPEN_FLAG 0x20u

/* ---- General resources -------------------------------------------------- */

/* The application trace level; 0 at load, set by KTGEN_ReadAllFromIni. */
KT_API extern uint32_t gwAppTraceLevel;

/* Links the error-text provider of the housekeeping codes (-8503 to -8500,
 * resource module "HouseErrors") and of the overlay client's codes (-2911 to
 * -2900, module "errDCP") onto gptErrMsgChain and registers the component
 * KTGENLD; repeated calls are harmless. Returns 0. */
KT_API StatusCode KTGeneral_RegisterResources(void);
/* Reads AppTraceLevel (a number, default 0) of the application section
 * (gsIniSection) of the environment into gwAppTraceLevel and gives it. */
KT_API uint32_t KTGEN_ReadAllFromIni(HINI hIni);
/* Does nothing. */
KT_API void KTGENLD_ResourceDummy(void);

/* ---- Print file ---------------------------------------------------------- */

/* Makes hFile the print file and gives it back. -1 (no file) at load. */
KT_API int SetPrintFile(int hFile);

/* Opens a dump page. With hFile -1 a new file "Dump%s%d%s%s.html" (psName,
 * iNumber, "_" and psTag when a tag is given, else two empty texts) is
 * opened in the home directory with dwOpenFlags plus KT_DUMP_OPEN_FLAG, its
 * handle stored in *phFile and made the print file; a failing open is
 * returned with *phFile -1 and nothing written. With dwFlags
 * KT_DUMP_HEADER the page head follows (with any hFile, into the print
 * file). For a file opened here the line "<date> <time> <ticks>, Dump
 * count: <n>, Called from: <tag><br>" follows. With hFile other than -1 the
 * print file is left as it is (the caller chooses it with SetPrintFile) and
 * *phFile is not touched. A NULL or empty psTag is no tag; a NULL psName is
 * empty.
 * Gives 0, the status of the open, the status of a failed write (a file
 * opened here is then closed again, *phFile -1, no print file), or:
 * KT_ERR_DUMP_ARGUMENT for a name or tag holding a '/' (the file would lie
 * outside the home directory) or a NULL phFile with hFile -1;
 * KT_ERR_NAME_TOO_LONG when the file name exceeds 255 characters. */
KT_API StatusCode OpenPrintFile(int hFile, uint64_t dwOpenFlags, const char *psName, int32_t iNumber,
                                uint32_t dwFlags, const char *psTag, int32_t iCount, int *phFile);

/* ---- Formatted pieces ----------------------------------------------------
 * Each formats one piece (see above) and writes it to the print file. */

KT_API StatusCode Print(const char *psFormat);
/* Formats the character 'T' for a value other than 0, 'F' for 0. */
KT_API StatusCode PrintBool(const char *psFormat, int bValue);
/* The character promoted to int with its sign. */
KT_API StatusCode PrintChar(const char *psFormat, char cValue);
KT_API StatusCode PrintDword(const char *psFormat, uint64_t qwValue);
KT_API StatusCode PrintInt(const char *psFormat, int32_t iValue);
KT_API StatusCode PrintPointer(const char *psFormat, const void *pvValue);
KT_API StatusCode PrintString(const char *psFormat, const char *psValue);
KT_API StatusCode PrintSword(const char *psFormat, int32_t iValue);
KT_API StatusCode PrintWord(const char *psFormat, uint32_t dwValue);
KT_API StatusCode PrintWordDword(const char *psFormat, uint32_t dwValue, uint64_t qwValue);

/* ---- Page frame ---------------------------------------------------------- */

/* The page head: "<html>", the head with the title "<name> Dump _<tag>"
 * (name and tag escaped; no "_" without a tag), the no-cache meta line, the
 * style sheet of the cell classes sm1, sm1a, sm2, sm2a, sm4, sm5 and sm3,
 * and "<body>". The first failing write's status, else 0. */
KT_API StatusCode PrintHtmlHeader(const char *psName, const char *psTag);
/* "</body>\n</html>\n". */
KT_API StatusCode PrintHtmlFooter(void);
/* "<table border=\"1\" cellspacing=\"0\" cellpadding=\"1\">\n". */
KT_API StatusCode StartTable(void);
/* "</table>\n". */
KT_API StatusCode EndTable(void);
/* "<tr height=\"0\">\n". */
KT_API StatusCode StartRow(void);
/* "</tr>\n". */
KT_API StatusCode EndRow(void);
/* "yyyy/mm/dd hh.mm.ss tttttttt, ": today, the time of day and the tick
 * count. */
KT_API StatusCode PrintDateTimeTick(void);

KT_END_DECLS

#endif
