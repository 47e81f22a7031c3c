// Building full file names: the '!' and '$' prefixes, joining with the
// directory, normalisation to an absolute path, the directory check and the
// default extension.
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "kernel/files/kt_filename_internal.h"
#include "kt_file_name.h"
#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::files {

namespace {

// Resolves a path that does not begin with '$' (see NormalisePath).
StatusCode ResolvePath(std::string_view path, WorkPath &out) {
    // The text is gathered in source first and out is rebuilt from it. path must not be a view
    // into out, because the failure branches copy path again after out has been changed.
    WorkPath source;
    if (path.empty() || path.front() != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            out.Assign(path);
            return _ErrorSignal(KT_ERR_NO_CWD, out.c_str(), 1);
        }
        source.Append(cwd);
        source.Append('/');
    }
    source.Append(path);

    out.Clear();
    std::string_view rest = source.View();
    // Between rounds out is either empty (the root) or begins with '/' and has no '/' at its end.
    // "/a/./b//../c" grows as "/a", "/a/b", back to "/a", then "/a/c".
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            // Nothing is left to remove, so this '..' would climb above the root. The partial
            // result is replaced by the path as given, for the message and the caller.
            if (out.empty()) {
                out.Assign(path);
                return _ErrorSignal(KT_ERR_NO_DIRECTORY, out.c_str(), 1);
            }
            // Cutting at the last '/' drops the component and its separator: "/a/b" becomes "/a",
            // and "/a" becomes empty.
            out.Truncate(out.View().rfind('/'));
            continue;
        }
        out.Append('/');
        out.Append(component);
    }
    if (out.empty()) out.Append('/');
    // The cut happened in source, and '..' may have made out short enough to look complete, so the
    // mark has to be carried over.
    if (source.Overflowed()) out.MarkOverflow();
    return KT_OK;
}

bool SameDirectory(const char *path, const char *field, size_t n) {
    std::string_view known = FieldView(field, n);
    // An unset field matches nothing. The lengths must agree because strncasecmp alone would
    // accept a path that merely begins with the known directory.
    return !known.empty() && known.size() == std::strlen(path) && strncasecmp(path, known.data(), known.size()) == 0;
}

bool IsKnownDirectory(const char *path) {
    if (SameDirectory(path, gsHomeDir, sizeof gsHomeDir) || SameDirectory(path, gsProgDir, sizeof gsProgDir) ||
        SameDirectory(path, gsTempDir, sizeof gsTempDir)) {
        return true;
    }
    // The single data directory counts only while no search list is set; otherwise the list
    // replaces it.
    if (gwSearchCount == 0) return SameDirectory(path, gsDataDir, sizeof gsDataDir);
    for (uint32_t i = 0; i < gwSearchCount && i < KT_MAX_DATA_DIRS; ++i) {
        if (SameDirectory(path, gapsSearchDir[i], KT_PATH_SIZE)) return true;
    }
    return false;
}

// Applies the default extension to the file part that begins at fileStart.
void ApplyExtension(WorkPath &out, size_t fileStart, const char *ext) {
    // Only the file part is searched, so a dot in a directory name does not count as an extension.
    std::string_view file = out.View().substr(fileStart);
    std::string_view extension = ext == nullptr ? std::string_view() : std::string_view(ext);
    size_t dot = file.rfind('.');
    if (dot != std::string_view::npos) {
        // A leading '!' forces the extension: "report.txt" with "!.log" is cut to "report." and
        // becomes "report.log". Without it "report.txt" stays as it is.
        if (!extension.empty() && extension.front() == '!') {
            extension.remove_prefix(1);
            if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
            out.Truncate(fileStart + dot + 1);
            out.Append(extension);
        } else if (dot + 1 == file.size()) {
            // A dot at the end asks for no extension: "report." with "log" becomes "report", and
            // the default is not added.
            out.Truncate(fileStart + dot);
        }
        return;
    }
    // Without a dot in the name there is nothing to replace, so "log", ".log" and "!.log" all turn
    // "report" into "report.log".
    if (!extension.empty() && extension.front() == '!') extension.remove_prefix(1);
    if (extension.empty()) return;
    if (extension.front() != '.') out.Append('.');
    out.Append(extension);
}

}  // namespace

// Separators are kept as they come, including repeated and trailing ones; NormalisePath collapses
// them later, unless the path begins with '$'.
void AppendCutComponents(WorkPath &out, std::string_view s) {
    while (!s.empty()) {
        size_t slash = s.find('/');
        std::string_view component = s.substr(0, slash);
        out.Append(component.substr(0, kMaxComponent));
        if (slash == std::string_view::npos) break;
        out.Append('/');
        s.remove_prefix(slash + 1);
    }
}

