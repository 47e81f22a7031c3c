// Helpers for tests that touch the file system: a fresh temporary directory
// removed with everything in it at the end of its scope, and guards that
// restore the working directory and an environment variable.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

namespace kt::test {

class TempDir {
public:
    TempDir() {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/kttest.XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            // The canonical form, so that paths the library resolves compare
            // equal with the ones a test builds.
            char real[PATH_MAX];
            path_ = realpath(pattern.c_str(), real) != nullptr ? std::string(real) : pattern;
        }
    }
    ~TempDir() {
        if (!path_.empty()) nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    std::string Join(std::string_view relative) const { return path_ + "/" + std::string(relative); }

    // Creates a directory (its parents must exist); gives its full path.
    std::string MakeDir(std::string_view relative) const {
        std::string full = Join(relative);
        mkdir(full.c_str(), 0777);
        return full;
    }
    // Writes a file with the given bytes; gives its full path.
    std::string WriteFile(std::string_view relative, std::string_view bytes = {}) const {
        std::string full = Join(relative);
        int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) < 0) {
                // The test's own check of the file fails instead.
            }
            close(fd);
        }
        return full;
    }

private:
    static int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
        remove(path);
        return 0;
    }

    std::string path_;
};

// Restores the working directory at the end of its scope.
class ScopedCwd {
public:
    ScopedCwd() {
        char buffer[PATH_MAX];
        if (getcwd(buffer, sizeof buffer) != nullptr) saved_ = buffer;
    }
    explicit ScopedCwd(const std::string &enter) : ScopedCwd() {
        if (chdir(enter.c_str()) != 0) saved_.clear();
    }
    ~ScopedCwd() {
        if (!saved_.empty() && chdir(saved_.c_str()) != 0) {
            // Nothing sensible to do in a destructor.
        }
    }
    ScopedCwd(const ScopedCwd &) = delete;
    ScopedCwd &operator=(const ScopedCwd &) = delete;

private:
    std::string saved_;
};

// Sets (or, with nullptr, unsets) an environment variable and restores its
// earlier value at the end of its scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) saved_ = std::string(old);
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (saved_) {
            setenv(name_.c_str(), saved_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace kt::test
