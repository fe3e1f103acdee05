#include "shell/AboutDlg.h"

#include "platform/Types.h"
#include "res/DialogTemplate.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* pParent) : QDialog(pParent)
{
    setWindowTitle(QStringLiteral("About Qordal"));
    const CDialogTemplate dlgTemplate(this, QApplication::font(), 235, 55);

    auto* pIcon = new QLabel;
    dlgTemplate.Place(pIcon, -1, 11, 17, 21, 20);
    pIcon->setPixmap(QIcon(QStringLiteral(":/qordal.svg")).pixmap(32, 32));

    auto* pVersion = new QLabel(VersionLine());
    dlgTemplate.Place(pVersion, -1, 40, 10, 119, 8);
    auto* pCopyright = new QLabel(QStringLiteral("Copyright (C) 2002"));
    dlgTemplate.Place(pCopyright, -1, 40, 25, 119, 8);

    auto* pOk = new QPushButton(QStringLiteral("OK"));
    // Only OK gets an ID, so FindControl can reach it; the labels pass -1 and stay unnamed.
    dlgTemplate.Place(pOk, IDOK, 178, 7, 50, 16);
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, this, [this] { done(IDOK); });
}

QString CAboutDlg::VersionLine()
{
    const QStringList parts = QStringLiteral(QORDAL_VERSION_TEXT).split(QLatin1Char('.'));
    return QStringLiteral("Qordal Version %1.%2")
        .arg(parts.value(0), parts.value(1, QStringLiteral("0")));
}
