#pragma once

#include "core/update/RestartProtocol.h"

#include <string>

// The program's one application object: the arguments, the pending restart step of a
// self-update, the network library, the settings location and the main dialog.
class CQordalApp
{
public:
    explicit CQordalApp(CArguments args);

    // Runs the program to its end; the process then exits with the result: 0 for the window
    // and the restart steps, the command line's own exit status for its options.
    int InitInstance(int& argc, char** argv);
    // Names the running application (strProgramPath: the program) and gives it its icon.
    static void InitApplication(const std::string& strProgramPath);
    // Installed: makes the user's configuration on the first start, telling the user where it
    // is, and the folder of the log.
    static void PrepareUserFiles(const std::string& strProgramPath);

    CArguments m_args;
};
