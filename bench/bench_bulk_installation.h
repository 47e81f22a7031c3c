// The bulk GBR installation of the benchmarks that run a host on it: the set
// of support/datasets/engine_gbr_bulk_set.h written by WriteEngineGbrBulkInstallation
// once into a cache directory below $KT_BENCH_CACHE (or the working
// directory) and reused while the stamp file there matches (the program's
// generator, this header's generator, the set's options, the country data
// and batch keys); the language file of the application "ktbench" copied
// beside the configuration from the program's directory, where a host begun
// with that configuration looks for it. Also the small file and directory
// helpers these programs share. Header-only: every benchmark source is a
// program of its own.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "support/datasets/engine_gbr_bulk_set.h"
#include "support/datasets/gbr_installation.h"

namespace kt::bench {

// The application the benchmarks begin the library as.
inline constexpr const char *kBenchApp = "ktbench";

// Bumped whenever the bulk set's writer or the installation's writers
// change what they write (engine_gbr_bulk_set 4: a street step table on
// each outward code's key; gbr_installation 2: partial-word entries in the
// fuzzy dictionary index; gbr_installation 3: street descriptors matched by
// whole words only).
inline constexpr const char *kBulkInstallationGenerator = "engine_gbr_bulk_set 4 / gbr_installation 3";

inline bool BenchReadFile(const std::string &path, std::string *text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *text = bytes.str();
    return true;
}

inline bool BenchWriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// The directory of this program, ending in '/'; empty when unknown.
inline std::string BenchProgramDirectory() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    const std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

// The number an environment variable gives (decimal), or fallback when it
// is unset or empty: the benchmarks' options.
inline uint32_t BenchEnvNumber(const char *name, uint32_t fallback) {
    const char *text = std::getenv(name);
    if (text == nullptr || text[0] == '\0') return fallback;
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

// The directory the caches go below: $KT_BENCH_CACHE (made when missing),
// else the working directory; false with *error set when there is none.
inline bool BenchCacheRoot(std::string *root, std::string *error) {
    if (const char *cache = std::getenv("KT_BENCH_CACHE"); cache != nullptr && cache[0] != '\0') {
        *root = cache;
        mkdir(root->c_str(), 0777);
        return true;
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        *error = "no working directory";
        return false;
    }
    *root = cwd;
    return true;
}

// Runs the writer, which throws on failure; false with *error set when it
// throws.
inline bool BenchRunWriter(const std::function<void()> &writer, std::string *error) {
    try {
        writer();
    } catch (const std::exception &failure) {
        *error = std::string("writing the installation: ") + failure.what();
        return false;
    }
    return true;
}

// Runs the writer with the library begun for it (without configuration:
// the writers save their blocks through the library) and ends the library
// again; false with *error set when the library or the writer fails.
inline bool BenchWriteWithLibrary(const std::function<void()> &writer, std::string *error) {
    const StatusCode started = KTBeginLibrary(kBenchApp, "1.00", nullptr,
                                              KT_APPMODE_INI_OPTIONAL | KT_APPMODE_NO_CONSOLE |
                                                  KT_APPMODE_NO_LOG_FILE | KT_APPMODE_PROGDIR_ONLY,
                                              nullptr, nullptr);
    bool written = false;
    if (started == KT_OK || started == KT_ERR_RESOURCE_FILE)
        written = BenchRunWriter(writer, error);
    else
        *error = "cannot start the library for the writers (status " + std::to_string(started) + ")";
    KTEndLibrary(0);
    return written;
}

// A host begun with a configuration looks for its language file beside it:
// copies kBenchApp's language file there from this program's directory
// (where the build puts it). False with *error set when it cannot.
inline bool BenchCopyLanguageFile(const std::string &dir, std::string *error) {
    const std::string language = std::string(kBenchApp) + ".044";
    std::string bytes;
    if (!BenchReadFile(BenchProgramDirectory() + language, &bytes) || !BenchWriteFile(dir + "/" + language, bytes)) {
        *error = "cannot copy " + language + " from this program's directory into " + dir;
        return false;
    }
    return true;
}

// Where and how one program keeps its bulk installation.
struct BulkInstallationSpec {
    std::string program;    // names the program in messages, e.g. "batch_quality_bench"
    std::string generator;  // the program's own part of the stamp, e.g. "batch_quality_bench 2"
    std::string cacheName;  // the directory below the cache root, e.g. "batch_quality_cache"
    // The streets asked for in the environment (0: the set's default); any
    // other gives the directory the suffix "_<streets>", a cache of its own.
    uint32_t streetsAsked = 0;
    // Begin the library for the writers and end it after (false: the
    // caller has begun it already).
    bool beginLibrary = true;
    // Copy the language file beside the configuration (a host begun with
    // dir/ktfarol.ini needs it there).
    bool copyLanguageFile = true;
};

// The stamp of the installation of the names: what, when it changes,
// makes the cache be written again.
inline std::string BulkInstallationStamp(const BulkInstallationSpec &spec, const kt::test::EngineGbrBulkNames &names) {
    const kt::test::EngineGbrBulkOptions &o = names.options;
    std::ostringstream stamp;
    stamp << spec.generator << " / " << kBulkInstallationGenerator << " places " << o.places << " streets "
          << o.streets << " premises " << o.premisesPerStreet << " perPostcode " << o.premisesPerPostcode
          << " perOutward " << o.streetsPerOutward << " seed " << o.seed << (o.oneLetterAreas ? " oneLetterAreas" : "")
          << "\n"
          << kt::test::GbrCountryDataKeys() << kt::test::GbrBatchKeys();
    return stamp.str();
}

// Writes an installation with writer into its cache directory unless the
// stamp there matches (the stamp is removed before writing and written
// last, so an interrupted write is redone), and puts the language file
// beside its configuration when copyLanguageFile is set. *dir gets the
// directory (absolute when the cache root is; no trailing '/'); false with
// *error set on failure.
inline bool PrepareCachedInstallation(const BulkInstallationSpec &spec, const std::string &stamp,
                                      const std::function<void(const std::string &dir)> &writer, std::string *dir,
                                      std::string *error) {
    std::string root;
    if (!BenchCacheRoot(&root, error)) return false;
    *dir = root + "/" + spec.cacheName + (spec.streetsAsked != 0 ? "_" + std::to_string(spec.streetsAsked) : "");
    const std::string stampPath = *dir + "/stamp";
    std::string old;
    if (!BenchReadFile(stampPath, &old) || old != stamp) {
        mkdir(dir->c_str(), 0777);
        std::remove(stampPath.c_str());
        std::fprintf(stderr, "%s: writing %s ...\n", spec.program.c_str(), dir->c_str());
        const auto start = std::chrono::steady_clock::now();
        const auto write = [&] { writer(*dir); };
        if (!(spec.beginLibrary ? BenchWriteWithLibrary(write, error) : BenchRunWriter(write, error))) return false;
        if (!BenchWriteFile(stampPath, stamp)) {
            *error = "cannot write " + stampPath;
            return false;
        }
        std::fprintf(stderr, "%s: wrote %s in %.1f s\n", spec.program.c_str(), dir->c_str(),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return !spec.copyLanguageFile || BenchCopyLanguageFile(*dir, error);
}

// The bulk installation of the names in its cache directory
// (PrepareCachedInstallation).
inline bool PrepareBulkInstallation(const BulkInstallationSpec &spec, const kt::test::EngineGbrBulkNames &names,
                                    std::string *dir, std::string *error) {
    return PrepareCachedInstallation(
        spec, BulkInstallationStamp(spec, names),
        [&](const std::string &into) { kt::test::WriteEngineGbrBulkInstallation(into, names); }, dir, error);
}

}  // namespace kt::bench
