// A whole run of the main window (offscreen) with only the Bezeq download row, timed from Start
// to the result line, for the download benchmark. Prints three figures: the throughput in bytes
// per second ($QORDAL_BENCH_BYTES, the file's size, over the time), the seconds from Start to
// the result line, and the rate the result line reports, in bytes per second. The program lies
// in DIR, so its temporary file lands there. $QORDAL_BENCH_BLOCK_UI=AFTER,FOR keeps the UI
// thread busy for FOR ms from AFTER ms after Start, as a slow desktop would.
//   qordal_bench_window DIR DOWNLOAD [FILENAME]
#include "core/config/Settings.h"
#include "core/platform/Internet.h"
#include "core/platform/UserServices.h"
#include "gui/mainwnd/QordalDlg.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Nothing may wait for a person here: every question is answered and every message printed.
class CBenchServices : public IUserServices
{
public:
    int MessageBox(QWidget*, const std::string& strText, unsigned nType) override
    {
        std::fprintf(stderr, "message: %s\n", strText.c_str());
        return (nType & 0xF) == MB_YESNO ? IDYES : IDOK;
    }
    void MessageBeep(unsigned) override {}
    bool PromptCredentials(QWidget*, const std::string&, bool, std::string&, std::string&) override
    {
        return false;
    }
    bool OpenWithAssociatedProgram(const std::string&) override { return true; }
};

// The rate of a result line "... at 1234 KB/Sec" (or "... at 512 Bytes/Sec") in bytes per
// second; 0 when it has none.
double ReportedRate(const std::string& strResults)
{
    const std::size_t nAt = strResults.find(" at ");
    if (nAt == std::string::npos)
        return 0.0;
    std::istringstream in(strResults.substr(nAt + 4));
    in.imbue(std::locale::classic());
    double dblFigure = 0.0;
    std::string strUnit;
    in >> dblFigure >> strUnit;
    // KB/Sec shows bytes per millisecond; Bytes/Sec that times 1024.
    const double dblPerMs = strUnit.rfind("Bytes", 0) == 0 ? dblFigure / 1024.0 : dblFigure;
    return dblPerMs * 1000.0;
}

// Blocks the UI thread for nForMs, nAfterMs after now, from $QORDAL_BENCH_BLOCK_UI.
void ScheduleBusyUiThread()
{
    const char* pszBlock = std::getenv("QORDAL_BENCH_BLOCK_UI");
    int nAfterMs = 0;
    int nForMs = 0;
    if (!pszBlock || std::sscanf(pszBlock, "%d,%d", &nAfterMs, &nForMs) != 2)
        return;
    QTimer::singleShot(nAfterMs, Qt::PreciseTimer, qApp, [nForMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(nForMs));
    });
}

int Usage(const char* pszProgram)
{
    std::fprintf(stderr, "usage: %s DIR DOWNLOAD [FILENAME]\n", pszProgram);
    return 2;
}

int Window(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return Usage(argv[0]);
    const std::string strDir = argv[1];
    const std::string strProgram = strDir + "/qordal";
    std::ofstream(strProgram + ".ini")
        << "[Bezeq]\nDownload=" << argv[2] << "\nFilename=" << (argc == 4 ? argv[3] : "") << "\n";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", (strDir + "/config").c_str());
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qordal"));
    CBenchServices services;
    SetUserServices(&services);
    CSettings::SetRegistryKey("Brennock");
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                           QStringLiteral("Brennock"), QStringLiteral("qordal"));
        settings.setValue(QStringLiteral("AutoDial"), 0);
        settings.setValue(QStringLiteral("List"), 2); // the Bezeq download only
    }
    CQordalDlg dlg(strProgram);
    dlg.show();
    auto* pStart = dlg.findChild<QPushButton*>(QStringLiteral("id1"));
    const auto start = Clock::now();
    ScheduleBusyUiThread();
    pStart->click();
    do
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    while (!pStart->isEnabled());
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    SetUserServices(nullptr);
    const std::string& strResults = dlg.m_strResults;
    if (strResults.find(" at ") == std::string::npos) {
        std::fprintf(stderr, "the download failed: %s", strResults.c_str());
        return 1;
    }
    std::fprintf(stderr, "%s", strResults.c_str());
    // The bytes of the file, as the server has it: the caller knows.
    const char* pszBytes = std::getenv("QORDAL_BENCH_BYTES");
    std::printf("%.0f %.4f %.0f\n", (pszBytes ? std::atof(pszBytes) : 0.0) / elapsed.count(),
                elapsed.count(), ReportedRate(strResults));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!InternetStartup())
        return 2;
    const int nResult = Window(argc, argv);
    InternetCleanup();
    return nResult;
}
