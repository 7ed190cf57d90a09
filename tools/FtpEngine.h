#pragma once
// Uploads one folder to an FTP server with our "vantrel-ftp.js" (in "nodebin", over basic-ftp)
// under the Node runtime.
//
// Vector: always eight arguments - the local folder, the remote folder (normalised:
// `remoteFolder`), host, port, username, the ignored paths joined with ",", secure ("true"
// for explicit FTPS with the certificate checked), and the folder that bounds the links the
// upload follows (the project folder, or an export folder outside it; "" for the local folder
// itself). A missing value keeps its place as "". The
// password, with one "\n" after it, goes on the child's standard input, which is then closed;
// it is never an argument, a variable of the child's environment or part of a message.
// Result: error-stream rule, no `filePath`; the output is {"processed":N,"skipped":M}.
#include <string>

#include "core/CompileResult.h"

namespace vantrel {

class FtpEngine {
public:
    CompileResult start(const std::string& localFolder, const std::string& remoteDir, const std::string& host,
                        const std::string& port, const std::string& username, const std::string& password,
                        const std::string& ignore, const std::string& secure, const std::string& bounds);

    // "/" stays "/"; otherwise one trailing "/" is ensured and a leading "/" removed.
    static std::string remoteFolder(std::string remoteDir);

    std::string function;  // vantrel-ftp.js
    std::string library;   // the Node runtime
};

}  // namespace vantrel
