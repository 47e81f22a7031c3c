// What a host of the batch road reads back through KTBatchGX_* for one
// input, and the start and stop of the batch library around a test whose
// main configuration names the local server.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kt::test {

// What the host receives for one input.
struct BatchCleanAnswer {
    std::string code, postcode, iso;
    std::vector<std::string> lines;   // the formatted lines that are not empty
    std::vector<std::string> unused;  // the unused lines, in order
};

// Cleans the input on the open batch handle and reads the match code,
// postcode, country code, formatted lines and unused lines; every call is
// expected to give KT_OK (a failure is a non-fatal test failure). The search
// stays open in *search when asked for (the caller ends it), else it is
// ended here.
BatchCleanAnswer CleanOnBatch(int handle, const std::string &input, int *search = nullptr);

// Writes main.ini (ServerAddress=KTLOCAL:) into config, points gsIniDefault
// at it and starts the batch library; *savedIni takes the former default.
// Fatal test failure when the library does not start.
void StartBatchHost(const TempDir &config, std::string *savedIni);

// Shuts the batch library down and gives gsIniDefault back its former value.
void StopBatchHost(const std::string &savedIni);

}  // namespace kt::test
