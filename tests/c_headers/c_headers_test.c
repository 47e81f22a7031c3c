/* Compiles every public header as C99 and calls a few exported functions
 * through the shared library, so that a missing export fails to link. */
#include "all_public_headers.h"

#include <stdio.h>
#include <string.h>

int main(void) {
    RequestBlock tRequest;
    memset(&tRequest, 0, sizeof tRequest);
    if (sizeof(RequestBlock) != KT_REQUEST_HEADER_SIZE || sizeof(RequestBlockIS) != KT_REQUEST_HEADER_SIZE) {
        fprintf(stderr, "request header is not %d bytes\n", KT_REQUEST_HEADER_SIZE);
        return 1;
    }
    if (KTErrLvl(5) != 1 || KTErrLvl(-5) != 0) {
        fprintf(stderr, "KTErrLvl gave wrong levels\n");
        return 1;
    }
    if (strcmp(KTErrMsg(-4242), "Error -4242") != 0) {
        fprintf(stderr, "KTErrMsg fallback: %s\n", KTErrMsg(-4242));
        return 1;
    }
    if (KTStrVal("0x10", NULL) != 16) return 1;
    return 0;
}
