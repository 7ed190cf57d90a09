#pragma once
// Helpers for tests of what reaches the Secret Service: tests/with-keyring.sh runs them inside a
// private session bus with an unlocked keyring and says so in VANTREL_IN_KEYRING.
#include <cstdlib>
#include <string>

#include <QProcess>
#include <QStringList>

namespace vantrel::testing {

// Whether the test runs inside the test keyring.
inline bool insideTestKeyring() {
    const char* flag = std::getenv("VANTREL_IN_KEYRING");
    return flag && std::string(flag) == "1";
}

// The session token as `secret-tool` reads it from the keyring ("" when there is none).
inline std::string secretToolLookup() {
    QProcess p;
    p.start("secret-tool", {"lookup", "name", "token"});
    p.waitForFinished(30000);
    return p.readAllStandardOutput().toStdString();
}

}  // namespace vantrel::testing
