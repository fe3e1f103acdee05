#pragma once

#include <string>

// Where the program keeps its files. Two ways:
// - beside the program (portable): its folder is writable, so the configuration, the results
//   log and the download's file are its companion files, named from the base path
//   ("/home/u/qordal/qordal." + "ini", "txt", "tmp");
// - per user (installed): the program lies under /usr or in a folder its user cannot write, which
//   the package manager owns. The configuration is $XDG_CONFIG_HOME/qordal/qordal.ini
//   (~/.config), made from the packaged example on the first start; the log and the download's
//   file lie in $XDG_STATE_HOME/qordal/ (~/.local/state), a folder of the user's own, never a
//   folder shared with others such as /tmp.

// What the per-user paths are taken from: the variables as the process has them.
struct CPathEnvironment
{
    std::string strHome;
    std::string strXdgConfigHome;
    std::string strXdgStateHome;

    // The process's own; a HOME that is unset or relative falls back on the user's entry in
    // the password database.
    static CPathEnvironment FromProcess();
};

struct CPaths
{
    bool bInstalled = false;
    // The stem of the companion files; the self-update names its files from it (portable only).
    std::string strBasePath;
    std::string strConfig;
    std::string strLog;
    // Names the download's file in messages; the file itself is nameless, in this folder.
    std::string strTemp;
    // The folder of the log and the download's file.
    std::string strStateFolder;
    // Installed: the example the per-user configuration is made from on the first start
    // (<prefix>/share/qordal/qordal.ini, found from the program's own folder).
    std::string strPackagedConfig;
    // One line on why the files are where they are.
    std::string strWhy;
};

// True when the program at strProgramPath is installed: it lies under /usr, or its folder is
// not writable by this process.
bool IsInstalledProgram(const std::string& strProgramPath);

// The paths of the program at strProgramPath, installed or not, in the environment env.
CPaths ChoosePaths(const std::string& strProgramPath, bool bInstalled, const CPathEnvironment& env);

// ChoosePaths for this process.
CPaths PathsOfProgram(const std::string& strProgramPath);

// Installed, on the first start: makes the per-user configuration from the packaged example
// (folders created 0700, the file 0600, as it may hold passwords) and sets strNotice to tell the
// user where it is. Leaves an existing configuration alone, and does nothing beside the program
// or without a packaged example. False, with why in strError, when the copy fails.
bool PrepareUserConfig(const CPaths& paths, std::string& strNotice, std::string& strError);

// Creates the state folder (0700) when it is missing, so the log and the download's file can be
// made there. False, with why in strError, when it cannot be made.
bool PrepareStateFolder(const CPaths& paths, std::string& strError);
