#pragma once
// The program: one running instance per user, the Qt windows, the platform layers and the
// delegate wired together, then the main loop until quit (a window, a menu, a sheet, or
// SIGTERM, SIGINT or SIGHUP, each ending with exit status 0 and every engine stopped).
namespace vantrel {

struct Application {
    static int run(int argc, char** argv);
};

}  // namespace vantrel
