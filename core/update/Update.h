#pragma once

#include <functional>
#include <string>

class CUpdateSource;

// What a self-update needs of the window it runs from: its downloads show their progress there,
// its long checks leave the window answering, and the user is told there what went wrong.
class IUpdateView
{
public:
    virtual ~IUpdateView() = default;

    enum class EFetched { Stored, Failed, NotFound };
    // Downloads strUrl into strPath, replacing what is there without a question and checking the
    // server's certificate strictly, while showing its progress. Stored once the whole body is
    // in place; a failure has been reported to the user (a cancel needs no word). With
    // bSignature, a server that answers without the file gives NotFound, reported by nobody.
    virtual EFetched Download(const std::string& strUrl, const std::string& strPath,
                              bool bSignature) = 0;
    // Runs work that takes long (hashing a program) while the window goes on answering; returns
    // when it is done.
    virtual void RunLong(const std::function<void()>& work) = 0;
    // Tells the user strText in a message box of the style nType (MB_ICON...).
    virtual void Tell(const std::string& strText, unsigned nType) = 0;
};

// One self-update from source into the program's folder (strBase: "<folder>/<name>.", the
// running program strProgram).
//
// The files are downloaded into a folder of this update's own beside the program, held open
// and checked through that descriptor. The configuration's signature must name it, no older
// than the one last installed; only then is it renamed onto "<base>ini" and its version
// remembered. The program's must name it, for this machine, no older than the running one;
// only then is it given the running program's permission bits and renamed onto "<base>new". A
// file that fails its check is deleted and the user is told, once, what was left unchanged; a
// failed or cancelled download is reported by the view alone. True when "<base>new" is ready
// for the restart.
bool RunUpdate(IUpdateView& view, const CUpdateSource& source, const std::string& strBase,
               const std::string& strProgram);

// Hands over to the updated program (restart step 1, with "<base>new"), once RunUpdate has
// made it ready. The user is told first when the running program has file capabilities,
// which the program written anew will lack, with the command that gives them again. When it
// cannot be started, "<base>new" is deleted and the user told; then false, and the program
// goes on.
bool LaunchUpdatedProgram(IUpdateView& view, const std::string& strBase,
                          const std::string& strProgram);
