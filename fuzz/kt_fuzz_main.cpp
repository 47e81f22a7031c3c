// The entries of the fuzz program: every target is compiled into it under
// its own names (KtFuzzRun_<name>, and KtFuzzInit_<name> where it has an
// initialiser), and the program's name (fuzz_<name>, a link to it) chooses
// the target that runs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define KT_FUZZ_TARGET(name)                                                     \
    extern "C" int KtFuzzRun_##name(const uint8_t *data, size_t size);           \
    extern "C" __attribute__((weak)) int KtFuzzInit_##name(int *argc, char ***argv);
#include "fuzz_targets.inc"
#undef KT_FUZZ_TARGET

namespace {

struct KtFuzzEntry {
    const char *name;
    int (*run)(const uint8_t *, size_t);
    int (*init)(int *, char ***);
};

const KtFuzzEntry kKtFuzzEntries[] = {
#define KT_FUZZ_TARGET(name) {"fuzz_" #name, KtFuzzRun_##name, KtFuzzInit_##name},
#include "fuzz_targets.inc"
#undef KT_FUZZ_TARGET
};

const KtFuzzEntry *gKtFuzzChosen = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    const char *program = (argc != nullptr && *argc > 0) ? (*argv)[0] : "";
    const char *slash = std::strrchr(program, '/');
    const char *name = slash != nullptr ? slash + 1 : program;
    for (const KtFuzzEntry &entry : kKtFuzzEntries) {
        if (std::strcmp(entry.name, name) == 0) gKtFuzzChosen = &entry;
    }
    if (gKtFuzzChosen == nullptr) {
        std::fprintf(stderr, "kt_fuzz: run me as one of the targets (a link named fuzz_<name>):\n");
        for (const KtFuzzEntry &entry : kKtFuzzEntries) std::fprintf(stderr, "  %s\n", entry.name);
        std::exit(2);
    }
    return gKtFuzzChosen->init != nullptr ? gKtFuzzChosen->init(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return gKtFuzzChosen->run(data, size); }
