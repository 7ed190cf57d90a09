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

struct Sheet {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons{"OK"};
    std::function<void(int returnCode)> onEnd;  // may be empty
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
