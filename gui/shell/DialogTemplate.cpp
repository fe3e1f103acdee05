#include "gui/shell/DialogTemplate.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace {

// The room a label needs for strText, as its size hint reckons it.
QSize LabelTextSize(const QLabel* pLabel, const QString& strText)
{
    const QSize text = pLabel->fontMetrics().size(Qt::TextShowMnemonic, strText);
    const QMargins margins = pLabel->contentsMargins();
    return text + QSize(margins.left() + margins.right() + 2 * pLabel->margin(),
                        margins.top() + margins.bottom() + 2 * pLabel->margin());
}

// The room an edit box needs to show strText whole, with its frame and the caret.
QSize EditTextSize(const QLineEdit* pEdit, const QString& strText)
{
    // The edit box's own inner margins: 2 pixels across, 1 down, and a pixel for the caret.
    constexpr int kHorizontalMargin = 2;
    constexpr int kVerticalMargin = 1;
    const QFontMetrics metrics = pEdit->fontMetrics();
    const QMargins text = pEdit->textMargins();
    const QSize contents(metrics.horizontalAdvance(strText) + 2 * kHorizontalMargin + 1 +
                             text.left() + text.right(),
                         metrics.height() + 2 * kVerticalMargin + text.top() + text.bottom());
    QStyleOptionFrame option;
    option.initFrom(pEdit);
    option.lineWidth = pEdit->hasFrame() ? pEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth,
                                                                       &option, pEdit)
                                         : 0;
    return pEdit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, pEdit);
}

int ToPixels(int nUnits, int nUnit, int nPer)
{
    return nUnits * nUnit / nPer;
}

} // namespace

CDialogTemplate::CDialogTemplate(QWidget* pDialog, int cx, int cy)
    : QObject(pDialog), m_pDialog(pDialog), m_cx(cx), m_cy(cy)
{
    pDialog->installEventFilter(this);
    Fit();
}

void CDialogTemplate::Place(QWidget* pControl, int nID, int x, int y, int cx, int cy)
{
    pControl->setParent(m_pDialog);
    if (nID != -1)
        pControl->setObjectName(ControlName(nID));
    m_controls.push_back(Control{pControl, QRect(x, y, cx, cy), QString()});
}

CDialogTemplate::Control* CDialogTemplate::Find(QWidget* pWidget)
{
    for (Control& control : m_controls)
        if (control.pWidget == pWidget)
            return &control;
    return nullptr;
}

const CDialogTemplate::Control* CDialogTemplate::FindConst(QWidget* pWidget) const
{
    return const_cast<CDialogTemplate*>(this)->Find(pWidget);
}

void CDialogTemplate::ReserveText(QWidget* pControl, const QString& strText)
{
    if (Control* pControlEntry = Find(pControl))
        pControlEntry->strReserve = strText;
}

void CDialogTemplate::KeepOwnSize(QWidget* pControl)
{
    if (Control* pControlEntry = Find(pControl))
        pControlEntry->bKeepOwnSize = true;
}

void CDialogTemplate::AttachRight(QWidget* pUpDown, QWidget* pBuddy)
{
    Control* pUpDownEntry = Find(pUpDown);
    Control* pBuddyEntry = Find(pBuddy);
    if (!pUpDownEntry || !pBuddyEntry)
        return;
    pUpDownEntry->bIsAttached = true;
    pBuddyEntry->pAttached = pUpDown;
}

// The room a control's text needs. Lists, trees and bars need nothing: they take the template's
// rectangle, and scroll.
QSize CDialogTemplate::NeededSize(const Control& control) const
{
    QWidget* pWidget = control.pWidget;
    QSize size;
    if (const auto* pLabel = qobject_cast<const QLabel*>(pWidget)) {
        size = pLabel->sizeHint();
        if (!control.strReserve.isEmpty())
            size = size.expandedTo(LabelTextSize(pLabel, control.strReserve));
    } else if (qobject_cast<const QAbstractButton*>(pWidget)) {
        size = pWidget->sizeHint();
    } else if (qobject_cast<const QGroupBox*>(pWidget)) {
        // A frame: its title across; its height is whatever it surrounds.
        size = QSize(pWidget->minimumSizeHint().width(), 0);
    } else if (const auto* pEdit = qobject_cast<const QLineEdit*>(pWidget)) {
        size =
            EditTextSize(pEdit, pEdit->text()).expandedTo(EditTextSize(pEdit, control.strReserve));
    } else if (qobject_cast<const QComboBox*>(pWidget)) {
        // Its list scrolls and drops down as wide as it needs; only its line must fit.
        size = QSize(0, pWidget->sizeHint().height());
    } else if (control.bKeepOwnSize) {
        size = pWidget->sizeHint();
    }
    if (control.pAttached)
        size.rwidth() += ToPixels(FindConst(control.pAttached)->rcUnits.width(), m_nCharWidth, 4);
    return size;
}

