#pragma once
// The compile stage's phase after the preprocessor sources: the stylesheet and script work lists
// of the classification, then the lint reports.
//
// A ".van.css" / ".van.js" source (the marker in any letter case, anywhere in the path) is
// joined into its output: the path with every marker replaced by ".css" / ".js", or, with the
// kind's output folder set, that folder below the project ("" is the project folder) and the
// source's last component so changed. Stylesheets in a preprocessor location are image-inlined
// and prefixed in place and get a current ".min.css" copy; scripts in a location get a current
// ".min.js" copy; changed scripts in a location (and every script target) get a ".debug.js" lint
// report when "lintScripts" is on and the pass is not full. Every file worked is collected: its
// to-dos and its path go to the report.
//
// Runs on the pass thread under the watcher's locks; the tools run synchronously, each call on a
// new engine of the watcher's engine set. Refreshes are collected in the pass, activity lines go
// to the watcher's log. The pass stops between files once its watching has been set up anew or
// stopped.
#include <optional>
#include <string>

#include "pipeline/BuildPass.h"

namespace vantrel::compileStage {

void stylesheetsAndScripts(PassState& state);

// The output of a join source of kind "css" or "js"; nothing when the output folder leaves the
// project.
std::optional<std::string> joinOutput(const std::string& root, const std::string& source,
                                      const std::optional<std::string>& outputFolder, const std::string& kind);

// The lint report beside a script: its path without the extension, then ".debug.js".
std::string lintReportPath(const std::string& script);

}  // namespace vantrel::compileStage
