#pragma once

// Helpers of the transfer dialog tests: reading the dialogs' controls and files, and acting on
// a running dialog from its own event loop when it reaches a given state.

#include "platform/Internet.h"
#include "res/DialogTemplate.h"
#include "res/Resource.h"
#include "support/ScriptedServices.h"
#include "support/TestProcess.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <arpa/inet.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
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

// A transfer dialog that also records every text its status line gets, and the caption at
// that moment.
template <class TDlg> class CStatusRecorder : public TDlg
{
public:
    using TDlg::SetStatus;
    void SetStatus(const std::string& strText) override
    {
        m_statuses.push_back(strText);
        SendToUiThread(this, [this] { m_titles.push_back(this->windowTitle().toStdString()); });
        TDlg::SetStatus(strText);
    }
    std::vector<std::string> m_titles;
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

// Presses the dialog's Cancel button nDelayMs after its event loop started, and times from
// there: Elapsed() after DoModal is how long the cancel took to end the dialog.
class CCancelTimer
{
public:
    CCancelTimer(QDialog* pDialog, int nDelayMs)
    {
        WhenStatus(pDialog, "", [=, this] {
            QTimer::singleShot(nDelayMs, pDialog, [=, this] {
                m_timer.start();
                FindControl<QPushButton>(pDialog, IDCANCEL)->click();
            });
        });
    }
    qint64 Elapsed() const { return m_timer.isValid() ? m_timer.elapsed() : -1; }

private:
    QElapsedTimer m_timer;
};

// A TCP port on 127.0.0.1 that takes connections (the system completes them) but never
// accepts one or says a word.
class CSilentListener
{
public:
    CSilentListener()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(m_socket, 16) == 0 &&
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &nLength) == 0)
            m_nPort = ntohs(address.sin_port);
    }
    ~CSilentListener() { close(m_socket); }
    CSilentListener(const CSilentListener&) = delete;
    CSilentListener& operator=(const CSilentListener&) = delete;
    int Port() const { return m_nPort; }

private:
    int m_socket = -1;
    int m_nPort = 0;
};

// Sets the layer's process-wide connect and receive timeouts for one test, and puts back the
// suites' 10 s when it ends.
class CProcessTimeouts
{
public:
    explicit CProcessTimeouts(DWORD dwTimeout) { Set(dwTimeout); }
    ~CProcessTimeouts() { Set(10000); }
    CProcessTimeouts(const CProcessTimeouts&) = delete;
    CProcessTimeouts& operator=(const CProcessTimeouts&) = delete;

private:
    static void Set(DWORD dwTimeout)
    {
        InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &dwTimeout, sizeof dwTimeout);
        InternetSetOption(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &dwTimeout, sizeof dwTimeout);
    }
};
