/*
 * Test double of Shell that keeps each request as state instead of drawing windows. Most actions
 * append a short text to calls in call order, while setters only overwrite their field (title,
 * menu, strip code, recent folders, visibility flags) for a test to read afterwards. The callbacks
 * handed over for the terms sheet and the folder panel are stored, so a test can invoke them later
 * to play the user's answer. dashboardExists gates the two dashboard-button setters, and showing
 * the Working screen sets it.
 */
#pragma once
// A shell that records what the delegate asks of the windows.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Shell.h"

namespace vantrel::test {

class RecordingShell : public Shell {
public:
    // Ordered log of the actions that push an entry; setters such as setProjectTitle,
    // setStatusText or setMenuItem change only their field and add nothing here.
    std::vector<std::string> calls;
    ShellActions actions;
    std::string screen;                      // class name of the screen on show
    // Times each screen class name was shown through showScreen; showAccountScreen shares screen
    // but does not count here.
    std::map<std::string, int> wakeUps;
    std::string title = "Vantrel";
    std::string stripCode, statusText, todoCount, trayImage;
    // Latest (enabled, visible) pair per item; a later call for the same item overwrites the
    // earlier one.
    std::map<MenuItem, std::pair<bool, bool>> menu;
    std::vector<std::string> recent;
    bool mainVisible = false, miniaturised = false, accountVisible = false, termsShown = false;
    // localButtonDisabled starts true, so a test can tell whether an update ever reached a
    // dashboard.
    bool dashboardExists = false, localButtonDisabled = true;
    std::function<void()> termsAgree, termsExit, termsEnded, termsViewTerms;
    std::function<void(const std::string&)> panel;
    std::string panelMessage;
    int quits = 0;

    void setActions(ShellActions a) override { actions = std::move(a); }
    void showScreen(Screen s) override {
        // screen is also written by showAccountScreen, so it holds whichever of the two ran last.
        screen = screenClassName(s);
        ++wakeUps[screen];
        if (s == Screen::Working) dashboardExists = true;
        mainVisible = true;
        calls.push_back("show " + screen);
    }
    void setScreenValue(Screen, const std::string&, const std::string&) override {}
    void bringMainWindowToFront() override { mainVisible = true; calls.push_back("front"); }
    void hideMainWindow() override { mainVisible = false; calls.push_back("hide main"); }
    bool mainWindowMiniaturised() const override { return miniaturised; }
    void deminiaturiseMainWindow() override { miniaturised = false; calls.push_back("deminiaturise"); }
    void activateApplication() override { calls.push_back("activate"); }
    void setProjectTitle(const std::string& t) override { title = t; }
    void setMenuItem(MenuItem item, bool enabled, bool visible) override { menu[item] = {enabled, visible}; }
    void setRecentProjects(const std::vector<std::string>& folders) override { recent = folders; }
    bool updateLocalButtonDisabled(bool disabled) override {
        // Without a dashboard the update is refused with false and the flag keeps its old value.
        if (!dashboardExists) return false;
        localButtonDisabled = disabled;
        return true;
    }
    bool setPublishButtonEnabled(bool enabled) override {
        // Logged before the dashboard check, so refused calls also show up in calls.
        calls.push_back(enabled ? "publishButton on" : "publishButton off");
        if (!dashboardExists) return false;
        publishButtonEnabled = enabled;
        return true;
    }
    void setProgress(double fraction) override { progress.push_back(fraction); }
    // Stays empty until a dashboard accepts a value, which tells "never set" apart from "set to
    // off".
    std::optional<bool> publishButtonEnabled;
    std::vector<double> progress;
    void showAccountScreen(Screen s) override {
        accountVisible = true;
        screen = screenClassName(s);
        calls.push_back("account " + screen);
    }
    void hideAccountWindow() override { accountVisible = false; calls.push_back("hide account"); }
    bool accountWindowVisible() const override { return accountVisible; }
    void showToolsPane() override { calls.push_back("toolsClick"); }
    void wakeUpWorkingView() override { calls.push_back("wakeUp"); }
    void updateStrip(const std::string& code, bool, const std::string&) override { stripCode = code; }
    void stripTodoShowing(bool) override {}
    void setStatusText(const std::string& code) override { statusText = code; }
    void setTodoCount(const std::string& count) override { todoCount = count; }
    void setStatusItemImage(const std::string& name) override { trayImage = name; }
    void showNotice(const std::string& title, const std::string& message) override {
        calls.push_back("notice " + title + "|" + message);
    }
    void showTermsSheet(std::function<void()> agree, std::function<void()> exit, std::function<void()> ended,
                        std::function<void()> viewTerms) override {
        // Only the latest four callbacks are kept; a second sheet replaces the first one's.
        termsShown = true;
        termsViewTerms = std::move(viewTerms);
        termsAgree = std::move(agree);
        termsExit = std::move(exit);
        termsEnded = std::move(ended);
        calls.push_back("terms");
    }
    void endTermsSheet() override {
        termsShown = false;
        // The sheet counts as closed before ended runs; the stored callbacks are not cleared, so
        // ending twice runs ended twice.
        if (termsEnded) termsEnded();
    }
    void chooseFolder(const std::string& message, std::function<void(const std::string&)> chosen) override {
        panelMessage = message;
        // The callback is not invoked here; a test calls panel with a folder path to answer, or
        // never calls it to play a cancel.
        panel = std::move(chosen);
    }
    // Counts quits without exiting; the exit code is ignored.
    void quit(int) override { ++quits; calls.push_back("quit"); }
};

}  // namespace vantrel::test
