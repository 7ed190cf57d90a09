#pragma once
// File dates as the pass keeps them: nanoseconds since the epoch, as one 64-bit number.
#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {
struct FileStamp;
struct WatchTables;
}

namespace vantrel::fileTimes {

// The file's modification date; nothing when it cannot be read.
std::optional<std::int64_t> modifiedNs(const std::string& path);
// The file's date, size and identity (FileStamp); nothing when it cannot be read.
std::optional<FileStamp> stampOf(const std::string& path);
// The present moment on the same scale.
std::int64_t nowNs();
// Sets the modification date (the access date stays); false when that fails.
bool setModifiedNs(const std::string& path, std::int64_t ns);

// What an output stands for, for the tests that ask whether a source is newer than its output.
// A source saved while its compile ran is dated before that compile's output is written: the
// output's own date would hide the save. So each compile notes the moment before it read its
// source (`readStartNs`, `recordRead`), and the output stands for the earlier of that moment and
// its own date while it is as that compile left it. Without such a note (a new run, another
// output, a file changed by hand since) the output's own date counts, as it always did.
//
// The moment before a read, on the file-date scale. A file system dates a save by a clock that
// may lag this one by a tick, so the moment is taken a little earlier: a save made at the edge
// compiles once more rather than never.
std::int64_t readStartNs();
// Notes in `tables` that the compile of `source` that began reading at `startedNs` left `output`
// (at its present date; nothing is noted when the output is missing).
void recordRead(WatchTables& tables, const std::string& source, const std::string& output, std::int64_t startedNs);
// The date `output` stands for as the output of `source`; nothing when the output is missing.
std::optional<std::int64_t> outputStandsFor(WatchTables& tables, const std::string& source, const std::string& output);

// The pass's file-date test on `tables`: true when the file changed since the cache last saw it
// (its date, earlier or later, its size or its identity: FileStamp), or when the cache has never
// seen it (outside the start-up pass such a first meeting also dates the file now, so that it
// counts as new from then on). A file as a pass wrote it (the tables' own writes) is no change.
// With `cache` the cache takes the file as it is now.
//
// What a change means for a compile (pipeline/CompileStage.cpp): a change seen after the start is
// compiled whatever its output's date; only the start-up pass, which has seen nothing yet, leaves
// a source alone whose output is not older than it.
bool fileIsNewerIn(WatchTables& tables, const std::string& path, bool isStartUp, bool cache);

}  // namespace vantrel::fileTimes
