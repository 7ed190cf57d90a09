// The interface tests draw widgets and placeholder pictures offscreen, which needs a QApplication
// (CTest runs them with QT_QPA_PLATFORM=offscreen). Before the application object exists, the
// placeholder renderer is asked once, to check that it answers nothing instead of letting QFont
// abort.
#include <gtest/gtest.h>

#include <QApplication>

#include "PlaceholderTestSupport.h"
#include "ui/QtPlaceholderRenderer.h"

namespace vantrel::test {
bool renderedWithoutApplication = true;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    vantrel::test::renderedWithoutApplication =
        vantrel::QtPlaceholderRenderer().render(300, 200, "DCDCDC", "000000", "300 x 200").has_value();
    // Test discovery runs this program outside CTest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
