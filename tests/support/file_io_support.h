// Helpers for tests of the file layer: the bytes of a file, whether a path
// exists, and the number of descriptors the process has open (to show that
// a failing call leaves no file open).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace kt::test {

// The whole content of a file; empty when it cannot be read.
inline std::string FileBytes(const std::string &path) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(got));
    close(fd);
    return bytes;
}

inline bool PathExists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Descriptors open in the process (the listing's own one excluded).
inline int OpenDescriptorCount() {
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (struct dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count - 1;
}

}  // namespace kt::test
