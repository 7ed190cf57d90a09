#pragma once
// What the two account screens share beyond the error list (Qt-free):
//
// - `statusIs200`: the reply's "Status" read as an integer (a number, or a text whose leading
//   digits are read) is 200.
// - `replyText`: a reply value as text: a text as it is, a number as its decimal digits, a flag
//   as "1"/"0"; nothing when absent or null.
// - `storeAccountValue`: stores a reply value under a default, or removes the default when the
//   reply lacks it (never "(null)").
// - `isWebAddress`: an http or https address (the only kind a reply may make us open).
// - `checkDirectoryAndRoute`: the routing after a sign-in or signup. An empty or missing folder,
//   one that cannot be listed or holds only hidden entries → the new-project screen; any other →
//   the remembered project is opened (the delegate's start-up shows the dashboard, the settings
//   warning or the simple-mode dialog).
// - `avatarFileName`: the first of avatar-original.jpg/.jpeg/.png in `folder`, else "".
#include <optional>
#include <string>

#include "core/Json.h"

namespace vantrel {

class AccountPorts;

bool statusIs200(const std::optional<ordered_json>& reply);
std::optional<std::string> replyText(const std::optional<ordered_json>& reply, const std::string& key);
void storeAccountValue(AccountPorts& ports, const ordered_json& reply, const std::string& replyKey,
                       const std::string& defaultsKey);
bool isWebAddress(const std::string& url);
void checkDirectoryAndRoute(AccountPorts& ports, const std::string& folder);
std::string avatarFileName(const std::string& profileImagesFolder);

}  // namespace vantrel
