/*
 * Converts rectangles in dialog units to pixels from the font's metrics, then parents, positions
 * and names controls inside one dialog. The constructor must come first: it measures the font,
 * gives it to the dialog and fixes the dialog's size, and Place relies on the widths it stored.
 */
#include "res/DialogTemplate.h"

#include <QFontMetrics>
#include <QWidget>

CDialogTemplate::CDialogTemplate(QWidget* pDialog, const QFont& font, int cx, int cy)
    : m_pDialog(pDialog)
{
    const QFontMetrics metrics(font);
    // The classic dialog base unit: the average width of the Latin letters, rounded.
    const QString strSample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The sample holds 52 letters, so dividing by 26 gives twice the average; adding 1 and halving
    // rounds it, e.g. 364 px → 14 → 7 px.
    m_nCharWidth = (metrics.horizontalAdvance(strSample) / 26 + 1) / 2;
    m_nLineHeight = metrics.height();
    pDialog->setFont(font);
    const QRect rc = ToPixels(0, 0, cx, cy);
    pDialog->setFixedSize(rc.width(), rc.height());
}

QRect CDialogTemplate::ToPixels(int x, int y, int cx, int cy) const
{
    // Integer division truncates: x = 40 at 7 px per character gives 40 × 7 / 4 = 70 px.
    return QRect(x * m_nCharWidth / 4, y * m_nLineHeight / 8, cx * m_nCharWidth / 4,
                 cy * m_nLineHeight / 8);
}

void CDialogTemplate::Place(QWidget* pControl, int nID, int x, int y, int cx, int cy) const
{
    pControl->setParent(m_pDialog);
    pControl->setGeometry(ToPixels(x, y, cx, cy));
    if (nID != -1)
        pControl->setObjectName(ControlName(nID));
}

QString CDialogTemplate::ControlName(int nID) { return QStringLiteral("id%1").arg(nID); }
