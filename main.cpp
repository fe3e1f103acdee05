/*
 * Builds the application from the executable's path and arguments, then runs it.
 */
#include "platform/Process.h"
#include "shell/QordalApp.h"

int main(int argc, char** argv)
{
    CQordalApp theApp(CQordalCommandLine::FromArgv(GetModuleFileName(), argc, argv));
    return theApp.InitInstance(argc, argv);
}
