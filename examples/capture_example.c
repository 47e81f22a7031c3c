/* capture_example: an interactive capture session through VODIZED, as a
 * type-ahead form drives it. Starts the library with the configuration of
 * a data set directory (written by `ktsample DIR`), opens a session on the
 * in-process server with that configuration's layout, chooses the data set
 * GBR and the drill-down engine, then: a new search narrowed by the letters
 * of a place; into the first entry (the place's streets), narrowed by the
 * letters of a street; into the first street (its premises), narrowed by a
 * premise number; prints the lines of the first entry's final address and
 * closes. Each pick list is printed as it stands.
 *
 *   capture_example DIR [PLACE [STREET [PREMISE]]]   (default LON DOW 10)
 *
 * The language file DIR/capture.044 must be there: the application is
 * named "capture" (copy DIR/ktclean.044 to it). Exit status 0; 1 with the
 * failing call and its status on standard error; 2 on a wrong command
 * line. */
#include <stdio.h>
#include <string.h>

#include <ktaddr.h>

static void *session; /* the instance Open made */

/* A zeroed block of the function code, size and version for the session. */
static void block(void *request, size_t size, uint32_t code, uint32_t version) {
    UFRequest *header = (UFRequest *)request;
    memset(request, 0, size);
    header->qwSize = size;
    header->dwVersion = version;
    header->dwFunction = code;
    header->pvInstance = session;
}

/* Runs the request; 0, or 1 after naming the failing call. */
static int call(void *request, const char *what) {
    UFRequest *header = (UFRequest *)request;
    VODIZED(header);
    if (header->iStatus < 0) {
        fprintf(stderr, "capture_example: %s: status %d %s\n", what, (int)header->iStatus,
                KTErrMsg(header->iStatus));
        return 1;
    }
    return 0;
}

/* Chooses the engine of the id among those that serve the data set. */
static int use_engine(uint32_t id) {
    UFGetEnginesRequest engines;
    block(&engines, KT_UF_ENGINES_SIZE, KT_UF_FN_ENGINES, 1);
    if (call(&engines, "Engines")) return 1;
    for (uint32_t n = 0; n < engines.dwCount; ++n) {
        UFGetEngineRequest engine;
        block(&engine, KT_UF_ENGINE_SIZE, KT_UF_FN_ENGINE, 1);
        engine.dwIndex = n;
        if (call(&engine, "Engine")) return 1;
        if (engine.dwEngineId != id) continue;
        UFSetEngineRequest set;
        block(&set, KT_UF_SET_ENGINE_SIZE, KT_UF_FN_SET_ENGINE, 1);
        set.qwIndex = n;
        return call(&set, "SetEngine");
    }
    fprintf(stderr, "capture_example: no engine %u serves the data set\n", (unsigned)id);
    return 1;
}

/* Prints the current pick list under the heading; *count gets its size. */
static int print_list(const char *heading, uint64_t *count) {
    UFCountRequest counted;
    block(&counted, KT_UF_COUNT_SIZE, KT_UF_FN_COUNT, 6);
    if (call(&counted, "Count")) return 1;
    *count = counted.qwResultCount;
    printf("%s (%llu):\n", heading, (unsigned long long)*count);
    if (counted.iWarningStatus != 0) /* e.g. -4333: matches exist, none held */
        printf("  status %d %s\n", (int)counted.iWarningStatus, KTErrMsg(counted.iWarningStatus));
    for (uint64_t i = 0; i < *count; ++i) {
        char text[KT_UF_TEXT_SIZE];
        UFItemRequest item;
        block(&item, KT_UF_ITEM_SIZE, KT_UF_FN_ITEM, 6);
        item.qwIndex = i;
        item.psText = text;
        item.dwTextSize = sizeof text;
        if (call(&item, "Item")) return 1;
        printf("  %llu: %s\n", (unsigned long long)i, text);
    }
    return 0;
}

static int step_in(uint64_t index) {
    UFStepInRequest step;
    block(&step, KT_UF_STEP_IN_SIZE, KT_UF_FN_STEP_IN, 1);
    step.qwIndex = index;
    return call(&step, "StepIn");
}

