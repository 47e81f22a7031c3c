// The GBR sample set of the targets that serve data: the set and its
// installation (tests/support/datasets/engine_gbr_set.h, gbr_installation.h) written
// at start-up into a new temporary directory, the language file linked in
// beside them, and the directory removed again at exit.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "fuzz/fuzz_library.h"
#include "support/datasets/engine_gbr_set.h"
#include "support/datasets/gbr_installation.h"
#include "support/datasets/sieve_dataset.h"

namespace kt::fuzz {

// Makes the directory from pattern (mkdtemp: it ends in "XXXXXX" and is
// rewritten to the name made) and writes the set there; *made is set once
// the directory exists, so that it is removed even when writing fails.
// False when the directory, the link or the set cannot be made.
inline bool WriteSampleSet(char *pattern, bool *made) {
    if (mkdtemp(pattern) == nullptr) return false;
    *made = true;
    const std::string directory = pattern;
    const std::string language = ProgramDirectory() + "/ktfuzz.044";
    if (symlink(language.c_str(), (directory + "/ktfuzz.044").c_str()) != 0) return false;
    try {
        kt::test::GbrInstallation install;
        install.dir = directory;
        kt::test::SieveDataSet set(directory, install.base);
        kt::test::WriteEngineGbrSet(set, &install.index);
        kt::test::WriteGbrInstallation(install);
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// Removes the directory and all below it when *made; clears *made.
inline void RemoveSampleSet(const char *directory, bool *made) {
    if (*made) {
        auto removeEntry = [](const char *path, const struct stat *, int, struct FTW *) {
            std::remove(path);
            return 0;
        };
        nftw(directory, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    *made = false;
}

}  // namespace kt::fuzz
