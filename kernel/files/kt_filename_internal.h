// Shared pieces of the file-name layer: a bounded text builder, path
// normalisation, the check of known directories, the search of the data
// directories for a '$' name and the file-specification matcher.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "kt_base.h"

namespace kt::files {

inline constexpr size_t kMaxPath = 255;       // characters of a full name
inline constexpr size_t kMaxComponent = 64;   // characters of one component
inline constexpr size_t kWorkSize = 1024;     // room of intermediate paths

// A terminated text in a fixed array: keeps what fits and remembers when
// something did not, so that the caller can refuse instead of using a cut
// text by mistake.
template <size_t N>
class BoundedText {
public:
    BoundedText() { text_[0] = '\0'; }
    explicit BoundedText(std::string_view s) : BoundedText() { Append(s); }

    void Append(std::string_view s) {
        size_t room = N - 1 - length_;
        size_t n = s.size() < room ? s.size() : room;
        if (n != 0) std::memcpy(text_ + length_, s.data(), n);
        length_ += n;
        text_[length_] = '\0';
        if (n < s.size()) overflow_ = true;
    }
    void Append(char c) { Append(std::string_view(&c, 1)); }
    void Assign(std::string_view s) {
        Clear();
        Append(s);
    }
    void Clear() {
        length_ = 0;
        overflow_ = false;
        text_[0] = '\0';
    }
    void Truncate(size_t length) {
        if (length < length_) {
            length_ = length;
            text_[length_] = '\0';
        }
    }
    const char *c_str() const { return text_; }
    std::string_view View() const { return {text_, length_}; }
    size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    bool EndsWith(char c) const { return length_ != 0 && text_[length_ - 1] == c; }
    bool Overflowed() const { return overflow_; }
    void MarkOverflow() { overflow_ = true; }

private:
    char text_[N];
    size_t length_ = 0;
    bool overflow_ = false;
};

using WorkPath = BoundedText<kWorkSize>;

// A terminated text of at most n bytes of a fixed field (a field without a
// terminator ends at its size).
inline std::string_view FieldView(const char *field, size_t n) {
    return field == nullptr ? std::string_view() : std::string_view(field, strnlen(field, n));
}

// Appends s to out with each component between '/' cut to 64 characters.
void AppendCutComponents(WorkPath &out, std::string_view s);

// Makes path absolute and normal into out: a path beginning with '$' is kept
// as it is; otherwise an empty path is the current directory, a relative one
// is taken from the working directory, '.' components go, '..' removes the
// component before it and repeated '/' collapse. Returns 0, KT_ERR_NO_CWD or
// KT_ERR_NO_DIRECTORY ('..' above the root), both signalled with the path;
// on failure out holds path unchanged. An intermediate path too long for the
// work buffer sets out's overflow mark.
StatusCode NormalisePath(std::string_view path, WorkPath &out);

// Checks that a full path names a directory: paths beginning with '$' and,
// with application flag 0x80, every path pass; with a home directory set and
// application flag 0x10 clear, the home, program, temporary and data
// directories pass unchecked. KT_ERR_NO_DIRECTORY is signalled with the path.
StatusCode CheckDirectory(const char *path);

// 1 when the name matches the pattern: '*' any run, '?' one character, '\'
// makes the next character literal (at the end it matches the end of the
// name); case-sensitive.
bool MatchFileSpec(const char *pattern, const char *name);

// Tries one full name; gives 0, KT_ERR_FILE_NOT_FOUND to go on with the next
// data directory, or another status that ends the search.
using DataDirProbe = StatusCode (*)(const char *fullName, void *user);

// Looks for a name beginning with '$' (and one '/') in each data directory
// in turn, from the first one (fromFirst) or from gwSearchCurrent, wrapping
// round; gwSearchCurrent moves on past each directory that lacks the file.
// On success fullOut (kMaxPath + 1 bytes) receives the name found. Returns
// the probe's last status, KT_ERR_FILE_NOT_FOUND when no directory is listed
// or the name could not be built. The caller holds ghFileLock.
StatusCode SearchDataDirs(const char *dollarName, bool fromFirst, DataDirProbe probe, void *user, char *fullOut);

}  // namespace kt::files
