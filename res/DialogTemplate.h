#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QWidget;

// Lays out a dialog from its template: rectangles in dialog units, converted to pixels from the
// dialog font's average character width (x / 4) and line height (y / 8).
class CDialogTemplate
{
public:
    CDialogTemplate(QWidget* pDialog, const QFont& font, int cx, int cy);

    QRect ToPixels(int x, int y, int cx, int cy) const;
    // Places pControl at the rectangle and names it by its control ID, so code and tests can
    // find it with FindControl. Controls without an ID (-1) keep an empty name.
    void Place(QWidget* pControl, int nID, int x, int y, int cx, int cy) const;

    static QString ControlName(int nID);

private:
    QWidget* m_pDialog;
    int m_nCharWidth;
    int m_nLineHeight;
};

// The control with the given ID inside pDialog, or null.
template <typename T> T* FindControl(const QWidget* pDialog, int nID);

#include <QWidget>

template <typename T> T* FindControl(const QWidget* pDialog, int nID)
{
    return pDialog->findChild<T*>(CDialogTemplate::ControlName(nID));
}
