// The library and the batch API begun as a host begins them on one
// configuration, cleaning one input at a time.
#pragma once

#include <cstdint>
#include <string>

#include "bench_bulk_installation.h"
#include "kt_batch.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "quality/quality_judge.h"

namespace kt::quality {

inline constexpr const char *kQualityApp = kt::bench::kBenchApp;
// The whole match code and its terminator.
inline constexpr int kQualityCodeSize = 29;

// The library and the batch API as a host starts them, on one configuration.
class QualityHost {
public:
    QualityHost(const std::string &config, const std::string &section) {
        const uint64_t mode = KT_APPMODE_NO_CONSOLE | KT_APPMODE_NO_LOG_FILE;
        const StatusCode begun = KTBeginLibrary(kQualityApp, "1.00", nullptr, mode, config.c_str(), nullptr);
        libraryBegun_ = true;
        if (begun != KT_OK) {
            failed_ = "cannot start the library with " + config + Status(begun);
            return;
        }
        int status = KTBatchGX_Startup(0);
        if (status < 0) {
            failed_ = "cannot start the batch API" + Status(status);
            return;
        }
        batchStarted_ = true;
        // The configuration file as the library found it.
        const std::string batchIni = gsIniDefault[0] != '\0' ? gsIniDefault : config;
        status = KTBatchGX_Open(batchIni.c_str(), section.c_str(), 0, &handle_);
        if (status < 0) {
            failed_ = "cannot open [" + section + "] of " + batchIni + Status(status);
            return;
        }
        failed_.clear();
    }

    ~QualityHost() {
        if (handle_ != KT_BATCH_NO_HANDLE) KTBatchGX_Close(handle_);
        if (batchStarted_) KTBatchGX_Shutdown();
        if (libraryBegun_) KTEndLibrary(0);
    }
    QualityHost(const QualityHost &) = delete;
    QualityHost &operator=(const QualityHost &) = delete;

    const std::string &Failed() const { return failed_; }

    // Cleans the text, reads the match code, postcode, formatted lines and
    // unused input lines, and ends the search. A failing read gives its
    // status.
    QualityAnswer Clean(const std::string &text) {
        QualityAnswer answer;
        char postcode[1024] = "", iso[4] = "", code[kQualityCodeSize] = "";
        int search = KT_BATCH_NO_HANDLE;
        answer.status = KTBatchGX_Clean(handle_, text.c_str(), &search, postcode, static_cast<int>(sizeof postcode),
                                        iso, code, kQualityCodeSize);
        if (answer.status >= 0) {
            answer.code = code;
            answer.postcode = postcode;
            int count = 0;
            answer.status = KTBatchGX_FormattedLineCount(search, &count);
            for (int n = 0; answer.status >= 0 && n < count; ++n) {
                line_[0] = '\0';
                answer.status = KTBatchGX_GetFormattedLine(search, n, line_, static_cast<int>(sizeof line_));
                answer.lines.emplace_back(line_);
            }
            if (answer.status >= 0) answer.status = KTBatchGX_UnusedLineCount(search, &count);
            for (int n = 0; answer.status >= 0 && n < count; ++n) {
                line_[0] = '\0';
                answer.status = KTBatchGX_GetUnusedLine(search, n, line_, static_cast<int>(sizeof line_));
                answer.unused.emplace_back(line_);
            }
        }
        const int ended = KTBatchGX_EndSearch(search);
        if (answer.status >= 0 && ended < 0) answer.status = ended;
        return answer;
    }

private:
    static std::string Status(int status) {
        const char *text = KTErrMsg(status);
        std::string named = " (status " + std::to_string(status);
        if (text != nullptr && text[0] != '\0') named += std::string(": ") + text;
        return named + ")";
    }

    bool libraryBegun_ = false;
    bool batchStarted_ = false;
    int handle_ = KT_BATCH_NO_HANDLE;
    std::string failed_ = "not started";
    char line_[1024] = {};
};

}  // namespace kt::quality