StatusCode NormalisePath(std::string_view path, WorkPath &out) {
    if (!path.empty() && path.front() == '$') {
        out.Assign(path);
        return KT_OK;
    }
    return ResolvePath(path, out);
}

StatusCode CheckDirectory(const char *path) {
    if ((gdwAppMode & KT_APPMODE_NO_DIR_CHANGE) != 0 || path[0] == '$') return KT_OK;
    // A known directory passes without a stat call, so it may pass even when it does not exist on
    // disk.
    if (gsHomeDir[0] != '\0' && (gdwAppMode & KT_APPMODE_DIRCHECK_OK) == 0 && IsKnownDirectory(path)) return KT_OK;
    struct stat info {};
    if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return KT_OK;
    return _ErrorSignal(KT_ERR_NO_DIRECTORY, path, 1);
}

}  // namespace kt::files

using kt::files::WorkPath;

// Picks the directory, normalises and checks it, and only then adds the file part, whose own
// existence is not tested. The output is written after the inputs have been used, so psFullName
// may share a buffer with one of them.
extern "C" KT_API StatusCode KTCreateFileName(char *psFullName, const char *psDir, const char *psName,
                                              const char *psExt) {
    const char *name = psName == nullptr ? "" : psName;
    while (*name == ' ' || *name == '\t') ++name;
    std::string_view directory = psDir == nullptr ? std::string_view() : std::string_view(psDir);
    if (*name == '!') {
        ++name;
        // One '/' after the prefix is dropped, so "!/x" is x below the home directory and not the
        // absolute "/x".
        if (*name == '/') ++name;
        directory = std::string_view();
    } else if (*name == '$') {
        ++name;
        if (*name == '/') ++name;
        directory = kt::files::FieldView(gsDataDir, sizeof gsDataDir);
    }
    // Serves a missing psDir, the '!' prefix and an unset data directory alike. If the home
    // directory is unset too, normalisation starts from the working directory.
    if (directory.empty()) directory = kt::files::FieldView(gsHomeDir, sizeof gsHomeDir);

    // The name's own directory part and its file part; '.' and '..' are
    // directories. An absolute name does not use the directory.
    std::string_view whole(name);
    size_t slash = whole.rfind('/');
    std::string_view namePart = slash == std::string_view::npos ? std::string_view() : whole.substr(0, slash + 1);
    std::string_view filePart = slash == std::string_view::npos ? whole : whole.substr(slash + 1);
    if (filePart == "." || filePart == "..") {
        namePart = whole;
        filePart = std::string_view();
    }
    if (!whole.empty() && whole.front() == '/') directory = std::string_view();

    WorkPath joined;
    kt::files::AppendCutComponents(joined, directory);
    if (!namePart.empty()) {
        if (!joined.empty() && !joined.EndsWith('/')) joined.Append('/');
        kt::files::AppendCutComponents(joined, namePart);
    }

    WorkPath full;
    StatusCode status = kt::files::NormalisePath(joined.View(), full);
    // full was built from text that was already cut, so it must not pass as complete.
    if (joined.Overflowed()) full.MarkOverflow();
    // A directory too long to name is not checked: the name is refused below.
    if (status == KT_OK && !full.Overflowed() && full.size() <= kt::files::kMaxPath) {
        status = kt::files::CheckDirectory(full.c_str());
    }

    // This also runs after a failed status, so the caller still receives a full name;
    // KTParseFileName takes that name apart.
    if (!filePart.empty()) {
        if (!full.EndsWith('/')) full.Append('/');
        size_t fileStart = full.size();
        full.Append(filePart.substr(0, kt::files::kMaxComponent));
        if (!full.Overflowed()) kt::files::ApplyExtension(full, fileStart, psExt);
    }

    char local[KT_PATH_SIZE];
    char *out = psFullName == nullptr ? local : psFullName;
    // At most 255 characters and the terminator are written, so a caller's buffer needs 256 bytes.
    // A name of 255 passes; one of 256 is cut and refused below, unless an earlier error already
    // stands.
    size_t length = full.size() < kt::files::kMaxPath ? full.size() : kt::files::kMaxPath;
    std::memcpy(out, full.c_str(), length);
    out[length] = '\0';
    if (status == KT_OK && (full.Overflowed() || full.size() > kt::files::kMaxPath)) {
        status = _ErrorSignal(KT_ERR_NAME_TOO_LONG, out, 1);
    }
    return status;
}