/* Prints the lines of the final address of the entry. */
static int print_address(int64_t index) {
    UFAddressRequest address;
    block(&address, KT_UF_ADDRESS_SIZE, KT_UF_FN_ADDRESS, 6);
    address.iIndex = index; /* -1: the entry stepped into */
    address.dwFinal = 1;
    if (call(&address, "Address")) return 1;
    UFFormatRequest format;
    block(&format, KT_UF_FORMAT_SIZE, KT_UF_FN_FORMAT, 6);
    format.ptAddress = address.ptAddress;
    format.dwMode = KT_UF_FORMAT_LAYOUT;
    if (call(&format, "Format")) return 1;
    printf("address:\n");
    for (uint32_t n = 0; n < format.dwLineCount; ++n)
        if (format.ppsLines[n][0] != '\0') printf("  %s\n", format.ppsLines[n]);
    return 0;
}

/* Narrows the current list with the text typed and prints it; *count
 * gets its size. */
static int refine(const char *text, uint64_t *count) {
    UFRefineRequest request;
    block(&request, KT_UF_REFINE_SIZE, KT_UF_FN_REFINE, 1);
    request.psText = text;
    if (call(&request, "Refine") || print_list(text, count)) return 1;
    if (*count == 0) fprintf(stderr, "capture_example: nothing for %s\n", text);
    return *count == 0;
}

/* The journey of a type-ahead form, once the session is open. */
static int capture(const char *place, const char *street, const char *premise) {
    char name[64];
    UFSetCountryRequest country;
    block(&country, KT_UF_SET_COUNTRY_SIZE, KT_UF_FN_SET_COUNTRY, 7);
    country.psIdentifier = "GBR";
    country.psName = name;
    country.dwNameSize = sizeof name;
    if (call(&country, "SetCountry") || use_engine(KT_UF_ENGINE_SIEVE)) return 1;
    printf("data set: %s\n", name);

    /* A new search (it replaces any list before it), narrowed by the
     * letters typed; into the place, its streets narrowed; into the
     * street, its premises narrowed; the address of the entry left. */
    UFSearchRequest search;
    block(&search, KT_UF_SEARCH_SIZE, KT_UF_FN_SEARCH, 6);
    search.psText = "";
    search.qwFlags = KT_UF_SEARCH_NO_TAB; /* entry texts on one line, a blank before the postcode */
    if (call(&search, "Search")) return 1;
    uint64_t count = 0;
    if (refine(place, &count)) return 1;
    if (step_in(0) || print_list("streets", &count) || refine(street, &count)) return 1;
    if (step_in(0) || print_list("premises", &count) || refine(premise, &count)) return 1;
    if (print_address(0)) return 1;

    UFRequest end;
    block(&end, sizeof end, KT_UF_FN_END_SEARCH, 1);
    return call(&end, "EndSearch");
}

int main(int argc, char **argv) {
    if (argc < 2 || argc > 5) {
        fprintf(stderr, "usage: capture_example DIR [PLACE [STREET [PREMISE]]]\n");
        return 2;
    }
    char config[4096];
    if (snprintf(config, sizeof config, "%s/ktfarol.ini", argv[1]) >= (int)sizeof config) {
        fprintf(stderr, "capture_example: directory name too long\n");
        return 2;
    }
    /* "capture" names the application: its language file is capture.044,
     * looked for beside the configuration file. */
    StatusCode status = KTBeginLibrary("capture", "1.0", NULL, KT_APPMODE_NO_CONSOLE | KT_APPMODE_NO_LOG_FILE,
                                       config, NULL);
    IniEnv layouts = {0}; /* the layout configuration: the four-line layout of its KTDefault */
    int failed = 1;
    if (status != KT_OK) {
        fprintf(stderr, "capture_example: cannot start the library with %s: status %d %s\n", config, status,
                KTErrMsg(status));
    } else if (KTIniOpenEx(&layouts, config) != KT_OK) {
        fprintf(stderr, "capture_example: cannot read %s\n", config);
    } else {
        UFOpenRequest open;
        block(&open, KT_UF_OPEN_SIZE, KT_UF_FN_OPEN, 6);
        open.psServerAddress = "KTLOCAL:"; /* or "KTTCPIP:host:port" */
        open.hLayoutIni = &layouts;
        if (call(&open, "Open") == 0) {
            session = open.tHeader.pvInstance;
            failed = capture(argc > 2 ? argv[2] : "LON", argc > 3 ? argv[3] : "DOW", argc > 4 ? argv[4] : "10");
            UFRequest close;
            block(&close, sizeof close, KT_UF_FN_CLOSE, 1);
            if (call(&close, "Close")) failed = 1;
        }
        KTIniCloseEx(&layouts);
    }
    KTEndLibrary(status);
    return failed;
}
