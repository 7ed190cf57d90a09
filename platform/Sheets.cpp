/*
 * Supplies one lazily made fallback that notes sheets are unbuilt, logs each message and never
 * calls onEnd.
 */
#include "platform/Sheets.h"

#include "core/Log.h"
#include "platform/Unbuilt.h"

namespace vantrel {
namespace {
class UnbuiltSheets final : public Sheets {
public:
    void show(Sheet sheet) override {
        Unbuilt::note("warning sheets on the main window");
        logLine("sheet not shown: " + sheet.messageText);
    }
};
}  // namespace

Sheets& unbuiltSheets() {
    static UnbuiltSheets sheets;
    return sheets;
}

}  // namespace vantrel
