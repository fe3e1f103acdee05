#pragma once

// Helpers of the transfer dialog tests: reading the dialogs' controls, and acting on a running
// dialog from its own event loop when it reaches a given state.

#include "core/resources/Resource.h"
#include "gui/shell/DialogTemplate.h"
#include "support/RecordingEvents.h"
#include "support/ScriptedServices.h"
#include "support/TransferCoreSupport.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

inline std::string ControlText(const QWidget* pDialog, int nID)
{
    const QLabel* pLabel = FindControl<QLabel>(pDialog, nID);
    return pLabel ? pLabel->text().toStdString() : std::string("<no control>");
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

// A transfer dialog that also records every text its status line is shown, and the caption at
// that moment, as the window shows them (on its own thread).
template <class TDlg> class CStatusRecorder : public TDlg
{
public:
    // The statuses without the name-resolution ones.
    std::vector<std::string> Statuses() const { return WithoutResolving(m_statuses); }

    std::vector<std::string> m_titles;
    std::vector<std::string> m_statuses;

protected:
    void ShowStatusText(const QString& strText) override
    {
        m_statuses.push_back(strText.toStdString());
        m_titles.push_back(this->windowTitle().toStdString());
        TDlg::ShowStatusText(strText);
    }
};
