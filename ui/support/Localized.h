#pragma once
// The one lookup of the interface's fixed texts, keyed by their English. No translations ship,
// so the English comes back.
#include <QString>

namespace vantrel {

inline QString localized(const char* english) { return QString::fromUtf8(english); }

}  // namespace vantrel
