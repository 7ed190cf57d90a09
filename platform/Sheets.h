#pragma once
// Warning sheets: alerts in the warning style attached to the main window, each with a message
// text, an informative text and buttons. The end handler runs on the main thread with the code
// of the pressed button: 1000 for the first button added, 1001 for the second, and so on.
// While one sheet is up, a newly shown sheet waits and comes up when the one before it ends.
// The Qt implementation lives with the application shell; tests use a recording double.
#include <functional>
#include <string>
#include <vector>

namespace vantrel {

inline constexpr int kAlertFirstButtonReturn = 1000;

// What becomes of a sheet where no one can answer it (a run without a display, HeadlessSheets):
// its title and text go to standard error in every case, and then
enum class Unattended {
    wait,        // nothing more: it is never answered
    answer,      // it is answered with its first button (a notice whose end carries on the work)
    endProgram,  // the program ends with exit status 1 (a sheet whose only way on is quitting)
};

struct Sheet {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons{"OK"};
    std::function<void(int returnCode)> onEnd;  // may be empty
    Unattended unattended = Unattended::wait;
};

class Sheets {
public:
    virtual ~Sheets() = default;
    // Main thread only. Returns at once; the sheet stays until a button is pressed.
    virtual void show(Sheet sheet) = 0;
};

// Until the windows exist: notes that sheets are not built yet, shows nothing and never calls
// an end handler.
Sheets& unbuiltSheets();

}  // namespace vantrel
