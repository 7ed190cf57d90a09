/*
 * Decides whether a child's environment gives it a UTF-8 LC_CTYPE and, when it does not, rewrites
 * the child's options so that it gets one. useUtf8 rebuilds the environment the child would start
 * with, picks the effective LC_CTYPE by the order LC_ALL, then LC_CTYPE, then LANG, and tests it
 * with isUtf8Locale. A fallback name, found once per process, supplies the replacement.
 */
#include "tools/ChildLocale.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/ChildSetup.h"

namespace vantrel::childLocale {

bool isUtf8Locale(const std::string& name) {
    if (name.empty()) return false;
    // Opening only the LC_CTYPE category is enough to read the codeset; a name that is not
    // installed makes newlocale fail, so it counts as not UTF-8.
    locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (!locale) return false;
    const char* codeset = ::nl_langinfo_l(CODESET, locale);
    const bool utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
    ::freelocale(locale);
    return utf8;
}

namespace {

// The UTF-8 locale that children are given, or "" when this machine has none of these.
const std::string& utf8Fallback() {
    // The function-local static is worked out once, on the first call, and reused for every later
    // child.
    static const std::string name = [] {
        for (const char* candidate : {"C.UTF-8", "C.utf8"})
            if (isUtf8Locale(candidate)) return std::string(candidate);
        return std::string();
    }();
    return name;
}

}  // namespace

void useUtf8(ChildOptions& options) {
    std::map<std::string, std::string> environment =
        options.inheritEnvironment ? childSetup::inheritedEnvironment() : options.environment;
    for (const auto& [name, value] : options.addEnvironment) environment[name] = value;
    for (const auto& name : options.removeEnvironment) environment.erase(name);
    const auto valueOf = [&](const char* name) {
        const auto at = environment.find(name);
        return at == environment.end() ? std::string() : at->second;
    };
    const std::string all = valueOf("LC_ALL");
    std::string ctype = all;
    if (ctype.empty()) ctype = valueOf("LC_CTYPE");
    if (ctype.empty()) ctype = valueOf("LANG");
    // Nothing is added when the locale already reads UTF-8, or when there is no fallback to give.
    if (isUtf8Locale(ctype) || utf8Fallback().empty()) return;

    // A set LC_ALL would overrule the LC_CTYPE added below, so it is removed, and LANG and each
    // other LC_ variable take its value. Example: LC_ALL=C with LC_TIME=en_GB gives LC_TIME=C,
    // LANG=C and no LC_ALL.
    if (!all.empty()) {
        for (const auto& [name, value] : environment)
            if (name.rfind("LC_", 0) == 0 && name != "LC_ALL" && name != "LC_CTYPE") options.addEnvironment[name] = all;
        options.addEnvironment["LANG"] = all;
        // Erasing LC_ALL from the additions keeps them from giving it back to the child, and the
        // find keeps removeEnvironment free of a duplicate entry.
        options.addEnvironment.erase("LC_ALL");
        if (std::find(options.removeEnvironment.begin(), options.removeEnvironment.end(), "LC_ALL") ==
            options.removeEnvironment.end())
            options.removeEnvironment.push_back("LC_ALL");
    }
    options.addEnvironment["LC_CTYPE"] = utf8Fallback();
}

}  // namespace vantrel::childLocale
