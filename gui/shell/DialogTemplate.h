#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <map>
#include <vector>

class QWidget;

// Lays out a dialog from its template: rectangles in dialog units, converted to pixels from the
// dialog font's average character width (x / 4) and line height (y / 8).
//
// Those units fit the font a template was drawn with; in another font a text may need more room
// than its rectangle gives. So the edges of the rectangles are the lines of a grid: where a
// control's text needs more width (or height) than its rectangle has, the line at its right (or
// bottom) edge moves out, and every line beyond it moves by as much. Controls keep their order,
// alignment and gaps, controls spanning a moved line widen with it, and the dialog grows. Texts
// set later (the lines a worker fills in) are followed the same way. A dialog only ever grows,
// so it does not jump back and forth as its texts change.
class CDialogTemplate : public QObject
{
public:
    // Lays out pDialog, which owns the helper; cx, cy: the dialog's size in dialog units.
    CDialogTemplate(QWidget* pDialog, int cx, int cy);

    // Places pControl at the rectangle and names it by its control ID, so code and tests can
    // find it with FindControl. Controls without an ID (-1) keep an empty name.
    void Place(QWidget* pControl, int nID, int x, int y, int cx, int cy);
    // pControl (placed) shows texts set later: it gets at least the room strText needs.
    void ReserveText(QWidget* pControl, const QString& strText);
    // pControl (placed) keeps the size it asks for, as a picture or a clip does; only its corner
    // follows the template.
    void KeepOwnSize(QWidget* pControl);
    // pUpDown (placed, for its width) sits inside the right end of pBuddy's rectangle, which
    // narrows by as much, as an up-down control aligned to its buddy does.
    void AttachRight(QWidget* pUpDown, QWidget* pBuddy);
    // Lays out the controls placed so far and sizes the dialog. It runs again by itself when a
    // text asks for more room, the font changes or the dialog is shown.
    void Fit();

    static QString ControlName(int nID);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    struct Control
    {
        QWidget* pWidget;
        QRect rcUnits;
        QString strReserve;
        bool bKeepOwnSize = false;
        QWidget* pAttached = nullptr; // an up-down at its right end
        bool bIsAttached = false;
    };
    // One edge of a control on one axis: from line nFrom, the control needs nNeed pixels up to
    // line nTo; nTo is -1 for a control that keeps its own size (it then bounds the dialog).
    struct Span
    {
        int nFrom;
        int nTo;
        int nNeed;
    };

    Control* Find(QWidget* pWidget);
    const Control* FindConst(QWidget* pWidget) const;
    QSize NeededSize(const Control& control) const;
    // Pixels of the grid lines of one axis, from the template's units and the spans' needs.
    std::map<int, int> Lines(const std::vector<Span>& spans, int nExtent, int nUnit, int nPer,
                             std::map<int, int>& linesBefore) const;

    QWidget* m_pDialog;
    int m_cx;
    int m_cy;
    // The dialog unit's base in pixels: average character width and line height of the font.
    int m_nCharWidth = 0;
    int m_nLineHeight = 0;
    std::vector<Control> m_controls;
    // Where the lines lay after the last fit, for growing only; cleared when the font changes.
    std::map<int, int> m_linesX;
    std::map<int, int> m_linesY;
    bool m_bFitting = false;
};

// The control with the given ID inside pDialog, or null.
template <typename T> T* FindControl(const QWidget* pDialog, int nID);

#include <QWidget>

template <typename T> T* FindControl(const QWidget* pDialog, int nID)
{
    return pDialog->findChild<T*>(CDialogTemplate::ControlName(nID));
}
