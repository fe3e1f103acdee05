#pragma once

#include <QDialog>

// The About box: the program's name and version, the build and the libraries it runs on, and
// the year.
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* pParent = nullptr);
};
