#pragma once

#include "platform/UserServices.h"

// The user services of the running program: Qt message boxes, the desktop's beep, a credentials
// dialog, and the desktop's handler for opening files.
class CDesktopServices : public IUserServices
{
public:
    int MessageBox(QWidget* pOwner, const std::string& strText, unsigned nType) override;
    void MessageBeep(unsigned nType) override;
    bool PromptCredentials(QWidget* pOwner, const std::string& strTarget, bool bProxy,
                           std::string& strUserName, std::string& strPassword) override;
    bool OpenWithAssociatedProgram(const std::string& strPath) override;
};
