#pragma once
// Text helpers shared by the link scanners, the rewriters and the export. Not an interface of
// the floor: plain string work, safe on any thread.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::links {

// Every occurrence of `what` replaced by `with`, left to right, without rescanning what was put
// in; an empty `what` changes nothing.
std::string replacingAll(std::string_view text, std::string_view what, std::string_view with);
// The values in their first order, each once.
std::vector<std::string> distinct(const std::vector<std::string>& values);
// The last "/"-separated component, trailing slashes ignored.
std::string_view lastComponent(std::string_view path);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

// The marks a URL is wrapped in, in the order the rewriters replace them.
inline const std::array<std::pair<std::string, std::string>, 3> kWrappings{
    {{"'", "'"}, {"\"", "\""}, {"(", ")"}}};

}  // namespace vantrel::links
