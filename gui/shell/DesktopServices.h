#pragma once

#include "core/platform/UserServices.h"

// The user services of the running program: Qt message boxes, the desktop's beep, a credentials
// dialog, and the desktop's handler for opening files.
class CDesktopServices : public IUserServices
{
public:
    int MessageBox(QWidget* pOwner, const std::string& strText, unsigned nType) override;
    void MessageBeep(unsigned nType) override;
    bool PromptCredentials(QWidget* pOwner, const std::string& strTarget, bool bProxy,
                           std::string& strUserName, std::string& strPassword) override;
    // Runs xdg-open and waits, with the window still painting, until it ends or m_nOpenWaitMs
    // have passed: a status other than 0 (no program for the file, or one that could not start)
    // is a failure; one still running then has started its program (a terminal editor stays
    // in the foreground) and is left to it.
    bool OpenWithAssociatedProgram(const std::string& strPath) override;
    std::string AskSaveFileName(QWidget* pOwner, const std::string& strTitle,
                                const std::string& strSuggested,
                                const std::string& strFilter) override;

    int m_nOpenWaitMs = 10000;
    // The program that opens a file; the desktop's own unless a test names another.
    std::string m_strOpener = "xdg-open";
};
