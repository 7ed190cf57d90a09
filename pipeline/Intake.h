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
//
// And how the passes asked for while another one ran are taken together (`takeTogether`): a run
// of consecutive plain passes (no flag, not the start-up pass) over folders of the project
// becomes one pass over their common folder that names each of them (`WorkItem::changed`), so
// that a burst of new folders costs a few passes, not one per folder. A start-up or "rename"
// pass, or one over a folder outside the project, stays a pass of its own in its place.
#include <string>
#include <vector>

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

// The passes of `asked` (in the order asked for, all of one set-up) as they are to run.
// `projectRoot` is the project folder with or without its trailing "/". A merged pass keeps the
// first pass's settings and set-up and the latest date; its `changed` lists each folder once, in
// first-asked order, and its `directory` is their deepest common folder. A pass over one folder,
// merged or not, has `changed` empty.
std::vector<WorkItem> takeTogether(std::vector<WorkItem> asked, const std::string& projectRoot);

}  // namespace vantrel
