// The page frame of an HTML dump: head with title and style sheet, footer,
// table and row tags, and the date, time and tick line.
#include "kernel/log/kt_dump_internal.h"
#include "kt_date.h"
#include "kt_dump.h"
#include "kt_file.h"
#include "kt_thread.h"

namespace {

using kt::dump::PrintArg;

// The head after the title: the no-cache meta line and the style sheet of
// the cell classes that the dump writers use.
constexpr const char *kHeadRest =
    "<meta http-equiv=\"Pragma\" content=\"no-cache\">\n</head>\n\n"
    "<style type=\"text/css\">\n"
    "body {font-family:verdana, sans-serif; font-size:7pt}\n"
    "table {font-family:verdana, sans-serif; font-size:7pt; border: 1px solid silver; border-collapse: collapse}\n"
    "td.sm1 {font-size:7pt; height=\"0\"; width=\"150\"; background-color:#FFFFE0}\n"
    "td.sm1a {font-size:7pt; height=\"0\"; width=\"40\"; background-color:#FFFFE0}\n"
    "td.sm2 {font-size:7pt; height=\"0\"; width=\"150\"; background-color:white}\n"
    "td.sm2a {font-size:7pt; height=\"0\"; width=\"40\"; background-color:white}\n"
    "td.sm4 {font-size:7pt; height=\"0\"; width=\"300\"; background-color:white}\n"
    "td.sm5 {font-size:7pt; height=\"0\"; width=\"300\"; background-color:#FFFFE0}\n"
    "td.sm3 {font-size:7pt; height-\"0\"; width=\"600\"; background-color:lavender}\n"
    "</style>\n\n"
    "<body>\n";

// Writes a fixed piece of markup.
StatusCode PrintMarkup(const char *psText) { return KTFilePrint(kt::dump::CurrentPrintFile(), psText); }

}  // namespace

// The name and tag go through PrintFormatted, so their markup characters are escaped, and a null
// one counts as empty. The underscore is written only before a non-empty tag: name "Lock" with tag
// "init" gives the title "Lock Dump _init".
extern "C" KT_API StatusCode PrintHtmlHeader(const char *psName, const char *psTag) {
    const bool hasTag = psTag != nullptr && psTag[0] != '\0';
    StatusCode status = kt::dump::PrintFormatted("<html>\n\n<head>\n<title>%s Dump %s%s</title>\n",
                                                 {PrintArg::String(psName != nullptr ? psName : ""),
                                                  PrintArg::String(hasTag ? "_" : ""),
                                                  PrintArg::String(hasTag ? psTag : "")});
    // Stopping here keeps the style sheet and body tag out of a page whose title failed.
    if (status != KT_OK) return status;
    // Fixed markup goes straight to KTFilePrint, so neither the formatter nor the
    // KT_PRINT_BUFFER_SIZE limit applies to it. It ends by opening the body, which stays open
    // until PrintHtmlFooter.
    return PrintMarkup(kHeadRest);
}

// Ends the body and html elements begun by PrintHtmlHeader. The print file stays open and
// selected, so closing it is left to the caller.
extern "C" KT_API StatusCode PrintHtmlFooter(void) { return PrintMarkup("</body>\n</html>\n"); }

// No nesting is tracked here: the caller must pair this with EndTable and put the rows between
// them.
extern "C" KT_API StatusCode StartTable(void) {
    return PrintMarkup("<table border=\"1\" cellspacing=\"0\" cellpadding=\"1\">\n");
}

extern "C" KT_API StatusCode EndTable(void) { return PrintMarkup("</table>\n"); }

extern "C" KT_API StatusCode StartRow(void) { return PrintMarkup("<tr height=\"0\">\n"); }

extern "C" KT_API StatusCode EndRow(void) { return PrintMarkup("</tr>\n"); }

// Writes, for example, "2024/03/07 09.05.02 00012345, " with the tick padded to at least eight
// digits. There is no line break, because PrintOpeningLine continues the same line with the dump
// count.
extern "C" KT_API StatusCode PrintDateTimeTick(void) {
    uint32_t day = 0, month = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
    KTDateToday(&day, &month, &year);
    KTTimeNow(&hours, &minutes, &seconds);
    // The arguments must follow the conversions, year first, although KTDateToday fills the day
    // first.
    return kt::dump::PrintFormatted("%04d/%02d/%02d %02d.%02d.%02d %08d, ",
                                    {PrintArg::Unsigned(year), PrintArg::Unsigned(month), PrintArg::Unsigned(day),
                                     PrintArg::Unsigned(hours), PrintArg::Unsigned(minutes),
                                     PrintArg::Unsigned(seconds), PrintArg::Unsigned(KTTickCount())});
}
