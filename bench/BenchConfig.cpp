// The main window opened on a configuration file of the largest size it reads, made of the
// shortest lines of one kind; prints the time to show the window and the memory it added.
// Usage: qordal_bench_config sections|entries|mixed
#include "core/config/IspConfig.h"
#include "core/platform/UserServices.h"
#include "gui/mainwnd/QordalDlg.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Answers every user-service call without a window, so nothing waits for a person: each message is
// printed to stderr and acknowledged, credentials are declined and no file is opened.
class CBenchServices : public IUserServices
{
public:
    // Whatever buttons the box asks for, it returns IDOK.
    int MessageBox(QWidget*, const std::string& strText, unsigned) override
    {
        std::fprintf(stderr, "message: %s\n", strText.c_str());
        return IDOK;
    }
    void MessageBeep(unsigned) override {}
    bool PromptCredentials(QWidget*, const std::string&, bool, std::string&, std::string&) override
    {
        // Declining leaves the two output strings as they came in.
        return false;
    }
    bool OpenWithAssociatedProgram(const std::string&) override { return false; }
};

// Resident memory in KiB: "VmRSS" now, "VmHWM" the peak.
long StatusKiB(const char* pszField)
{
    // Linux only. A missing file or field gives 0, so the printed memory figure would then be
    // meaningless rather than an error.
    std::ifstream status("/proc/self/status");
    std::string strLine;
    // A status line reads like "VmRSS:    5120 kB". The prefix test finds the field, the substring
    // starts past the field and its colon, and stol skips the blanks and stops at " kB", giving
    // 5120.
    while (std::getline(status, strLine))
        if (strLine.rfind(pszField, 0) == 0)
            return std::stol(strLine.substr(std::strlen(pszField) + 1));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The indices match apszKinds. A "mixed" line is a section header and an entry together.
    const char* const apszLines[] = {"[a]\n", "Server=x\n", "[a]\nServer=x\n"};
    const char* const apszKinds[] = {"sections", "entries", "mixed"};
    int nKind = -1;
    // Any argument count other than two leaves nKind at -1, which leads to the usage message.
    for (int i = 0; i < 3; ++i)
        if (argc == 2 && std::strcmp(argv[1], apszKinds[i]) == 0)
            nKind = i;
    if (nKind < 0) {
        std::fprintf(stderr, "usage: %s sections|entries|mixed\n", argv[0]);
        return 2;
    }
    // This must be set before QApplication is made, so the window needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CBenchServices services;
    SetUserServices(&services);
    QTemporaryDir dir;
    // The settings the window reads and writes then land in the temporary folder, which is removed
    // at exit.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());

    // The "entries" kind starts with one header so its entries belong to a section. The loop adds
    // lines while the next one still fits, so an entries file is 4 + 9k bytes, the largest such
    // size not above kMaxFileSize.
    std::string strFile = nKind == 1 ? "[a]\n" : "";
    while (strFile.size() + std::strlen(apszLines[nKind]) <= CIspConfig::kMaxFileSize)
        strFile += apszLines[nKind];
    const std::string strProgram = dir.path().toStdString() + "/qordal";
    std::ofstream(strProgram + ".ini", std::ios::binary) << strFile;

    // The printed figure is the process's peak (VmHWM) minus this, taken before the window exists.
    const long nBefore = StatusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    CQordalDlg dlg(strProgram);
    dlg.show();
    // One pass over the pending events lets the show's layout and painting happen inside the timed
    // span.
    QApplication::processEvents();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::printf("%-8s %zu bytes: %d top-level items, shown in %lld ms, %ld KiB added (peak)\n",
                apszKinds[nKind], strFile.size(), dlg.m_treeIsp->topLevelItemCount(),
                static_cast<long long>(ms.count()), StatusKiB("VmHWM") - nBefore);
    return 0;
}
