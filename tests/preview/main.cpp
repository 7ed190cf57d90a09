// The preview tests start processes and draw placeholder pictures: a QGuiApplication (offscreen)
// serves both.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "ui/QtPlaceholderRenderer.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    vantrel::registerQtPlaceholderRenderer();  // as the program and the harness do
    return RUN_ALL_TESTS();
}
