/*
 * Adapts the PNG engine to the program: its callbacks send reports to the log, standard output and
 * the main queue, and batches of files run on one serial queue. The callbacks, the engine and the
 * batches all share the stopping flag; shutdown sets it and then joins the queue.
 */
#include "tools/OptiPNG.h"

#include <cstdio>

#include "core/Log.h"
#include "platform/MainQueue.h"

namespace vantrel {

namespace {

std::string withoutFinalNewline(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

png::Callbacks OptiPNG::callbacks(std::shared_ptr<std::atomic<bool>> stopping, std::function<void()> quit) {
    png::Callbacks c;
    c.text = [](const std::string& text) { logLine(withoutFinalNewline(text)); };
    c.control = [](int code) {
        if (code == 13) logLine("\r");
        else if (code == 11) logLine("\n");
    };
    c.progress = [](int step, int steps) {
        char line[64];
        // The format plus two ints of at most 11 characters each fits in 64 bytes, so n is the
        // length written; a negative n writes nothing.
        const int n = std::snprintf(line, sizeof line, "current_step: %d (total_steps: %d)\n", step, steps);
        if (n > 0) {
            std::fwrite(line, 1, static_cast<std::size_t>(n), stdout);
            std::fflush(stdout);
        }
    };
    c.panic = [quit = std::move(quit)](const std::string& message) {
        logLine("** INTERNAL ERROR: " + message);
        // The quit runs later on the main queue, not inside the panic callback.
        if (quit) MainQueue::post(quit);
    };
    c.cancelled = [stopping = std::move(stopping)] { return stopping->load(); };
    return c;
}

std::shared_ptr<OptiPNG> OptiPNG::create(const EngineMaker& maker, std::function<void()> quit) {
    std::shared_ptr<OptiPNG> front(new OptiPNG());
    auto callbacks = OptiPNG::callbacks(front->stopping_, std::move(quit));
    if (maker) front->engine_ = maker(std::move(callbacks), front->options_);
    else front->engine_ = png::PngOptimiser::create(std::move(callbacks), front->options_);
    if (!front->engine_) {
        logLine("Can't initialize optimization engine");
        return nullptr;
    }
    return front;
}

OptiPNG::~OptiPNG() { shutdown(); }

void OptiPNG::processFiles(std::vector<std::string> paths, std::function<void()> completion, AfterFiles afterFiles) {
    // The task captures this, so it must not outlive the object; the destructor's shutdown joins
    // the queue before the members go.
    queue_.post([this, paths = std::move(paths), completion = std::move(completion),
                 afterFiles = std::move(afterFiles)] {
        std::vector<png::Result> results;
        for (const auto& path : paths) {
            if (stopping_->load()) return;  // quitting: the rest of the batch is dropped
            results.push_back(engine_->optimise(path));
            // Checked again after optimise, so a file given up at quit is neither logged nor
            // passed to afterFiles.
            if (stopping_->load()) return;
            const auto outcome = results.back().outcome;
            if (outcome == png::Result::Outcome::failed || outcome == png::Result::Outcome::notWritten)
                logLine("Couldn't optimize " + path);
        }
        if (stopping_->load()) return;
        if (afterFiles) afterFiles(results);
        if (completion) MainQueue::post(completion);
    });
}

void OptiPNG::shutdown() {
    stopping_->store(true);
    queue_.shutdown();
}

}  // namespace vantrel
