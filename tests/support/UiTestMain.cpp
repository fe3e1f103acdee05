// main() of the window tests: the real widgets on the offscreen platform, with the scripted
// user services installed before any window exists.
#include "support/ScriptedServices.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    CScriptedServices services;
    SetUserServices(&services);
    const int nResult = RUN_ALL_TESTS();
    SetUserServices(nullptr);
    return nResult;
}
