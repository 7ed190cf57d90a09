#pragma once
// The watcher's intake rule: what one event of the file-system stream asks of the watcher. A pure
// function of the event and the project folder; the watcher applies it on its pass thread.
//
// - a path inside a hidden folder below the project's first level ("/." below the project
//   folder), or holding "/.git" or "/.githubsettings", is dropped (a hidden folder above the
//   project hides nothing);
// - flags with `kMustScanSubDirs` (events were lost) ask for watching to be set up again, which
//   starts a full start-up pass;
// - anything else is one pass over the event's folder; flags exactly `kRootChanged` (a watched
//   folder moved or went away) mark it `PassFlag::rename`.
#include <string>

#include "pipeline/BuildPass.h"
#include "platform/fsevents/EventStream.h"

namespace vantrel {

struct Intake {
    enum class Action { drop, pass, reset };
    Action action = Action::drop;
    WorkItem item;  // for `pass`: directory, flag and date (not yet the settings or the set-up)
};

// `projectRoot` is the project folder with or without its trailing "/".
Intake intakeOf(const fsevents::Event& event, const std::string& projectRoot);

}  // namespace vantrel
