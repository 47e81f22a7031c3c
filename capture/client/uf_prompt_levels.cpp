// Step-level elements (being built): none written, no prompt.
#include "capture/client/uf_prompt.h"

namespace kt::capture {

StatusCode BuildStepLevelElements(UFInstance *, uint8_t *body, size_t size, size_t *position, const LLD *, int promptOnly) {
    if (!promptOnly && body && position && *position + 2 <= size) {
        body[*position] = 0;
        body[*position + 1] = 0;
        *position += 2;
    }
    return 0;
}
uint32_t CountStepLevelElements(UFInstance *) { return 0; }
void SetRangePrompt(UFInstance *) {}
void SetPrompt(const char *, UFInstance *) {}

}  // namespace kt::capture
