#pragma once
// The parts of the program that a test replaces with doubles: what makes the preview server
// objects, what makes the long-running processes' engines, and the editor that the browser
// extension opens files in. The wiring root (app/Wiring.h) gives the delegate the program's own
// (`Wiring::ProgramMakers`) or a test's.
#include <filesystem>
#include <memory>

namespace vantrel {

class BrowserstackEngine;
class BrowserstackHost;
class NodeEngine;
class NodeEngineHost;
class NodeTesterEngine;
class PreviewHost;
class PreviewServer;
class Watching;

// Makes a preview server object, on the first start and on every `instantiateFileWatcher`
// (main thread). The program's is a `FileWatcher` that watches with a watcher of `watching`.
class PreviewServerMaker {
public:
    virtual ~PreviewServerMaker() = default;
    virtual std::shared_ptr<PreviewServer> makePreviewServer(PreviewHost& host, Watching& watching) = 0;
};

// Makes the engine of a long-running process, anew for every (re)start of it (main thread).
// `host` is the application's side of the engines; it outlives them.
class ProcessEngineMaker {
public:
    virtual ~ProcessEngineMaker() = default;
    virtual std::shared_ptr<NodeEngine> makeNodeEngine(NodeEngineHost& host) = 0;
    virtual std::shared_ptr<NodeTesterEngine> makeNodeTesterEngine(NodeEngineHost& host) = 0;
    virtual std::shared_ptr<BrowserstackEngine> makeBrowserstackEngine(BrowserstackHost& host) = 0;
};

// Opens a project file in the user's editor; any thread, returns at once.
class Editor {
public:
    virtual ~Editor() = default;
    virtual void openInEditor(const std::filesystem::path& file) = 0;
};

}  // namespace vantrel
