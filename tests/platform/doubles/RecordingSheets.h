#pragma once
// Test double of the warning sheets: records every sheet, keeps the shown ones in a queue like
// the real window does, and ends them on request.
#include <deque>
#include <vector>

#include "platform/Sheets.h"

namespace vantrel::testing {

class RecordingSheets final : public Sheets {
public:
    void show(Sheet sheet) override {
        all.push_back(sheet);
        waiting.push_back(std::move(sheet));
    }

    // Ends the sheet that is up with the button `code` (1000: the first). False when none is up.
    bool endFront(int code = kAlertFirstButtonReturn) {
        if (waiting.empty()) return false;
        Sheet sheet = std::move(waiting.front());
        waiting.pop_front();
        if (sheet.onEnd) sheet.onEnd(code);
        return true;
    }

    // Presses "OK" on every sheet, including those that the end handlers show.
    void endAll() {
        while (endFront()) {
        }
    }

    std::vector<Sheet> all;
    std::deque<Sheet> waiting;
};

}  // namespace vantrel::testing
