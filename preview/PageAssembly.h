#pragma once
// A Liquid page against its layout: the layout line put before a page, and the check and
// assembly of a page's blocks into its layout. Problems come back as marker texts that begin
// with a fixed word (see below); the router turns them into error pages.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "preview/PageUtilities.h"
#include "preview/PageSettings.h"

namespace vantrel {

// Markers that start a failed assembly.
inline constexpr std::string_view kMarkerNotFound = "vantrelnotfound";            // + layout file name
inline constexpr std::string_view kMarkerDuplicateBlock = "vantrelduplicateblock"; // + block name
inline constexpr std::string_view kMarkerOnlyBlocks = "vantrelonlyblockscomments";
inline constexpr std::string_view kMarkerNotOnFirstLine = "vantrelnotonfirstline";

// Protection of raw sections while a page is checked and assembled.
inline constexpr std::string_view kOpenBraceMark = "<--van--<";
inline constexpr std::string_view kCloseBraceMark = ">--van-->";

// The layout line and the assembly are Utilities::layout and Utilities::buildLiquidPage, defined
// in PageAssembly.cpp. The layout file is looked up under root / templateDirectory / rootLayouts,
// confined to the project folder, with the case-insensitive fallback of CaseFold; a name outside
// the project counts as missing.

// Every raw section of `text` protected: "{" and "}" inside them become the marks above.
std::string protectRawSections(std::string_view text);
std::string unprotectRawSections(std::string_view text);


}  // namespace vantrel
