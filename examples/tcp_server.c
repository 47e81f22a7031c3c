/* tcp_server: the server process that hosts reach over TCP. Starts the
 * library with CONFIG (its directory holds the server configuration and
 * the language file tcpserver.044), serves ADDRESS with the glues of a
 * capture session, prints READY and serves until SIGTERM or SIGINT; then
 * closes the server and ends the library.
 *
 *   tcp_server CONFIG KTTCPIP:host:port
 *
 * Exit status 0 after a stop by signal; 1 when it cannot serve (the status
 * on standard error); 2 on a wrong command line. */
#define _POSIX_C_SOURCE 200112L /* sigwait, pthread_sigmask */
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <ktaddr.h>

/* A zeroed block of the code in version 1: the smallest block, whose
 * limits (maximum workers and clients) take their defaults. */
static void block(CommsRequest *request, uint32_t code) {
    memset(request, 0, sizeof *request);
    request->qwSize = sizeof *request;
    request->dwVersion = 1;
    request->dwFunction = code;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: tcp_server CONFIG KTTCPIP:host:port\n");
        return 2;
    }
    /* Blocked before the library starts any thread, so that every thread
     * inherits the mask and only the sigwait below takes these signals. */
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, NULL);

    StatusCode status = KTBeginLibrary("tcpserver", "1.0", NULL, KT_APPMODE_NO_CONSOLE | KT_APPMODE_NO_LOG_FILE,
                                       argv[1], NULL);
    CommsConnection *server = NULL;
    CommsRequest request;
    if (status == KT_OK) {
        block(&request, KT_COMMS_START_SERVER);
        request.aSlot[0] = (uint64_t)(uintptr_t)&server;
        request.aSlot[1] = (uint64_t)(uintptr_t)argv[2];
        status = KTComms(&request);
    }
    /* The glues, in the order of the in-process server's. */
    if (status == KT_OK) status = KTHousekeepingServerGlue(server);
    if (status == KT_OK) status = KTOverlayServerGlue(server);
    if (status == KT_OK) status = KTMorvaneServerGlue(server);
    if (status == KT_OK) status = KTSieveServerGlue(server);
    if (status == KT_OK) status = KTVireonServerGlue(server);
    if (status == KT_OK) status = KTUFServerGlue(server);
    if (status == KT_OK) {
        printf("READY %s\n", argv[2]);
        fflush(stdout);
        int signal_number = 0;
        sigwait(&stop, &signal_number);
    } else {
        fprintf(stderr, "tcp_server: status %d %s\n", (int)status, KTErrMsg(status));
    }
    if (server != NULL) {
        block(&request, KT_COMMS_CLOSE); /* returns once every client is closed */
        request.aSlot[0] = (uint64_t)(uintptr_t)server;
        KTComms(&request);
    }
    KTEndLibrary(status);
    return status == KT_OK ? 0 : 1;
}
