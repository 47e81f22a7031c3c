// Kernel-private parts of the argument tracing: the reader of the API trace
// file's text, the trace state and the writer of trace lines.
#ifndef KT_API_INTERNAL_H
#define KT_API_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kt_api.h"
#include "kt_file_name.h"

namespace kt::api {

// Characters of a trace file line that count; the rest of a longer line is
// dropped.
constexpr size_t kTraceLineMax = 99;

// How the file named by ApiFile is continued.
enum class TraceFileMode : uint8_t {
    kFresh,     // no prefix: deleted when the trace file is read, started afresh
    kContinue,  // '+': an existing file is continued
    kAppend,    // '>': continued and opened in append mode
};

// What the API trace file asks for.
struct TraceSettings {
    bool enabled = false;  // one of the three keys was seen
    bool console = false;  // ApiConsole true
    bool log = false;      // ApiLog true
    TraceFileMode fileMode = TraceFileMode::kFresh;
    char fileName[kTraceLineMax + 1] = {};  // ApiFile without its prefix; empty: none
};

// Applies one line of the trace file (without its line end) to settings:
// at most kTraceLineMax characters count, trailing blanks and characters
// that are not printable are ignored, the key is the text before the first
// '=' (ApiFile, ApiConsole or ApiLog, any case, no blanks around it). Other
// lines change nothing; a later key overrides an earlier one.
void ParseTraceLine(std::string_view line, TraceSettings &settings);

// Splits the bytes of a trace file into lines (a line ends at LF, CR LF or
// CR; the last line needs no end) and parses each. The bytes may come in
// pieces of any size: the result equals that of feeding them at once.
class TraceTextReader {
public:
    explicit TraceTextReader(TraceSettings &settings) : settings_(settings) {}
    void Feed(std::string_view bytes);
    // Parses a last line that had no line end.
    void Finish();

private:
    void EndLine();

    TraceSettings &settings_;
    char line_[kTraceLineMax] = {};
    size_t length_ = 0;
    bool afterCr_ = false;
};

// The whole text of a trace file at once.
TraceSettings ParseTraceText(std::string_view text);

// ---- Trace state (under ghThreadLock) -------------------------------------

// Where trace lines go, as the trace file set it.
struct TraceTarget {
    char fullName[KT_PATH_SIZE] = {};  // the trace file; empty: none
    uint64_t openFlags = 0;            // KT_FILE_* of every open
    bool emptyAtNextOpen = false;      // the next open empties the file first
    bool console = false;              // ApiConsole: standard output
    bool log = false;                  // ApiLog: the log
};

TraceTarget &Target();

// Reads the API trace file once per process: looks for "ktapi.ini",
// applies it to the trace state and leaves gbLogApi set only when it
// enables tracing. Later calls do nothing.
void ReadTraceFileOnce();

// Sends one finished trace line to the trace file, standard output and the
// log as the trace state says. A trace file that cannot be opened is
// forgotten for the rest of the process.
void EmitTraceLine(const char *text);

// Writes a trace line: nothing while gbInitInstance is 0; otherwise, under
// ghThreadLock and with error reporting suspended, reads the trace file at
// the first call and emits the text. Before start-up the library locks are
// made available for the call.
void ApiTraceWrite(const char *text);

// True while trace lines are wanted (gbLogApi).
bool TraceOn();

}  // namespace kt::api

#endif
