#pragma once
// Panels that record what was asked for: the directory and file sheets keep their handlers for
// the test to answer; the modal directory panel answers with the next of `modalAnswers` ("" when
// none is left, as a cancel does).
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Panels.h"

namespace vantrel::test {

class RecordingPanels final : public Panels {
public:
    struct Sheet {
        std::string message;
        std::vector<std::string> types;
        std::function<void(const std::string&)> chosen;
    };
    struct Modal {
        std::string message, startFolder;
    };
    std::vector<Sheet> fileSheets, directorySheets;
    std::vector<Modal> modals;
    std::deque<std::string> modalAnswers;

    void chooseDirectory(QWidget*, const std::string& message, std::function<void(const std::string&)> chosen) override {
        directorySheets.push_back({message, {}, std::move(chosen)});
    }
    void chooseFile(QWidget*, const std::string& message, const std::vector<std::string>& types,
                    std::function<void(const std::string&)> chosen) override {
        fileSheets.push_back({message, types, std::move(chosen)});
    }
    std::string runDirectoryPanel(QWidget*, const std::string& message, const std::string& startFolder) override {
        modals.push_back({message, startFolder});
        if (modalAnswers.empty()) return {};
        std::string answer = modalAnswers.front();
        modalAnswers.pop_front();
        return answer;
    }
};

}  // namespace vantrel::test
