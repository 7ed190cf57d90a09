/*
 * Each tool override turns its parameters into argument texts and hands them to run, which calls
 * record and then either calls the tool's reply with those texts or returns the tool's fixed
 * output as a success. record holds the mutex while it appends the Call and looks up the reply.
 * The reply runs only after the lock is released. calls and callsOf give tests copies of the log,
 * and clear empties it between steps.
 */
#pragma once
// A recording double of the compile tools: every run is recorded as its tool's name and its
// arguments as texts; each tool answers by its `replies` entry, else with a fixed success.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pipeline/CompileEngines.h"

namespace vantrel::test {

struct RecordingCompileEngines : CompileEngines {
    // One recorded run: the tool name given to run, and the argument texts in the order the
    // override lists them.
    struct Call {
        std::string tool;
        std::vector<std::string> args;
    };
    using Reply = std::function<CompileResult(const std::vector<std::string>& args)>;

    // Keyed by the exact tool name the overrides pass, such as "libsass" or "jsonlint"; a tool
    // without an entry gets its fixed output.
    std::map<std::string, Reply> replies;  // by tool name

    // Copies the log while holding the lock, so callers can loop over the result while other
    // threads keep recording.
    std::vector<Call> calls() {
        std::lock_guard lock(mutex);
        return calls_;
    }
    // Filters a single snapshot from calls(), so same-tool runs keep the order in which they were
    // recorded.
    std::vector<Call> callsOf(const std::string& tool) {
        std::vector<Call> out;
        for (auto& call : calls())
            if (call.tool == tool) out.push_back(call);
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex);
        calls_.clear();
    }
    // Only exception is set; every other field keeps its default.
    static CompileResult failing(const std::string& text) {
        CompileResult r;
        r.exception = text;
        return r;
    }
    // Only output is set, so callers see a run that produced this text and no exception.
    static CompileResult giving(const std::string& output) {
        CompileResult r;
        r.output = output;
        return r;
    }

    CompileResult libSass(const std::string& source, bool lineNumbers, const ordered_json& options,
                          const std::string& out) override {
        // The options are serialized with dump(), so a reply or assertion compares JSON text;
        // lineNumbers true becomes "YES".
        return run("libsass", {source, flag(lineNumbers), options.dump(), out}, "h1{color:red}");
    }
    CompileResult rubySass(const RubySassCall& c) override {
        return run("rubysass", {c.source, c.format, c.rubyPath, c.gemPath, flag(c.customRuby), flag(c.specifiedRubyPaths),
                                flag(c.lineNumbers), flag(c.debugInfo), c.outputCssPath},
                   "h1{color:ruby}");
    }
    CompileResult less(const std::string& source, bool lineNumbers, const std::string& out, bool map,
                       const std::string& root) override {
        return run("less", {source, flag(lineNumbers), out, flag(map), root}, ".box{}");
    }
    CompileResult stylus(const std::string& source, bool lineNumbers) override {
        return run("stylus", {source, flag(lineNumbers)}, "body{}");
    }
    CompileResult compass(const std::string& folder, const std::string& ruby, const std::string& gems, bool custom,
                          const std::string& autoRuby) override {
        return run("compass", {folder, ruby, gems, flag(custom), autoRuby}, "");
    }
    CompileResult coffee(const std::string& source, bool bare) override {
        return run("coffee", {source, flag(bare)}, "var x;");
    }
    CompileResult cleanCss(const std::string& file) override { return run("cleancss", {file}, "min{}"); }
    CompileResult uglify(const std::string& file) override { return run("uglify", {file}, "min;"); }
    CompileResult base64(const std::string& file, const std::string& root) override {
        // The fixed success output here is the text "false", not an empty string.
        return run("base64", {file, root}, "false");
    }
    CompileResult prefix(const std::string& browsers, const std::string& input, const std::string& root,
                         const std::string& map) override {
        return run("prefix", {browsers, input, root, map}, "");
    }
    CompileResult jsLint(const std::string& file) override { return run("jslint", {file}, ""); }
    CompileResult svg(const std::string& file) override { return run("svg", {file}, ""); }
    CompileResult jsonLint(const std::string& file) override { return run("jsonlint", {file}, ""); }
    // One run for every file: one "jsonlint" call with all of them, each file answered by the
    // "jsonlint" reply as its own run would be.
    std::vector<CompileResult> jsonLintAll(const std::vector<std::string>& files) override {
        // The call is recorded once, with the whole list as its args, and the reply is fetched
        // once; an empty list records a call with no args and returns no results.
        Reply reply = record("jsonlint", files);
        std::vector<CompileResult> results;
        // The reply is given a one-element vector, the same shape jsonLint passes, so one reply
        // serves both; results match the files in count and order.
        for (const auto& file : files) results.push_back(reply ? reply({file}) : giving(""));
        return results;
    }

private:
    // Booleans are recorded as "YES" or "NO" so that every argument is text.
    static std::string flag(bool on) { return on ? "YES" : "NO"; }
    // args is taken by value: record stores a copy, and the reply receives this vector.
    CompileResult run(const std::string& tool, std::vector<std::string> args, const std::string& output) {
        Reply reply = record(tool, args);
        return reply ? reply(args) : giving(output);
    }
    // Records the call; the tool's reply, if any.
    Reply record(const std::string& tool, const std::vector<std::string>& args) {
        // The append and the lookup share the lock. Because the reply is returned and called
        // outside the lock, a reply may itself call calls() without deadlocking on this
        // non-recursive mutex.
        std::lock_guard lock(mutex);
        calls_.push_back({tool, args});
        auto found = replies.find(tool);
        return found != replies.end() ? found->second : Reply();
    }
    // Guards calls_ and the reply lookup.
    std::mutex mutex;
    // Every run in call order; it is read only through calls(), which copies it under the mutex.
    std::vector<Call> calls_;
};

}  // namespace vantrel::test
