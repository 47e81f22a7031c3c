// The folder layering rule of the library, checked on its sources: the
// library folders stand in a fixed order (kernel first, batch last), and a
// file may include the headers of its own folder, of the folders before
// its own, and the public headers of include/; never a header of a folder
// after its own. Every #include "..." of every source and header under the
// library folders is resolved as the compiler resolves it (beside the file,
// then from the source root, then include/), and a header of a later
// folder fails the test, naming the file, its line and the include, unless
// the exceptions table below lists that file and include. Inside the
// engine one sub-rule holds as well: the country rules (verify/engine/rules/)
// stand above the rest of the engine, which reaches them only through its
// hook headers, so no file of verify/engine/ outside rules/ includes a
// header under rules/.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace folder_layering_test {

namespace fs = std::filesystem;

// The library folders, lowest first; a subfolder belongs to its folder
// (capture/session to capture, verify/engine/rules to verify/engine).
constexpr std::array<std::string_view, 13> kFolders = {
    "kernel",     "messaging",  "housekeeping",  "datastore",     "overlay", "countrydata", "tokeniser",
    "dictionary", "drilldown",  "verify/client", "verify/engine", "capture", "batch"};

// Includes that break the rule today, each with the reason it is allowed
// for now: the including file (relative to the source root) and the
// include as written. None at present.
struct Exception {
    std::string_view file;
    std::string_view include;
};
constexpr std::array<Exception, 0> kExceptions = {};

// The position of the folder that holds a path relative to the source root
// ("verify/engine/rules/rules_aus.cpp" -> 10), or -1 for a path outside
// the library folders (include/, tests/, tools/ ...).
int FolderOf(std::string_view path) {
    int best = -1;
    size_t bestLength = 0;
    for (size_t i = 0; i < kFolders.size(); ++i) {
        const std::string_view folder = kFolders[i];
        const bool inside = path.size() > folder.size() && path.substr(0, folder.size()) == folder &&
                            path[folder.size()] == '/';
        if (inside && folder.size() > bestLength) {
            best = static_cast<int>(i);
            bestLength = folder.size();
        }
    }
    return best;
}

// Whether a file of folder `from` may include a header of folder `to`.
bool MayInclude(int from, int to) { return to < 0 || to <= from; }

constexpr std::string_view kEngineFolder = "verify/engine/";
constexpr std::string_view kEngineRulesFolder = "verify/engine/rules/";

// Whether the file `from` is of the engine outside its country rules and
// the header `to` (both relative to the source root) is of the rules.
bool EngineCoreIncludesRules(std::string_view from, std::string_view to) {
    return from.starts_with(kEngineFolder) && !from.starts_with(kEngineRulesFolder) &&
           to.starts_with(kEngineRulesFolder);
}

// One include of a library file: where it stands and what it names.
struct Include {
    std::string file;  // relative to the source root
    int line = 0;
    std::string text;    // as written between the quotes
    std::string target;  // the header it resolves to, relative to the source root ("" when not found)
};

// The name between the quotes of a line `#include "name"` (blanks allowed
// around '#'), or "" for any other line.
std::string QuotedInclude(std::string_view line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos || line[at] != '#') return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string_view::npos || line.substr(at, 7) != "include") return "";
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string_view::npos || line[at] != '"') return "";
    const size_t end = line.find('"', at + 1);
    return end == std::string_view::npos ? "" : std::string(line.substr(at + 1, end - at - 1));
}

// The name between the brackets of a line `#include <name>`, or "" for any
// other line. The library's include path holds the source root, so a
// project header can be reached this way too.
std::string AngledInclude(std::string_view line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos || line[at] != '#') return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string_view::npos || line.substr(at, 7) != "include") return "";
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string_view::npos || line[at] != '<') return "";
    const size_t end = line.find('>', at + 1);
    return end == std::string_view::npos ? "" : std::string(line.substr(at + 1, end - at - 1));
}

// The includes of one file: a quoted one resolved beside the file, then
// from the source root, then from include/; a bracketed one from include/,
// then from the source root (a standard header resolves to nothing).
std::vector<Include> IncludesOf(const fs::path &root, const fs::path &file) {
    std::vector<Include> out;
    std::ifstream in(file);
    std::string line;
    int number = 0;
    const std::string relative = file.lexically_relative(root).generic_string();
    while (std::getline(in, line)) {
        ++number;
        Include include{relative, number, QuotedInclude(line), ""};
        std::vector<fs::path> bases{file.parent_path(), root, root / "include"};
        if (include.text.empty()) {
            include.text = AngledInclude(line);
            bases = {root / "include", root};
        }
        if (include.text.empty()) continue;
        for (const fs::path &base : bases) {
            const fs::path candidate = (base / include.text).lexically_normal();
            if (fs::is_regular_file(candidate)) {
                include.target = candidate.lexically_relative(root).generic_string();
                break;
            }
        }
        out.push_back(include);
    }
    return out;
}

bool IsSource(const fs::path &path) {
    const std::string extension = path.extension().string();
    return extension == ".h" || extension == ".hpp" || extension == ".cpp" || extension == ".c" ||
           extension == ".inc";
}

