// Finding a module of the language file by name: the first module of the
// name decides, by its owner and its kind.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "kernel/resources/kt_res_internal.h"
#include "kt_general.h"

namespace {

void LowerInPlace(char *text) {
    for (; *text != '\0'; ++text) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

// The owner rule: the owner text in lower case equals the application's
// owner text ("name version") or occurs in the list of registered libraries.
// The list is read without ghThreadLock, which this path must not take (it
// runs for error texts, inside the hook-chain and history locks); libraries
// register while the kernel starts components, not while they look texts up.
bool OwnerAccepted(const char *owner) {
    char lowered[kt::res::kFieldSize];
    std::snprintf(lowered, sizeof lowered, "%s", owner);
    LowerInPlace(lowered);
    char application[sizeof gsAppName + sizeof gsAppVer + 1];
    std::snprintf(application, sizeof application, "%.*s %.*s", static_cast<int>(sizeof gsAppName - 1), gsAppName,
                  static_cast<int>(sizeof gsAppVer - 1), gsAppVer);
    LowerInPlace(application);
    return std::strcmp(lowered, application) == 0 || std::strstr(gsLibVer, lowered) != nullptr;
}

}  // namespace

extern "C" KT_API ResModuleHandle _ResModule(const char *psName, uint32_t dwKind) {
    if (psName == nullptr) return KT_RES_NO_MODULE;
    kt::res::ModuleHeader header{};
    uint32_t body = 0;
    {
        kt::res::ImageScope scope;
        if (scope.Image() == nullptr) return KT_RES_NO_MODULE;
        const kt::res::ResourceImage::Module *module = scope.Image()->FindModule(psName);
        if (module == nullptr) return KT_RES_NO_MODULE;
        header = module->header;
        body = module->body;
    }
    if (!OwnerAccepted(header.owner) || header.kind != dwKind) return KT_RES_NO_MODULE;
    return body;
}
