/*
 * Starts a private dbus-daemon and runs python-dbusmock's NetworkManager template on it, so tests
 * can drive the mock over D-Bus. CPrivateSystemBus starts the daemon in its temporary folder and
 * points DBUS_SYSTEM_BUS_ADDRESS at it. Because of that, the python process started afterwards by
 * CMockNetworkManager joins this bus as its system bus. The mock then polls until NetworkManager's
 * name is owned. Its helpers send calls to the org.freedesktop.DBus.Mock interface and return the
 * first reply argument. The bus object has to outlive every mock made on it.
 */
#include "support/MockNetworkManager.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>

namespace {

const char* const DAEMON = "/usr/bin/dbus-daemon";

// Asks the process to end, then kills it after 3 s. A process that was never started is left
// alone.
void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

CPrivateSystemBus::CPrivateSystemBus()
{
    // Records whether the variable was set, so the destructor can tell an empty value from an
    // unset one.
    m_bHadAddress = qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS");
    m_oldAddress = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!QFile::exists(QString::fromLatin1(DAEMON))) {
        m_strWhyNot = QStringLiteral("no dbus-daemon (package dbus-daemon)");
        return;
    }
    // The session configuration lets anyone own any name, which a mock system service needs.
    m_daemon.start(QString::fromLatin1(DAEMON),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address"),
                    QStringLiteral("--address=unix:dir=") + m_dir.path()});
    // With --print-address the daemon writes its address once it listens, so the first output
    // marks it as ready.
    if (!m_daemon.waitForReadyRead(15000)) {
        m_strWhyNot = QStringLiteral("dbus-daemon did not start: ") +
                      QString::fromUtf8(m_daemon.readAllStandardError());
        return;
    }
    // The first stdout line is the address, for example unix:path=... inside m_dir.
    m_strAddress = QString::fromUtf8(m_daemon.readLine()).trimmed();
    // Processes started later inherit this value, and so does the mock's python process.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_strAddress.toUtf8());
}

CPrivateSystemBus::~CPrivateSystemBus()
{
    Stop(m_daemon);
    if (m_bHadAddress)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_oldAddress);
    else
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

CMockNetworkManager::CMockNetworkManager(const CPrivateSystemBus& bus)
{
    // Qt connection names are shared across the process, and connectToBus with a used name returns
    // the existing connection. The counter therefore gives each mock its own name.
    static int s_nCount = 0;
    m_strName = QStringLiteral("mock-nm-control-%1").arg(++s_nCount);
    m_pBus =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.Address(), m_strName));
    // The mock logs every call on its output; its errors go to the test's.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                     QStringLiteral("--template"),
                     QStringLiteral(QORDAL_TEST_SERVERS "/nm_template.py")});
    QDeadlineTimer deadline(30000);
    // Stops early if python exits. waitForFinished(20) serves both as a 20 ms pause and as a check
    // for exit.
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        if (m_pBus->interface()->isServiceRegistered(
                QStringLiteral("org.freedesktop.NetworkManager"))) {
            m_bReady = true;
            return;
        }
        m_process.waitForFinished(20);
    }
    // This point is reached on timeout or when the process ended before taking the name.
    m_strWhyNot = QStringLiteral("the mock NetworkManager did not start (python3-dbusmock?)");
}

CMockNetworkManager::~CMockNetworkManager()
{
    Stop(m_process);
    // The connection object is released before its name is disconnected.
    m_pBus.reset();
    QDBusConnection::disconnectFromBus(m_strName);
}

QVariantList CMockNetworkManager::Call(const QString& strMethod, const QVariantList& args)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop"),
        QStringLiteral("org.freedesktop.DBus.Mock"), strMethod);
    message.setArguments(args);
    // Blocks for up to 10 s. An error reply yields an empty list, so value(0) gives an empty
    // string or 0 to the helpers below.
    const QDBusMessage reply = m_pBus->call(message, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments() : QVariantList{};
}

QString CMockNetworkManager::AddProfile(const QString& strKind, const QString& strId)
{
    return Call(QStringLiteral("AddProfile"), {strKind, strId}).value(0).toString();
}

QString CMockNetworkManager::AddActive(const QString& strProfilePath, unsigned nState)
{
    return Call(QStringLiteral("AddActive"), {strProfilePath, nState}).value(0).toString();
}

void CMockNetworkManager::SetActivation(const QString& strId, const QString& strBehaviour,
                                        unsigned nDelayMs)
{
    Call(QStringLiteral("SetActivation"), {strId, strBehaviour, nDelayMs});
}

QStringList CMockNetworkManager::Journal()
{
    return Call(QStringLiteral("Journal"), {}).value(0).toStringList();
}

unsigned CMockNetworkManager::ActiveState(const QString& strActivePath)
{
    return Call(QStringLiteral("ActiveState"), {strActivePath}).value(0).toUInt();
}
