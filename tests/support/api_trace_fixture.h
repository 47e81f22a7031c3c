// Places an API trace file where the kernel looks for it: a fresh temporary
// directory becomes the working directory (the home directory) and the only
// directory on PATH, so that no other "ktapi.ini" can be found. The test
// program's language file is copied along, so that start-up finds it in the
// new working directory. The trace file is read once per process, at the
// first traced call; each test runs in its own process.
#pragma once

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace kt::test {

class ApiTraceDir {
public:
    // Without text no trace file is written.
    explicit ApiTraceDir(const std::optional<std::string> &traceFile) : path_("PATH", dir_.path().c_str()) {
        if (traceFile) dir_.WriteFile("ktapi.ini", *traceFile);
        std::ifstream language(kLanguageFile, std::ios::binary);
        if (language) {
            dir_.WriteFile(kLanguageFile, std::string(std::istreambuf_iterator<char>(language),
                                                      std::istreambuf_iterator<char>()));
        }
        cwd_.emplace(dir_.path());
    }

    const TempDir &dir() const { return dir_; }

    // The whole content of a file in the directory; nullopt when missing.
    std::optional<std::string> Read(const std::string &name) const {
        std::ifstream in(dir_.Join(name), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    static constexpr const char *kLanguageFile = "kttest.044";

    TempDir dir_;
    ScopedEnv path_;
    std::optional<ScopedCwd> cwd_;
};

}  // namespace kt::test
