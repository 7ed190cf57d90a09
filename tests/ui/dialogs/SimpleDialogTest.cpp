// The simple-mode setup dialog and the settings shell over recording ports, offscreen.
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QTemporaryDir>

#include "ui/RecordingNewProjectPorts.h"
#include "ui/RecordingWorkingPorts.h"
#include "ui/UiShots.h"
#include "platform/MainQueue.h"
#include "platform/doubles/RecordingSheets.h"
#include "ui/BoilerplateButtonCell.h"
#include "ui/ColouredButtonCell.h"
#include "ui/dialogs/SimpleDialogViewController.h"
#include "ui/settings/SettingsViewController.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

// The cells name their click colour `click`: the button's own click is QAbstractButton's.
void press(QAbstractButton* button) { button->click(); }

// The warning text expected whenever a chosen folder is refused. The script chooser's errorMessage
// must hold the same text.
constexpr const char* kOutside = "Please only select folders within your project directory!";

// Builds a project tree in a temporary folder, including links into and out of it. It then shows
// the dialog over recording ports whose project folder is site with a trailing slash.
struct Dialog : ::testing::Test {
    // Installs a loop queue for each test. The destructor uninstalls it once the dialog is gone.
    std::shared_ptr<LoopQueue> loop = MainQueue::installLoop();
    RecordingWorkingPorts rows;
    vantrel::testing::RecordingSheets sheets;
    RecordingNewProjectPorts ports{rows, sheets};
    QTemporaryDir dir;
    fs::path t = fs::path(dir.path().toStdString());
    std::unique_ptr<SimpleDialogViewController> dialog;

    Dialog() {
        fs::create_directories(t / "site" / "css" / "src");
        fs::create_directories(t / "site" / "lib" / "x" / "site");
        fs::create_directories(t / "site2");
        fs::create_directories(t / "elsewhere");
        // site/out leads outside the project. css-link lies outside the project but leads into
        // site/css.
        fs::create_directory_symlink(t / "elsewhere", t / "site" / "out");
        fs::create_directory_symlink(t / "site" / "css", t / "css-link");
        ports.folder = (t / "site").string() + "/";
        dialog = std::make_unique<SimpleDialogViewController>(ports);
        dialog->resize(700, 480);
        dialog->show();
        dialog->wakeUp();
        QApplication::processEvents();
    }
    ~Dialog() override {
        // Destroys the dialog first, while the queue installed for it is still in place.
        dialog.reset();
        MainQueue::install(nullptr);
    }
    // Chooses `folder` in the style chooser's panel; the field's text afterwards.
    std::string choose(const fs::path& folder) {
        // Queues the folder as the panel double's answer, then mouseDown opens the chooser's
        // panel.
        ports.panelDouble.modalAnswers.push_back(folder.string());
        dialog->styleChooser()->mouseDown();
        return dialog->styleChooser()->text().toStdString();
    }
};

TEST_F(Dialog, ChooserKeepsToTheProjectFolder) {
    // The cases run in order on one chooser. A refused choice must leave the text of the previous
    // case, which is why before follows each case.
    struct Case {
        fs::path chosen;
        std::string shown;  // "" : refused, the text kept
    } cases[] = {
        {t / "site", "/"},
        {t / "site" / "css" / "src", "css/src"},
        {t / "site" / "lib" / "x" / "site", "lib/x/site"},
        {t / "css-link" / "src", "css/src"},  // a link into the project: its real place
        {t / "site2", ""},
        {t / "site" / "out", ""},  // a link out of the project
        {t / "missing", ""},
    };
    std::string before = dialog->styleChooser()->text().toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.string());
        const size_t sheetsBefore = sheets.all.size();
        const std::string shown = choose(c.chosen);
        if (c.shown.empty()) {
            EXPECT_EQ(shown, before);
            // Each refusal adds exactly one Warning sheet, while an accepted choice adds none.
            ASSERT_EQ(sheets.all.size(), sheetsBefore + 1);
            EXPECT_EQ(sheets.all.back().messageText, "Warning");
            EXPECT_EQ(sheets.all.back().informativeText, kOutside);
        } else {
            EXPECT_EQ(shown, c.shown);
            EXPECT_EQ(sheets.all.size(), sheetsBefore);
        }
        before = shown;
    }
    ASSERT_FALSE(ports.panelDouble.modals.empty());
    // The first panel is opened at the project folder, trailing slash included.
    EXPECT_EQ(ports.panelDouble.modals[0].startFolder, ports.folder);
    EXPECT_EQ(ports.panelDouble.modals[0].message,
              "Please select the directory location(s) that Vantrel should output preprocessed styles");

    // Cancel keeps the text; with no project folder every choice is refused.
    const std::string kept = dialog->styleChooser()->text().toStdString();
    dialog->styleChooser()->mouseDown();
    EXPECT_EQ(dialog->styleChooser()->text().toStdString(), kept);
    // Without a project folder, even site itself is refused with one more sheet.
    ports.folder.reset();
    const size_t sheetsBefore = sheets.all.size();
    EXPECT_EQ(choose(t / "site"), kept);
    EXPECT_EQ(sheets.all.size(), sheetsBefore + 1);
}

