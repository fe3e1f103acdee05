#include "app/QordalApp.h"
#include "core/platform/Process.h"

int main(int argc, char** argv)
{
    // The program's own path names its companion files; argv[0] is only the fallback for a
    // system without /proc.
    std::string strProgram = GetModuleFileName();
    if (strProgram.empty() && argc > 0)
        strProgram = argv[0];
    CArguments args{strProgram};
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    CQordalApp theApp(std::move(args));
    return theApp.InitInstance(argc, argv);
}
