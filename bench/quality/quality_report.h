// The options of a run, and the run of a table of classes through a host:
// every answer judged, one row printed per class.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench_bulk_installation.h"
#include "quality/quality_host.h"
#include "quality/quality_inputs.h"
#include "quality/quality_layout.h"

namespace kt::quality {

inline constexpr uint32_t kQualityDefaultRecords = 1000;
inline constexpr uint32_t kQualityDefaultSeed = 20240201;

struct QualityOptions {
    uint32_t streets = kt::bench::BenchEnvNumber("KT_QUALITY_STREETS", 0);  // 0: the set's default
    uint32_t records = kt::bench::BenchEnvNumber("KT_QUALITY_RECORDS", kQualityDefaultRecords);
    uint32_t seed = kt::bench::BenchEnvNumber("KT_QUALITY_SEED", kQualityDefaultSeed);
    bool oneLetterAreas = kt::bench::BenchEnvNumber("KT_QUALITY_ONE_LETTER_AREAS", 0) != 0;
    uint32_t examples = kt::bench::BenchEnvNumber("KT_QUALITY_EXAMPLES", 0);
    const char *answersPath = std::getenv("KT_QUALITY_ANSWERS");
    // Only the classes whose name holds one of these '|'-separated texts.
    const char *classes = std::getenv("KT_QUALITY_CLASSES");
};

// Runs every class and prints its row; a group's combined row follows its
// last member, and the classes not in the data come under their own heading.
void QualityRunTable(QualityHost &host, const QualityLayout &layout, const std::vector<QualityClass> &classes,
                     const QualityOptions &options);

}  // namespace kt::quality
