// The platform tests run on a Qt core application: the Qt main queue, timers, local sockets and
// D-Bus need one. The loop runs only where a test runs it.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
