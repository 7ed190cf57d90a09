#pragma once
// Folder panels: a non-native directory dialog, window-modal on a window, that can make new
// folders; OK with a folder calls `chosen`, Cancel does nothing.
#include <functional>
#include <string>

class QWidget;
class QFileDialog;

namespace vantrel {

struct Panels {
    static QFileDialog* chooseDirectory(QWidget* window, const std::string& message,
                                        std::function<void(const std::string&)> chosen);
};

}  // namespace vantrel
