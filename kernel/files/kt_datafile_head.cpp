// The head ini block of a data file: reading it line by line up to its
// "[End]" line, and writing it as exactly IniReserve bytes at the file's
// start.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "kernel/files/kt_datafile_internal.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::datafile {
namespace {

constexpr const char *kReserveKey = "IniReserve";
constexpr const char *kEndLine = "[End]";

// Reads a file's bytes in order through a small buffer.
class ByteStream {
public:
    ByteStream(BlockFile &file, uint64_t size) : file_(file), size_(size) {}
    // The next byte, or -1 at the end of the file or after a failed read.
    int Get() { return Fill() ? buffer_[index_++] : -1; }
    int Peek() { return Fill() ? buffer_[index_] : -1; }
    uint64_t Position() const { return start_ + index_; }
    StatusCode Status() const { return status_; }

private:
    bool Fill() {
        if (index_ < count_) return true;
        if (status_ != KT_OK) return false;
        start_ += count_;
        index_ = 0;
        count_ = 0;
        if (start_ >= size_) return false;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof buffer_, size_ - start_));
        status_ = file_.ReadAt(start_, buffer_, n);
        if (status_ != KT_OK) return false;
        count_ = n;
        return true;
    }

    BlockFile &file_;
    uint64_t size_;
    uint8_t buffer_[512];
    uint64_t start_ = 0;
    size_t index_ = 0;
    size_t count_ = 0;
    StatusCode status_ = KT_OK;
};

// The next line (its first kHeadLineMax characters; it ends at LF, CR LF or
// a CR alone); false at the end of the file.
bool ReadLine(ByteStream &stream, std::string *line) {
    line->clear();
    int c = stream.Get();
    if (c < 0) return false;
    for (; c >= 0; c = stream.Get()) {
        if (c == '\n') break;
        if (c == '\r') {
            if (stream.Peek() == '\n') stream.Get();
            break;
        }
        if (line->size() < kHeadLineMax) line->push_back(static_cast<char>(c));
    }
    return true;
}

// True when the line is a section line of the section asked for.
bool OpensSection(const std::string &line, const char *section) {
    if (line.empty() || line[0] != '[') return false;
    const size_t close = line.find(']');
    if (close == std::string::npos) return false;
    return section == nullptr || kt::ini::EqualFold(std::string_view(line).substr(1, close - 1), section);
}

}  // namespace

StatusCode ReadHeadBlock(BlockFile &file, IniEnv *env, const char *section, uint64_t *start) {
    kt::ini::ResetEnv(env);
    if (start != nullptr) *start = 0;
    uint64_t size = 0;
    StatusCode status = file.Size(&size);
    if (status != KT_OK) return status;

    ByteStream stream(file, size);
    std::string line;
    const bool first = ReadLine(stream, &line);
    if (stream.Status() != KT_OK) return stream.Status();
    if (!first || !OpensSection(line, section)) {
        // No head block: an empty section ready to be filled.
        const std::string empty = std::string("[") + (section != nullptr ? section : kt::ini::kDefaultSection) + "]\n";
        return kt::ini::LoadText(env, empty);
    }

    uint64_t textEnd = size;
    uint64_t dataStart = size;
    for (;;) {
        const uint64_t lineStart = stream.Position();
        if (!ReadLine(stream, &line)) break;
        if (line.size() >= 5 && kt::ini::EqualFold(std::string_view(line).substr(0, 5), kEndLine)) {
            textEnd = lineStart;
            dataStart = stream.Position();
            break;
        }
    }
    if (stream.Status() != KT_OK) return stream.Status();

    const uint64_t allocSize = textEnd + kt::ini::kBufferExtra;
    char *block = static_cast<char *>(AllocBlockX(allocSize, 0));
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "head ini block", 1);
    status = file.ReadAt(0, block, static_cast<size_t>(textEnd));
    if (status != KT_OK) {
        FreeBlockX(block, allocSize, 0);
        return status;
    }
    kt::ini::AdoptText(env, block, allocSize, static_cast<size_t>(textEnd));

    const long reserve = KTIniGetLongEx(env, nullptr, kReserveKey, 0);
    if (reserve > 0 && static_cast<uint64_t>(reserve) > dataStart) {
        // Data-file offsets are 32-bit; a larger reserve is no head block's.
        if (static_cast<uint64_t>(reserve) > UINT32_MAX) return Corrupt("IniReserve beyond 32-bit offsets", 0);
        dataStart = static_cast<uint64_t>(reserve);
        if (size < dataStart) status = FillAt(file, size, ' ', dataStart - size);
    }
    if (start != nullptr) *start = dataStart;
    return status;
}

StatusCode WriteHeadBlock(BlockFile &file, IniEnv *env, uint64_t reserve) {
    if (env->psText == nullptr) return _ErrorSignal(KT_ERR_FILE_NOT_FOUND, "head ini block", 1);
    const long fallback = reserve > static_cast<uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(reserve);
    const long size = KTIniGetLongEx(env, nullptr, kReserveKey, fallback);
    if (size <= 0) return _ErrorSignal(KT_ERR_HEAD_BLOCK_SIZE, "head ini block without IniReserve", 1);
    StatusCode status = KTIniSetLongEx(env, nullptr, kReserveKey, size);
    if (status != KT_OK) return status;
    const uint64_t length = env->qwTextLength;
    const uint64_t block = static_cast<uint64_t>(size);
    if (length + 7 > block) return _ErrorSignal(KT_ERR_HEAD_BLOCK_SIZE, "head ini block larger than IniReserve", 1);

    status = file.WriteAt(0, env->psText, static_cast<size_t>(length));
    if (status == KT_OK) status = file.WriteAt(length, "[End]\n", 6);
    if (status == KT_OK) status = FillAt(file, length + 6, ' ', block - length - 7);
    if (status == KT_OK) status = file.WriteAt(block - 1, "\n", 1);
    return status;
}

}  // namespace kt::datafile
