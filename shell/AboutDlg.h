#pragma once

#include <QDialog>

// The About box: the program's name and version, and the year.
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* pParent = nullptr);

    // "Qordal Version 1.1": the major and minor numbers of the build's version.
    static QString VersionLine();
};
