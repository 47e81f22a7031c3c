// Reads arbitrary command lines and at-sign files as a host's command line
// reader does: the application's option list, the elements of argv and the
// lines of an at-sign file, with value buffers of every size. Every result
// must be a known answer or a status, the name and the value must stay
// terminated inside their buffers, and the reading must end.
//
// The first byte sets the value buffer's size (1 to 256). Then the text in
// lines: the first line is the application's option list, the next lines up
// to an empty line are the argv elements, the rest is the at-sign file. An
// element that begins with '@' names that file (whatever follows the '@'):
// the input chooses where the file is read, never which file.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_temp_dir.h"
#include "kt_general.h"

namespace fuzz_cmdline {

using kt::fuzz::Check;
using kt::fuzz::CheckTerminated;
using kt::fuzz::Fail;

constexpr size_t kNameSize = 20;
// More arguments than any input of the fuzzer's lengths holds.
constexpr int kMaxArguments = 8192;

char gAtFile[kt::fuzz::kTempPatternSize];
int gAtFd = -1;

void RemoveAtFile() {
    if (gAtFd >= 0) {
        close(gAtFd);
        unlink(gAtFile);
    }
}

bool WriteAtFile(const char *data, size_t size) {
    if (ftruncate(gAtFd, 0) != 0) return false;
    return size == 0 || pwrite(gAtFd, data, size, 0) == static_cast<ssize_t>(size);
}

// Reads every argument with a value buffer of size bytes (0: KTCmdLineArg
// and its 384 bytes).
void ReadAll(std::vector<char *> &argv, const char *options, size_t size) {
    const size_t room = size == 0 ? 384 : size;
    std::vector<char> value(room);
    KTCmdLineStart(static_cast<int>(argv.size()), argv.data(), options);
    for (int i = 0; i < kMaxArguments; ++i) {
        char name[kNameSize];
        std::memset(name, 'x', sizeof name);
        std::memset(value.data(), 'x', room);
        const int result = size == 0 ? KTCmdLineArg(name, value.data()) : KTCmdLineArgEx(name, value.data(), room);
        Check(result <= 4);
        if (result == 0) {
            KTCmdLineEnd();
            return;
        }
        CheckTerminated(name);
        Check(std::memchr(value.data(), '\0', room) != nullptr);
    }
    Fail();  // the reading did not end
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kt::fuzz::BeginLibrary();
    kt::fuzz::TempPattern(gAtFile, "cmdline.");
    gAtFd = mkstemp(gAtFile);
    if (gAtFd < 0) Fail();
    atexit(RemoveAtFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t valueSize = 1 + data[0];
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);

    size_t at = text.find('\n');
    const std::string options = text.substr(0, at).c_str();
    std::vector<std::string> elements{"ktfuzz"};
    std::string atFileText;
    while (at != std::string::npos) {
        const size_t begin = at + 1;
        at = text.find('\n', begin);
        const std::string line = text.substr(begin, at == std::string::npos ? std::string::npos : at - begin);
        if (line.empty()) {
            if (at != std::string::npos) atFileText = text.substr(at + 1);
            break;
        }
        elements.push_back(line[0] == '@' ? std::string("@") + gAtFile : std::string(line.c_str()));
    }
    if (!WriteAtFile(atFileText.data(), atFileText.size())) return 0;

    std::vector<char *> argv;
    for (std::string &element : elements) argv.push_back(element.data());
    ReadAll(argv, options.c_str(), valueSize);
    ReadAll(argv, options.c_str(), 0);
    // Without an option list of the application.
    ReadAll(argv, nullptr, valueSize);
    return 0;
}

}  // namespace fuzz_cmdline
