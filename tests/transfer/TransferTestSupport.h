#pragma once

// Helpers of the transfer dialog tests: reading the dialogs' controls and files, and acting on
// a running dialog from its own event loop when it reaches a given state.

#include "res/DialogTemplate.h"
#include "res/Resource.h"
#include "support/ScriptedServices.h"
#include "support/TestProcess.h"

#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

inline std::string ControlText(const QWidget* pDialog, int nID)
{
    const QLabel* pLabel = FindControl<QLabel>(pDialog, nID);
    return pLabel ? pLabel->text().toStdString() : std::string("<no control>");
}

inline std::string FileContents(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Makes strPath a device that refuses every write for lack of space, as a full disk does; false
// where device files cannot be made (not root).
inline bool MakeFullDevice(const std::string& strPath)
{
    return ::mknod(strPath.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
}

inline bool FileExists(const std::string& strPath)
{
    return std::ifstream(strPath).good();
}

inline void WriteFile(const std::string& strPath, const std::string& strContents)
{
    std::ofstream(strPath, std::ios::binary) << strContents;
}

// Bytes [nOffset, nOffset + nLength) of the test servers' files: byte i is i % 251.
inline std::string Pattern(std::size_t nOffset, std::size_t nLength)
{
    std::string str(nLength, '\0');
    for (std::size_t i = 0; i < nLength; ++i)
        str[i] = static_cast<char>((nOffset + i) % 251);
    return str;
}

// Runs action once, on the dialog's event loop, as soon as its status line reads strStatus
// (or at the first turn of the loop when strStatus is empty). The poll lives as long as the
// dialog.
inline void WhenStatus(QDialog* pDialog, const std::string& strStatus, std::function<void()> action)
{
    auto* pTimer = new QTimer(pDialog);
    pTimer->setInterval(2);
    QObject::connect(pTimer, &QTimer::timeout, pDialog, [=] {
        if (strStatus.empty() || ControlText(pDialog, IDC_STATUS) == strStatus) {
            pTimer->stop();
            action();
        }
    });
    pTimer->start();
}

// The texts of the message boxes shown since the last reset of the scripted services.
inline std::vector<std::string> Messages()
{
    std::vector<std::string> texts;
    for (const auto& message : CScriptedServices::Current().Messages())
        texts.push_back(message.strText);
    return texts;
}

// A transfer dialog that also records every text its status line gets.
template <class TDlg> class CStatusRecorder : public TDlg
{
public:
    using TDlg::SetStatus;
    void SetStatus(const std::string& strText) override
    {
        m_statuses.push_back(strText);
        TDlg::SetStatus(strText);
    }
    // The statuses without the name-resolution ones, which depend on the resolver.
    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> statuses;
        for (const std::string& str : m_statuses)
            if (str.rfind("Resolv", 0) != 0)
                statuses.push_back(str);
        return statuses;
    }
    std::vector<std::string> m_statuses;
};

// A scripted server from tests/servers, started for one test or suite.
inline std::unique_ptr<CTestProcess> StartServer(const QString& strScript,
                                                 const QStringList& args = {})
{
    std::unique_ptr<CTestProcess> pServer(CTestProcess::StartServer(strScript, args));
    EXPECT_TRUE(pServer->WaitReady()) << pServer->Output().toStdString();
    return pServer;
}
