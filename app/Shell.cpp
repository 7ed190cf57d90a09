/*
 * Maps each Screen to a fixed class-name string.
 */
#include "app/Shell.h"

namespace vantrel {

// Every enumerator has a case; a value outside the enum falls through to "".
const char* screenClassName(Screen screen) {
    switch (screen) {
        case Screen::Working: return "WorkingViewController";
        case Screen::NewProject: return "NewProjectViewController";
        case Screen::SimpleDialog: return "SimpleDialogViewController";
        case Screen::Settings: return "SettingsViewController";
        case Screen::Login: return "WhiteLoginViewController";
        case Screen::Signup: return "WhiteSignupViewController";
    }
    return "";
}

}  // namespace vantrel
