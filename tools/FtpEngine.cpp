/*
 * Uploads a local folder over FTP by running the vantrel-ftp.js script under Node, with the
 * password on standard input and the result read by the error-stream rule.
 */
#include "tools/FtpEngine.h"

#include "tools/ToolRun.h"

namespace vantrel {

std::string FtpEngine::remoteFolder(std::string remoteDir) {
    // The slash is added before the leading one is stripped, so "" becomes "/" and is kept, while
    // "/site" becomes "/site/" and then "site/".
    if (remoteDir.empty() || remoteDir.back() != '/') remoteDir += '/';
    if (remoteDir.size() > 1 && remoteDir.front() == '/') remoteDir.erase(0, 1);
    return remoteDir;
}

CompileResult FtpEngine::start(const std::string& localFolder, const std::string& remoteDir, const std::string& host,
                               const std::string& port, const std::string& username, const std::string& password,
                               const std::string& ignore, const std::string& secure, const std::string& bounds) {
    ToolRunOptions options = useNodeTool(library, function, "vantrel-ftp.js");
    options.input = password + "\n";
    options.transfer = true;  // a whole site's upload takes as long as the network needs
    return errorStreamRule(runTool(library,
                                   {function, localFolder, remoteFolder(remoteDir), host, port, username, ignore, secure, bounds},
                                   "vantrel-ftp.js", options));
}

}  // namespace vantrel
