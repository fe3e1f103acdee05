#include "app/QordalApp.h"
#include "core/platform/Process.h"

int main(int argc, char** argv)
{
    // The program's own path names its companion files; argv[0] is only the fallback for a
    // system without /proc.
    std::string strProgram = GetModuleFileName();
    if (strProgram.empty() && argc > 0)
        strProgram = argv[0];
    CQordalApp theApp(CQordalCommandLine::FromArgv(strProgram, argc, argv));
    return theApp.InitInstance(argc, argv);
}
