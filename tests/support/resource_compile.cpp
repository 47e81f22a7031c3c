// Command-line tool of the build: compiles the readable source of a language
// file into the binary language file.
//
//   kt_resource_compile <source.txt> <output file>
//
// Exit status 0 on success, 1 with a message on standard error otherwise.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/writers/resource_source.h"
#include "support/writers/resource_writer.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <source.txt> <output file>\n", argc > 0 ? argv[0] : "kt_resource_compile");
        return 1;
    }
    std::ifstream input(argv[1], std::ios::binary);
    if (!input) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    std::ostringstream source;
    source << input.rdbuf();

    kt::test::ResourceWriter writer;
    std::string error;
    if (!kt::test::ParseResourceSource(source.str(), writer, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    try {
        if (!writer.WriteFile(argv[2])) {
            std::fprintf(stderr, "%s: cannot write\n", argv[2]);
            return 1;
        }
    } catch (const std::invalid_argument &failure) {
        std::fprintf(stderr, "%s: %s\n", argv[1], failure.what());
        return 1;
    }
    return 0;
}