// Worked cases of the rule, independent of the tree: which folder a path
// is in and whether an include between two folders is allowed.
TEST(FolderLayeringTest, TheRuleOnWorkedPaths) {
    struct Case {
        const char *from;
        const char *to;
        bool allowed;
    };
    const Case cases[] = {
        {"kernel/kt_ini.cpp", "kernel/kt_ini.h", true},
        {"messaging/comms_entry.cpp", "kernel/kt_lock.h", true},
        {"kernel/kt_log.cpp", "messaging/comms_entry.h", false},
        {"housekeeping/glue/house_glue.cpp", "datastore/store_open.h", false},
        {"datastore/store_open.cpp", "housekeeping/glue/house_glue.h", true},
        {"verify/engine/glue/engine_glue.cpp", "verify/client/vrc_instance.h", true},
        {"verify/client/vrc_open.cpp", "verify/engine/engine_instance.h", false},
        {"verify/engine/rules/rules_aus.cpp", "verify/engine/engine_instance.h", true},
        {"capture/session/uf_open.cpp", "capture/glue/usg_glue.h", true},
        {"capture/sieve/usv_open.cpp", "drilldown/sig_messages.h", true},
        {"drilldown/sig_glue.cpp", "capture/sieve/usv_instance.h", false},
        {"batch/batch_open.cpp", "capture/uf_instance.h", true},
        {"tokeniser/tok_open.cpp", "include/kt_general.h", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(MayInclude(FolderOf(c.from), FolderOf(c.to)), c.allowed);
    }
    EXPECT_EQ(FolderOf("verify/engine/rules/rules_aus.cpp"), 10);

    // The engine's own files and its country rules.
    const Case engineCases[] = {
        {"verify/engine/engine_release.cpp", "verify/engine/rules/aus/rules_aus_search_state.h", false},
        {"verify/engine/engine_instance.h", "verify/engine/rules/frx/rules_frx_blocks.h", false},
        {"verify/engine/scoring/engine_step_score.cpp", "verify/engine/rules/rules_fixed_priority.h", false},
        {"verify/engine/engine_release.cpp", "verify/engine/engine_country_state_hooks.h", true},
        {"verify/engine/rules/frx/rules_frx_state.cpp", "verify/engine/rules/frx/rules_frx_blocks.h", true},
        {"verify/engine/rules/rules_country_states.cpp", "verify/engine/rules/aus/rules_aus_search_state.h", true},
        {"verify/engine/rules/aus/rules_aus_search_did.cpp", "verify/engine/engine_instance.h", true},
        {"verify/engine/rulesx/a.cpp", "verify/engine/rules/names/rules_names_state.h", false},
        {"verify/engine/engine_a.cpp", "verify/engine/rulesx/a.h", true},
        {"verify/client/vrc_open.cpp", "verify/engine/rules/aus/rules_aus_search_state.h", true},
        {"tests/verify/engine/rules/rules_aus_search_test.cpp", "verify/engine/rules/aus/rules_aus_search_state.h",
         true},
    };
    for (const Case &c : engineCases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(!EngineCoreIncludesRules(c.from, c.to), c.allowed);
    }
    EXPECT_EQ(QuotedInclude("#include \"kernel/kt_ini.h\""), "kernel/kt_ini.h");
    EXPECT_EQ(QuotedInclude("  #  include \"a.h\"  // why"), "a.h");
    EXPECT_EQ(QuotedInclude("#include <vector>"), "");
    EXPECT_EQ(QuotedInclude("// #include \"a.h\""), "");
    EXPECT_EQ(QuotedInclude("#define X \"a.h\""), "");
    EXPECT_EQ(AngledInclude("#include <verify/engine/engine_text.h>"), "verify/engine/engine_text.h");
    EXPECT_EQ(AngledInclude(" # include <vector>"), "vector");
    EXPECT_EQ(AngledInclude("#include \"a.h\""), "");
    EXPECT_EQ(AngledInclude("// #include <a.h>"), "");
    EXPECT_EQ(FolderOf("verify/enginex/a.h"), -1);
    EXPECT_EQ(FolderOf("kernel"), -1);
    EXPECT_EQ(FolderOf("tests/kernel/a.cpp"), -1);
}

// Every library folder's includes keep the rule; each exception is still
// needed (an exception that no longer matches an include is reported, so
// that the table only lists what the code still does).
TEST(FolderLayeringTest, EveryLibraryIncludeGoesDownward) {
    const fs::path root = fs::path(KT_TEST_SOURCE_DIR).lexically_normal();
    std::vector<bool> exceptionUsed(kExceptions.size(), false);
    for (size_t i = 0; i < kFolders.size(); ++i) {
        const fs::path folder = root / std::string(kFolders[i]);
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        size_t files = 0;
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
            ++files;
            for (const Include &include : IncludesOf(root, entry.path())) {
                const int from = FolderOf(include.file);
                const int to = include.target.empty() ? -1 : FolderOf(include.target);
                const bool intoRules = EngineCoreIncludesRules(include.file, include.target);
                if (MayInclude(from, to) && !intoRules) continue;
                const auto excepted =
                    std::find_if(kExceptions.begin(), kExceptions.end(), [&](const Exception &e) {
                        return e.file == include.file && e.include == include.text;
                    });
                if (excepted != kExceptions.end()) {
                    exceptionUsed[excepted - kExceptions.begin()] = true;
                    continue;
                }
                if (intoRules) {
                    ADD_FAILURE() << include.file << ":" << include.line << ": #include \"" << include.text
                                  << "\": " << kEngineFolder << " outside rules/ may not include a header of "
                                  << kEngineRulesFolder << ", which stands above it (the engine calls the rules "
                                  << "through its hook headers)";
                    continue;
                }
                ADD_FAILURE() << include.file << ":" << include.line << ": #include \"" << include.text
                              << "\": " << kFolders[from] << "/ may not include a header of " << kFolders[to]
                              << "/, which stands above it";
            }
        }
        EXPECT_GT(files, 0u) << kFolders[i] << " holds no source";
    }
    for (size_t i = 0; i < kExceptions.size(); ++i) {
        EXPECT_TRUE(exceptionUsed[i]) << "exception no longer needed: " << kExceptions[i].file << " includes \""
                                      << kExceptions[i].include << "\"";
    }
}

}  // namespace folder_layering_test
