#pragma once

// The main dialog on the offscreen platform, with its program in a folder of the test's own and
// its settings in a private place.
#include "core/resources/Resource.h"
#include "gui/mainwnd/QordalDlg.h"
#include "gui/shell/DialogTemplate.h"
#include "support/ScriptedServices.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

// Counts the paint events a widget receives.
class CPaintCounter : public QObject
{
public:
    explicit CPaintCounter(QWidget* pWidget) { pWidget->installEventFilter(this); }
    int m_nPaints = 0;

protected:
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint)
            ++m_nPaints;
        return false;
    }
};

class CQordalDlgFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pSettingsDir = new QTemporaryDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, s_pSettingsDir->path());
        QCoreApplication::setOrganizationName(QStringLiteral("Brennock"));
        QCoreApplication::setApplicationName(QStringLiteral("qordal"));
    }
    static void TearDownTestSuite()
    {
        delete s_pSettingsDir;
        s_pSettingsDir = nullptr;
    }

    void SetUp() override
    {
        CScriptedServices::Current().Reset();
        Settings().clear();
        // Update now is enabled only with an update server to update from; the dialogs of the
        // tests have one, which they never reach.
        Store("UpdateUrl", QStringLiteral("https://127.0.0.1:1/"));
        m_strProgram = m_dir.path().toStdString() + "/qordal";
    }

    static QSettings Settings()
    {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brennock"),
                         QStringLiteral("qordal"));
    }
    static void Store(const char* pszName, const QVariant& value)
    {
        Settings().setValue(QLatin1String(pszName), value);
    }
    static QVariant Stored(const char* pszName) { return Settings().value(QLatin1String(pszName)); }

    void WriteIni(const std::string& strContents) const
    {
        std::ofstream(m_strProgram + ".ini", std::ios::binary) << strContents;
    }
    std::string LogPath() const { return m_strProgram + ".txt"; }
    std::string ReadLog() const { return ReadFile(LogPath()); }

    // The dialog, initialised and shown as the program shows it.
    std::unique_ptr<CQordalDlg> Open() const
    {
        auto pDlg = std::make_unique<CQordalDlg>(m_strProgram);
        pDlg->show();
        return pDlg;
    }

    template <typename T> static T* Control(const CQordalDlg& dlg, int nID)
    {
        T* pControl = FindControl<T>(&dlg, nID);
        EXPECT_NE(pControl, nullptr) << nID;
        return pControl;
    }

    static void CheckRows(CQordalDlg& dlg, unsigned nMask)
    {
        for (int i = 0; i < ACTION_COUNT; ++i)
            dlg.m_listActions->item(i, 0)->setCheckState((nMask >> i) & 1 ? Qt::Checked
                                                                          : Qt::Unchecked);
    }
    static std::vector<DWORD> RowColors(const CQordalDlg& dlg)
    {
        std::vector<DWORD> colors;
        for (int i = 0; i < ACTION_COUNT; ++i)
            colors.push_back(dlg.m_listActions->item(i, 0)->data(Qt::UserRole).toUInt());
        return colors;
    }

    // Presses Start and lets the posted steps run until the buttons are given back.
    static bool RunToEnd(CQordalDlg& dlg)
    {
        QPushButton* pStart = FindControl<QPushButton>(&dlg, IDOK);
        pStart->click();
        QDeadlineTimer deadline(120000);
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        while (!pStart->isEnabled() && !deadline.hasExpired());
        QCoreApplication::processEvents();
        return pStart->isEnabled();
    }

    static std::vector<std::string> MessageTexts()
    {
        std::vector<std::string> texts;
        for (const auto& message : CScriptedServices::Current().Messages())
            texts.push_back(message.strText);
        return texts;
    }

    QTemporaryDir m_dir;
    std::string m_strProgram;

private:
    static inline QTemporaryDir* s_pSettingsDir = nullptr;
};
