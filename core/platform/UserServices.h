#pragma once

#include <string>

class QWidget;

// Message-box styles and beep kinds, with their classic values.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;

// Everything the program shows to or asks of the user outside its own windows goes through
// here, so tests can script the answers and record what was shown. Call only on the UI thread.
class IUserServices
{
public:
    virtual ~IUserServices() = default;

    // Modal message box; returns IDOK, IDYES or IDNO.
    virtual int MessageBox(QWidget* pOwner, const std::string& strText, unsigned nType) = 0;
    virtual void MessageBeep(unsigned nType) = 0;
    // Asks for a user name and password for strTarget (a server, or a proxy when bProxy);
    // the fields come in filled with what is known. True means the user chose to retry.
    virtual bool PromptCredentials(QWidget* pOwner, const std::string& strTarget, bool bProxy,
                                   std::string& strUserName, std::string& strPassword) = 0;
    // Opens a file with the program the desktop associates with it; false when that failed.
    virtual bool OpenWithAssociatedProgram(const std::string& strPath) = 0;
    // Asks where to save a file (strFilter as "PNG images (*.png)"), starting at strSuggested;
    // empty when the user cancelled. Services that save nothing leave it at that.
    virtual std::string AskSaveFileName(QWidget* /*pOwner*/, const std::string& /*strTitle*/,
                                        const std::string& /*strSuggested*/,
                                        const std::string& /*strFilter*/)
    {
        return std::string();
    }
};

// The services in force: the desktop's own in the program, a scripted one in tests.
IUserServices& UserServices();
void SetUserServices(IUserServices* pServices);
