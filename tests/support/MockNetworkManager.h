#pragma once

// A NetworkManager for the dial-up tests: python-dbusmock's template (tests/servers/
// nm_template.py) on a private system bus, a dbus-daemon of the test's own that
// DBUS_SYSTEM_BUS_ADDRESS names while the bus object lives.
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// QStrings in test failure messages.
inline void PrintTo(const QString& str, std::ostream* pStream)
{
    *pStream << '"' << str.toStdString() << '"';
}

// NMActiveConnectionState values.
constexpr unsigned NM_ACTIVATING = 1;
constexpr unsigned NM_ACTIVATED = 2;
constexpr unsigned NM_DEACTIVATING = 3;
constexpr unsigned NM_DEACTIVATED = 4;

class CPrivateSystemBus
{
public:
    CPrivateSystemBus();
    ~CPrivateSystemBus();
    CPrivateSystemBus(const CPrivateSystemBus&) = delete;
    CPrivateSystemBus& operator=(const CPrivateSystemBus&) = delete;

    bool IsValid() const { return !m_strAddress.isEmpty(); }
    QString WhyNot() const { return m_strWhyNot; }
    QString Address() const { return m_strAddress; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_strAddress;
    QString m_strWhyNot;
    QByteArray m_oldAddress;
    bool m_bHadAddress = false;
};

class CMockNetworkManager
{
public:
    // Starts the mock on the bus and waits until it owns NetworkManager's name.
    explicit CMockNetworkManager(const CPrivateSystemBus& bus);
    ~CMockNetworkManager();
    CMockNetworkManager(const CMockNetworkManager&) = delete;
    CMockNetworkManager& operator=(const CMockNetworkManager&) = delete;

    bool IsReady() const { return m_bReady; }
    QString WhyNot() const { return m_strWhyNot; }

    // kind: a connection type ("pppoe", "802-3-ethernet", ...) or "bluetooth-dun" /
    // "bluetooth-panu". Returns the profile's object path.
    QString AddProfile(const QString& strKind, const QString& strId);
    // An active connection of the profile at strProfilePath; returns its object path.
    QString AddActive(const QString& strProfilePath, unsigned nState);
    // How the profile's next activations go: "up", "fail", "vanish", "never" or "refuse",
    // after nDelayMs; "slow": ActivateConnection answers only after nDelayMs, then up; "stall":
    // it answers, and then NetworkManager answers nothing for nDelayMs.
    void SetActivation(const QString& strId, const QString& strBehaviour, unsigned nDelayMs = 0);
    // "ActivateConnection <id>" and "DeactivateConnection <id>", in the order asked.
    QStringList Journal();
    // The state of an active connection; 0 when it is gone.
    unsigned ActiveState(const QString& strActivePath);

private:
    QVariantList Call(const QString& strMethod, const QVariantList& args);

    QString m_strName;
    std::unique_ptr<QDBusConnection> m_pBus;
    QProcess m_process;
    bool m_bReady = false;
    QString m_strWhyNot;
};

// A fixture with a private system bus for each of its tests, made after TBase's own set-up; a
// test is skipped where no bus can be had (no dbus-daemon). The bus's connections need the
// process's QCoreApplication, made here when TBase has none.
template <class TBase> class CWithPrivateBus : public TBase
{
protected:
    static void SetUpTestSuite()
    {
        TBase::SetUpTestSuite();
        static int argc = 1;
        static char arg0[] = "qordal_test";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void SetUp() override
    {
        TBase::SetUp();
        if (this->IsSkipped())
            return;
        m_pBus = std::make_unique<CPrivateSystemBus>();
        if (!m_pBus->IsValid())
            GTEST_SKIP() << m_pBus->WhyNot().toStdString();
    }

    std::unique_ptr<CPrivateSystemBus> m_pBus;
};
