#pragma once
// Open panels, window-modal on a window (sheets), non-native:
// - chooseDirectory: a directory panel that can make new folders; OK with a folder calls `chosen`.
// - chooseFile: one existing file of the given extensions, no folders, no folder making, with
//   `message` as its title; OK with a file calls `chosen`.
// - runDirectoryPanel: an application-modal directory panel (not a sheet) that starts in
//   `startFolder`, offers folders only, one at a time, can make new folders and shows `message`;
//   it returns once the user has answered: the chosen folder, or "" on cancel.
// Cancel does nothing. `QtPanels` is the program's; tests use a recording double.
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace vantrel {

class Panels {
public:
    virtual ~Panels() = default;
    virtual void chooseDirectory(QWidget* window, const std::string& message,
                                 std::function<void(const std::string&)> chosen) = 0;
    virtual void chooseFile(QWidget* window, const std::string& message, const std::vector<std::string>& types,
                            std::function<void(const std::string&)> chosen) = 0;
    virtual std::string runDirectoryPanel(QWidget* window, const std::string& message, const std::string& startFolder) = 0;
};

class QtPanels final : public Panels {
public:
    void chooseDirectory(QWidget* window, const std::string& message,
                         std::function<void(const std::string&)> chosen) override;
    void chooseFile(QWidget* window, const std::string& message, const std::vector<std::string>& types,
                    std::function<void(const std::string&)> chosen) override;
    std::string runDirectoryPanel(QWidget* window, const std::string& message, const std::string& startFolder) override;
    // The program's panels.
    static QtPanels& standard();
};

}  // namespace vantrel
