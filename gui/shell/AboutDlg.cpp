/*
 * Builds the About box on a CDialogTemplate of 235 by 55 dialog units. It holds an icon, three
 * plain-text lines the user can select and copy, and a default OK button that ends the dialog with
 * IDOK. Fit then sizes everything in the dialog's font.
 */
#include "gui/shell/AboutDlg.h"

#include "core/platform/Types.h"
#include "core/update/VersionText.h"
#include "gui/shell/DialogTemplate.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {

// A line a user may copy into a fault report.
QLabel* TextLine(const std::string& strText)
{
    auto* pLabel = new QLabel(QString::fromStdString(strText));
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return pLabel;
}

} // namespace

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("About Qordal"));
    auto* pTemplate = new CDialogTemplate(this, 235, 55);

    auto* pIcon = new QLabel;
    // The icon is rendered at 32 by 32 pixels, and KeepOwnSize keeps that size instead of the 21
    // by 20 units given.
    pIcon->setPixmap(QIcon(QStringLiteral(":/qordal.svg")).pixmap(32, 32));
    pTemplate->Place(pIcon, -1, 11, 17, 21, 20);
    pTemplate->KeepOwnSize(pIcon);

    // The build's line goes under the version line, the year below them.
    pTemplate->Place(TextLine(VersionLine()), -1, 40, 10, 119, 8);
    pTemplate->Place(TextLine(BuildLine()), -1, 40, 19, 119, 8);
    pTemplate->Place(TextLine("Copyright (C) 2002"), -1, 40, 34, 119, 8);

    auto* pOk = new QPushButton(QStringLiteral("OK"));
    pTemplate->Place(pOk, IDOK, 178, 7, 50, 16);
    pOk->setDefault(true);
    pOk->setFocus();
    connect(pOk, &QPushButton::clicked, this, [this] { done(IDOK); });
    pTemplate->Fit();
}
