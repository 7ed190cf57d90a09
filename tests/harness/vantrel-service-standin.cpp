// The stand-in of the online service as a program, for whole-run checks of the client:
//   vantrel-service-standin --port 0 --fixtures DIR --log FILE [--archives DIR] [--storage URL]
// prints "listening <port>" once it accepts, and serves until SIGTERM or SIGINT. What it answers
// is tests/service/ServiceStandIn.h's.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/service/ServiceStandIn.h"

int main(int argc, char** argv) {
    int port = 0;
    std::string fixtures, log, archives, storage;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--port") port = std::atoi(argv[i + 1]);
        else if (option == "--fixtures") fixtures = argv[i + 1];
        else if (option == "--log") log = argv[i + 1];
        else if (option == "--archives") archives = argv[i + 1];
        else if (option == "--storage") storage = argv[i + 1];
    }
    if (fixtures.empty()) {
        std::fprintf(stderr, "usage: vantrel-service-standin --port 0 --fixtures DIR --log FILE\n");
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts, so all inherit it
    try {
        vantrel::testing::ServiceStandIn standIn(fixtures, log, port);
        if (!archives.empty()) standIn.setArchives(archives);
        if (!storage.empty()) standIn.setStorage(storage);
        std::printf("listening %d\n", standIn.port());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantrel-service-standin: %s\n", e.what());
        return 1;
    }
    return 0;
}
