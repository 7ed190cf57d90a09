#pragma once
// Text helpers shared by the link scanners, the rewriters and the export. Not an interface of
// the floor: plain string work, safe on any thread.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::links {

// The values in their first order, each once.
std::vector<std::string> distinct(const std::vector<std::string>& values);
// The last "/"-separated component, trailing slashes ignored.
std::string_view lastComponent(std::string_view path);

// The marks a URL is wrapped in, in the order the rewriters replace them.
inline const std::array<std::pair<std::string, std::string>, 3> kWrappings{
    {{"'", "'"}, {"\"", "\""}, {"(", ")"}}};

}  // namespace vantrel::links
