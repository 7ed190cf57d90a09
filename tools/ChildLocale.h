#pragma once
// The character set of the tools' children. Our runners and the tools read and write names and
// text as UTF-8, and a Ruby tags its arguments, environment and file names with the character set
// of its LC_CTYPE: under a locale whose character set is not UTF-8 (none set, C, POSIX, or a name
// that is not installed here, which the C library takes as C) a name with a letter outside ASCII
// meets UTF-8 text and the run fails. So a tool's child whose environment gives it no UTF-8
// LC_CTYPE gets LC_CTYPE=C.UTF-8; every other category of the user's locale stays as it was. When
// LC_ALL is what gives the locale, it goes, and its locale is given by name to LANG and to each
// LC_ variable that was set (LC_ALL overruled them), so that the categories other than LC_CTYPE
// follow the locale they followed before. Names reach the child byte for byte either way: only
// how it reads them changes. When this machine has no C.UTF-8 (nor C.utf8), nothing changes.
#include <string>

#include "platform/ChildProcess.h"

namespace vantrel::childLocale {

// Adds to `options` what gives its child a UTF-8 LC_CTYPE, when the environment it would start
// with (inherited or its own, with its additions and removals) gives it none.
void useUtf8(ChildOptions& options);

// Whether `name` is a locale installed here whose character set is UTF-8.
bool isUtf8Locale(const std::string& name);

}  // namespace vantrel::childLocale
