// Reader of the readable source of a language file (the format is described
// at the top of resources/ktaddr_texts.txt) into a ResourceWriter.
#pragma once

#include <string>
#include <string_view>

#include "support/writers/resource_writer.h"

namespace kt::test {

// Reads the source text into a new writer. False, with "line N: reason" in
// error, when a line does not follow the format.
bool ParseResourceSource(std::string_view source, ResourceWriter &writer, std::string &error);

}  // namespace kt::test
