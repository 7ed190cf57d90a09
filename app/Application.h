#pragma once
// The program: its options answered first (see CommandLine), then one running instance per user,
// the Qt windows, the platform layers and the delegate wired together, then the main loop until
// quit (a window, a menu, a sheet: exit status 0; without a display, a sheet that only quitting
// follows: 1; SIGINT, SIGTERM or SIGHUP: 128 plus the signal's number, 130, 143 and 129), every
// engine stopped.
namespace vantrel {

struct Application {
    static int run(int argc, char** argv);
};

}  // namespace vantrel
