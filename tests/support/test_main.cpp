#include "platform/ui/basefont.h"
#include "platform/ui/dialogplacement.h"
#include "support/temphome.h"

#include <QApplication>
#include <gtest/gtest.h>

// Every test program runs with a Qt application on the offscreen platform and a CARTFEEDER_HOME of its own,
// so no test ever touches the real user's files; its windows have the program's font and placement.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("CARTFEEDER_BINARY"))
        qputenv("CARTFEEDER_BINARY", CF_CARTFEEDER_BINARY);
    if (!qEnvironmentVariableIsSet("CARTFEEDER_TEST_SOURCE_DIR"))
        qputenv("CARTFEEDER_TEST_SOURCE_DIR", CF_TEST_SOURCE_DIR);
    QApplication app(argc, argv);
    cf::InstallBaseFont();
    cf::InstallDialogPlacement();
    ::testing::InitGoogleTest(&argc, argv);
    cf::test::TempHome home;
    return RUN_ALL_TESTS();
}
