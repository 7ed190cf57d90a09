#pragma once
// Sheets for a run without a display (offscreen): no one can see or answer them, so each one's
// title and text go to standard error as a log entry, line breaks kept, and then what the sheet
// asks for where no one answers (`Sheet::unattended`): nothing, an answer with its first button
// on the next turn of the main loop, or the end of the program with exit status 1.
// Main thread only; needs the Qt application object.
#include "platform/Sheets.h"

namespace vantrel {

class HeadlessSheets final : public Sheets {
public:
    void show(Sheet sheet) override;

    // The text written for a sheet: "sheet: <title>: <text>" (either part may be absent).
    static std::string entryText(const Sheet& sheet);
    // True when the Qt platform in use draws on no screen ("offscreen", "minimal").
    static bool noDisplay();
};

}  // namespace vantrel
