#include "platform/QtSheets.h"

namespace vantrel {

void QtSheets::show(Sheet sheet) {
    queue_.show(window_, {std::move(sheet.messageText), std::move(sheet.informativeText), std::move(sheet.buttons),
                          std::move(sheet.onEnd)});
}

}  // namespace vantrel
