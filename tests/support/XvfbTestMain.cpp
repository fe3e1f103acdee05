// main() of the window tests that need a real window system (the caption the window manager is
// given, text measured as X11 renders it): a virtual X server of the test's own on a display that
// is free (Xvfb picks it and says which), the real widgets on Qt's X11 platform, and the scripted
// user services. Listing the tests starts no server.
#include "support/ScriptedServices.h"

#include <QApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Xvfb's screen. Large enough that windows at twice the scale still fit their texts on it.
const char* const SCREEN = "3840x2400x24";
// How long Xvfb may take to come up: seconds where a hang would take forever.
constexpr int START_TIMEOUT_MS = 30000;

// Starts Xvfb; its process ID and display (":3"), or -1 with the reason on stderr.
pid_t StartXvfb(std::string& strDisplay)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        perror("pipe2");
        return -1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return -1;
    }
    if (pid == 0) {
        // The server ends with the test, even when the test is killed for running too long.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // -displayfd: the server takes the first free display and writes its number there.
        if (fds[1] == 3)
            fcntl(3, F_SETFD, 0);
        else
            dup2(fds[1], 3);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", SCREEN, "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        perror("Xvfb (install the test packages: tools/setup.sh --tests)");
        _exit(127);
    }
    close(fds[1]);
    std::string strNumber;
    pollfd pfd{fds[0], POLLIN, 0};
    while (strNumber.find('\n') == std::string::npos && poll(&pfd, 1, START_TIMEOUT_MS) > 0) {
        char buffer[16];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        strNumber.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (strNumber.find('\n') == std::string::npos) {
        fprintf(stderr, "Xvfb did not start\n");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    strDisplay = ":" + strNumber.substr(0, strNumber.find('\n'));
    return pid;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    std::string strDisplay;
    const pid_t pidXvfb = StartXvfb(strDisplay);
    if (pidXvfb < 0)
        return 1;
    setenv("DISPLAY", strDisplay.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    int nResult = 1;
    {
        QApplication app(argc, argv);
        CScriptedServices services;
        SetUserServices(&services);
        nResult = RUN_ALL_TESTS();
        SetUserServices(nullptr);
    }
    kill(pidXvfb, SIGTERM);
    while (waitpid(pidXvfb, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nResult;
}
