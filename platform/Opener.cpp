#include "platform/Opener.h"

#include <QProcess>

#include "core/Log.h"

namespace vantrel {
namespace {
void xdgOpen(const std::string& target) {
    // "--" is not understood by xdg-open; a target starting with "-" is made a path instead.
    QString arg = QString::fromStdString(target);
    if (arg.startsWith('-')) arg.prepend("./");
    if (!QProcess::startDetached("xdg-open", {arg})) logLine("could not run xdg-open for " + target);
}
}  // namespace

void XdgOpener::openUrl(const std::string& url) { xdgOpen(url); }
void XdgOpener::openFile(const std::string& path) { xdgOpen(path); }

}  // namespace vantrel
