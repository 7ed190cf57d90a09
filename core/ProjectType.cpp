/*
 * Tests a project type against "simple", ignoring letter case.
 */
#include "core/ProjectType.h"

#include "core/CaseInsensitive.h"

namespace vantrel {

bool isSimpleType(std::string_view type) { return equalsIgnoringCase(type, "simple"); }

}  // namespace vantrel
