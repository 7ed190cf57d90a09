#pragma once
// The project's type as the settings give it. "simple" names simple mode in any letter case
// ("Simple", "SIMPLE"): every test of the type goes through these, never a plain compare.
#include <string_view>

#include "core/Config.h"

namespace vantrel {

bool isSimpleType(std::string_view type);
inline bool isSimple(const ConfigValues& config) { return isSimpleType(config.type); }

}  // namespace vantrel
