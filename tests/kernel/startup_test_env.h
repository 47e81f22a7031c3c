// Surroundings for tests of the kernel's start-up and shut-down with real
// configuration files: a fresh temporary directory as the working
// directory, KTINI unset, PATH naming only an empty directory and TEMP a
// directory of its own, so that no configuration or language file outside
// the test is found. The kernel is stopped and the application flag cleared
// at the end, and the process-wide choices that outlive a shut-down (the
// configuration base name, the language number) are reset at both ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kernel/kt_lifecycle_internal.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/temp_dir.h"

namespace kt::test {

class StartupEnv {
public:
    StartupEnv()
        : cwd_(dir_.path()),
          ktini_("KTINI", nullptr),
          path_("PATH", dir_.MakeDir("path").c_str()),
          temp_("TEMP", dir_.MakeDir("temp").c_str()) {
        ResetProcessChoices();
    }
    ~StartupEnv() {
        StopKernel();
        ResetProcessChoices();
    }
    StartupEnv(const StartupEnv &) = delete;
    StartupEnv &operator=(const StartupEnv &) = delete;

    const TempDir &dir() const { return dir_; }
    std::string Join(const std::string &relative) const { return dir_.Join(relative); }
    std::string MakeDir(const std::string &relative) const { return dir_.MakeDir(relative); }
    std::string WriteFile(const std::string &relative, const std::string &bytes = {}) const {
        return dir_.WriteFile(relative, bytes);
    }

    // Copies the project's language file into a directory of the test
    // (relative to the temporary directory; "" for the directory itself)
    // under the name given, "<application>.<language>".
    std::string CopyLanguageFile(const std::string &relative = "", const std::string &name = "kttest.044") const {
        std::string target = relative.empty() ? dir_.Join(name) : dir_.Join(relative + "/" + name);
        std::filesystem::copy_file(KT_TEST_RESOURCE_FILE, target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }

    static bool Exists(const std::string &path) { return std::filesystem::exists(path); }

    // Stops whatever is running, as a host at its end would, and forgets an
    // application that a last KTEndLibrary left active.
    static void StopKernel() {
        while (gwLibCount > 0) KTEndLibrary(0);
        kt::g_applicationActive = false;
    }

private:
    static void ResetProcessChoices() {
        gsAppIniFile[0] = '\0';  // the next start-up names it after its application
        gwLanguageCode = 0;      // read from the configuration again
    }

    TempDir dir_;
    ScopedCwd cwd_;
    ScopedEnv ktini_;
    ScopedEnv path_;
    ScopedEnv temp_;
};

// A command line for KTBeginApplication: the elements given, kept alive
// with the argv array that points into them.
class Argv {
public:
    explicit Argv(std::vector<std::string> elements) : elements_(std::move(elements)) {
        for (std::string &e : elements_) pointers_.push_back(e.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(elements_.size()); }
    char **argv() { return pointers_.data(); }

private:
    std::vector<std::string> elements_;
    std::vector<char *> pointers_;
};

}  // namespace kt::test
