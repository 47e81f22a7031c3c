// The project's compiled language file for start-ups under application
// names other than "kttest": a copy named "<application>.044" in a
// directory of the test. Header-only: it needs KT_TEST_RESOURCE_FILE, a
// compile definition of the test programs that read the language file.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace kt::test {

// Copies the language file into dir as "<application>.044" (application as
// the library names it: lower case, without an extension). True when done.
inline bool CopyLanguageFile(const std::string &dir, const std::string &application) {
    std::error_code error;
    std::filesystem::copy_file(KT_TEST_RESOURCE_FILE, dir + "/" + application + ".044",
                               std::filesystem::copy_options::overwrite_existing, error);
    return !error;
}

// A temporary program directory holding the language file under an
// application's name, made the working directory for its scope (while no
// program directory is set, start-up looks for the language file there).
// Each one is a directory of its own, so tests running side by side do not
// share the copy.
class LanguageDir {
public:
    explicit LanguageDir(const std::string &application)
        : copied_(dir_.ok() && CopyLanguageFile(dir_.path(), application)), cwd_(dir_.path()) {}
    LanguageDir(const LanguageDir &) = delete;
    LanguageDir &operator=(const LanguageDir &) = delete;

    bool ok() const { return copied_; }
    const std::string &path() const { return dir_.path(); }
    // Writes a further file into the directory; gives its full path.
    std::string WriteFile(const std::string &relative, const std::string &bytes = {}) const {
        return dir_.WriteFile(relative, bytes);
    }

private:
    TempDir dir_;
    bool copied_;
    ScopedCwd cwd_;
};

}  // namespace kt::test