std::map<int, int> CDialogTemplate::Lines(const std::vector<Span>& spans, int nExtent, int nUnit,
                                          int nPer, std::map<int, int>& linesBefore) const
{
    std::vector<int> units = {0, nExtent};
    for (const Span& span : spans) {
        units.push_back(span.nFrom);
        if (span.nTo >= 0)
            units.push_back(span.nTo);
    }
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());

    // Lines follow each other in the order of their units, so one pass from the first to the
    // last settles each line after every line it depends on.
    std::map<int, int> lines;
    int nPrevious = units.front();
    lines[nPrevious] = ToPixels(nPrevious, nUnit, nPer);
    for (auto it = units.begin() + 1; it != units.end(); ++it) {
        const int nLine = *it;
        int nPixels =
            lines[nPrevious] + ToPixels(nLine, nUnit, nPer) - ToPixels(nPrevious, nUnit, nPer);
        for (const Span& span : spans) {
            if (span.nTo == nLine || (span.nTo < 0 && nLine == nExtent))
                nPixels = std::max(nPixels, lines[span.nFrom] + span.nNeed);
        }
        if (const auto itBefore = linesBefore.find(nLine); itBefore != linesBefore.end())
            nPixels = std::max(nPixels, itBefore->second);
        lines[nLine] = nPixels;
        nPrevious = nLine;
    }
    linesBefore = lines;
    return lines;
}

void CDialogTemplate::Fit()
{
    // Moving and resizing the controls may ask for another fit; this one covers it.
    if (m_bFitting)
        return;
    m_bFitting = true;

    const QFontMetrics metrics(m_pDialog->font());
    // The classic dialog base unit: the average width of the Latin letters, rounded.
    const QString strSample =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    m_nCharWidth = (metrics.horizontalAdvance(strSample) / 26 + 1) / 2;
    m_nLineHeight = metrics.height();

    // A text may widen its control to twice the template's width, or by what the screen has
    // beside the template if that is more, so a hostile text (a URL of thousands of characters)
    // cannot push the dialog far off the screen.
    int nSlackX = 0;
    int nSlackY = 0;
    if (const QScreen* pScreen = m_pDialog->screen()) {
        const QRect rcScreen = pScreen->availableGeometry();
        nSlackX = std::max(0, rcScreen.width() - ToPixels(m_cx, m_nCharWidth, 4));
        nSlackY = std::max(0, rcScreen.height() - ToPixels(m_cy, m_nLineHeight, 8));
    }

    std::vector<Span> spansX;
    std::vector<Span> spansY;
    std::vector<QSize> needs;
    for (const Control& control : m_controls) {
        const QSize need = control.bIsAttached ? QSize() : NeededSize(control);
        needs.push_back(need);
        if (control.bIsAttached)
            continue;
        const QRect& rc = control.rcUnits;
        const int nTemplateX =
            ToPixels(rc.x() + rc.width(), m_nCharWidth, 4) - ToPixels(rc.x(), m_nCharWidth, 4);
        const int nTemplateY =
            ToPixels(rc.y() + rc.height(), m_nLineHeight, 8) - ToPixels(rc.y(), m_nLineHeight, 8);
        spansX.push_back(Span{rc.x(), control.bKeepOwnSize ? -1 : rc.x() + rc.width(),
                              std::min(need.width(), nTemplateX + std::max(nTemplateX, nSlackX))});
        spansY.push_back(Span{rc.y(), control.bKeepOwnSize ? -1 : rc.y() + rc.height(),
                              std::min(need.height(), nTemplateY + std::max(nTemplateY, nSlackY))});
    }
    const std::map<int, int> linesX = Lines(spansX, m_cx, m_nCharWidth, 4, m_linesX);
    const std::map<int, int> linesY = Lines(spansY, m_cy, m_nLineHeight, 8, m_linesY);

    for (size_t i = 0; i < m_controls.size(); ++i) {
        const Control& control = m_controls[i];
        if (control.bIsAttached)
            continue;
        const QRect& rc = control.rcUnits;
        const QPoint corner(linesX.at(rc.x()), linesY.at(rc.y()));
        if (control.bKeepOwnSize) {
            control.pWidget->setGeometry(QRect(corner, needs[i]));
            continue;
        }
        QRect rcPixels(corner, QPoint(linesX.at(rc.x() + rc.width()) - 1,
                                      linesY.at(rc.y() + rc.height()) - 1));
        if (control.pAttached) {
            const Control* pAttached = FindConst(control.pAttached);
            const int nWidth = ToPixels(pAttached->rcUnits.width(), m_nCharWidth, 4);
            rcPixels.setRight(rcPixels.right() - nWidth);
            control.pAttached->setGeometry(rcPixels.right() + 1, rcPixels.top(), nWidth,
                                           rcPixels.height());
        }
        control.pWidget->setGeometry(rcPixels);
    }
    m_pDialog->setFixedSize(linesX.at(m_cx), linesY.at(m_cy));
    m_bFitting = false;
}

bool CDialogTemplate::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pDialog) {
        switch (pEvent->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
            // Everything is measured afresh in the new font.
            m_linesX.clear();
            m_linesY.clear();
            Fit();
            break;
        case QEvent::LayoutRequest: // a control's text asks for another size
        case QEvent::Show:
            Fit();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(pWatched, pEvent);
}

QString CDialogTemplate::ControlName(int nID)
{
    return QStringLiteral("id%1").arg(nID);
}