TEST_F(Dialog, ChooserNeverTakesTheCaret) {
    auto* field = dialog->prelocationChooser();
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
    // Tries to give the field focus, to show that it refuses it.
    field->setFocus();
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->explanation,
              "Please select the directory location that Vantrel should handle preprocessing, minification, etc");
    EXPECT_EQ(dialog->scriptChooser()->errorMessage, kOutside);
}

TEST_F(Dialog, ButtonsAndTheirActions) {
    EXPECT_EQ(dialog->simpleContinueCell()->standardBackground(), QColor(0, 174, 239));
    EXPECT_EQ(dialog->simpleContinueCell()->rollover(), QColor(0, 150, 206));
    EXPECT_EQ(dialog->simpleTellMeMoreCell()->standardBackground(), QColor(83, 83, 83));
    EXPECT_EQ(dialog->simpleCancelCell()->standardBackground(), QColor(98, 195, 146));
    saveShot(grabImage(dialog.get()), "simple-dialog");

    press(dialog->simpleContinueCell());
    EXPECT_EQ(ports.calls.back(), "setupSimpleConfig [] [] [] []") << "empty texts go on as they are";
    // The spaces around the hostname reach setupSimpleConfig unchanged.
    dialog->hostname()->setText(" localhost:8080 ");
    EXPECT_EQ(choose(t / "site" / "css" / "src"), "css/src");
    press(dialog->simpleContinueCell());
    EXPECT_EQ(ports.calls.back(), "setupSimpleConfig [ localhost:8080 ] [] [css/src] []");

    press(dialog->simpleTellMeMoreCell());
    EXPECT_EQ(ports.calls.back(), "openUrl https://docs.test/simple?warn=true");
    // Cancel records removeWorkingDirectory, then startThingsUp. The full list shows that no press
    // made any other call.
    press(dialog->simpleCancelCell());
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"setupSimpleConfig [] [] [] []",
                                                     "setupSimpleConfig [ localhost:8080 ] [] [css/src] []",
                                                     "openUrl https://docs.test/simple?warn=true",
                                                     "removeWorkingDirectory", "startThingsUp"}));
}

// Clicks each of the four tabs three times and compares a fresh grab with the earlier one. Equal
// images mean the clicks changed nothing that is drawn.
TEST(settings_shell, TabsDoNothing) {
    SettingsViewController settings;
    settings.resize(700, 400);
    settings.show();
    QApplication::processEvents();
    const QImage before = settings.grab().toImage();
    for (BoilerplateButtonCell* tab : {settings.generalButton(), settings.templatesButton(),
                                       settings.preprocessorsButton(), settings.optimiseButton()})
        for (int i = 0; i < 3; ++i) tab->click();
    QApplication::processEvents();
    EXPECT_EQ(settings.grab().toImage(), before);
    EXPECT_EQ(settings.generalButton()->text(), "General");
    EXPECT_EQ(settings.optimiseButton()->text(), "Optimise");
}

}  // namespace
