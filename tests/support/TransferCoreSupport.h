#pragma once

// Helpers of the transfer tests that need no window: the test servers' files and patterns, the
// servers themselves, a listener that never answers, the layer's process-wide timeouts, and the
// fixtures the worker and dialog suites share.

#include "core/platform/Internet.h"
#include "core/transfer/ftp/FtpTransfer.h"
#include "support/TestProcess.h"

#include <QDir>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

// A scripted server from tests/servers, started for one test or suite.
inline std::unique_ptr<CTestProcess> StartServer(const QString& strScript,
                                                 const QStringList& args = {})
{
    std::unique_ptr<CTestProcess> pServer(CTestProcess::StartServer(strScript, args));
    EXPECT_TRUE(pServer->WaitReady()) << pServer->Output().toStdString();
    return pServer;
}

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

// What every transfer suite starts with: no proxy of the environment (the tests talk to their
// own servers only), and the layer's connect and receive timeouts at 10 s.
inline void UseOwnServersOnly()
{
    for (const char* psz : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ftp_proxy",
                            "FTP_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(psz);
    DWORD dwTimeout = 10000;
    InternetSetOption(nullptr, INTERNET_OPTION_RECEIVE_TIMEOUT, &dwTimeout, sizeof dwTimeout);
    InternetSetOption(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &dwTimeout, sizeof dwTimeout);
}

// The base of the HTTP suites: one test server for the suite, a folder for each test's files.
class CHttpTransferTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        UseOwnServersOnly();
        s_pServer = StartServer("http_server.py").release();
    }
    static void TearDownTestSuite()
    {
        delete s_pServer;
        s_pServer = nullptr;
    }

    static std::string Url(const std::string& strPath, int nPort = 0)
    {
        return "http://127.0.0.1:" + std::to_string(nPort ? nPort : s_pServer->Port()) + strPath;
    }
    std::string LocalPath(const char* pszName = "download.bin") const
    {
        return m_dir.filePath(pszName).toStdString();
    }

    static inline CTestProcess* s_pServer = nullptr;
    QTemporaryDir m_dir;
};

// The base of the FTP suites: a folder for each test, whose "root" the servers serve, starting
// with data.bin of 70000 bytes.
class CFtpTransferTest : public ::testing::Test
{
protected:
    static constexpr const char* kUser = "ann";
    static constexpr const char* kPassword = "pw";

    static void SetUpTestSuite() { UseOwnServersOnly(); }
    void SetUp() override
    {
        ASSERT_TRUE(QDir(m_dir.path()).mkdir("root"));
        WriteFile(RemotePath("data.bin"), Pattern(0, 70000));
    }

    // A server on the root folder with the given switches; ann may log in.
    std::unique_ptr<CTestProcess> Server(QStringList switches = {})
    {
        switches = QStringList{m_dir.filePath("root"), "--user", kUser, "--password", kPassword} +
                   switches;
        return StartServer("ftp_server.py", switches);
    }
    // A passive download of strRemote into strLocal, without a question.
    static CFtpTransferSettings Settings(int nPort, const std::string& strRemote,
                                         const std::string& strLocal)
    {
        CFtpTransferSettings settings;
        settings.m_strServer = "127.0.0.1";
        settings.m_nPort = static_cast<INTERNET_PORT>(nPort);
        settings.m_strRemoteFile = strRemote;
        settings.m_strLocalFile = strLocal;
        settings.m_strUserName = kUser;
        settings.m_strPassword = kPassword;
        settings.m_bPromptOverwrite = false;
        settings.m_bPassive = true;
        return settings;
    }
    std::string RemotePath(const char* pszName) const
    {
        return m_dir.filePath(QStringLiteral("root/") + pszName).toStdString();
    }
    std::string LocalPath(const char* pszName = "local.bin") const
    {
        return m_dir.filePath(pszName).toStdString();
    }

    QTemporaryDir m_dir;
};
