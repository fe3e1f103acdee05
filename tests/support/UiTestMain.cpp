// main() of the window tests: the real widgets on the offscreen platform, with the scripted
// user services installed before any window exists.
#include "support/ScriptedServices.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The machine's own NetworkManager is never reached: no window test lists or hangs up a
    // real connection. The dial-up tests start a system bus of their own.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qordal-test/system_bus_socket");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    CScriptedServices services;
    SetUserServices(&services);
    const int nResult = RUN_ALL_TESTS();
    SetUserServices(nullptr);
    return nResult;
}
