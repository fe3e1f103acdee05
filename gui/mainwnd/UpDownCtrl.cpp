/*
 * Stacks two arrow buttons over the widget's height that step the integer in a buddy line edit by
 * one, clamped to [m_nLower, m_nUpper]. An event filter on the buddy makes its Up and Down keys
 * call StepBy too. The buttons auto-repeat while held and take no focus, so typing stays in the
 * buddy.
 */
#include "gui/mainwnd/UpDownCtrl.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

CUpDownCtrl::CUpDownCtrl(QWidget* pParent)
    : QWidget(pParent), m_pUp(new QToolButton(this)), m_pDown(new QToolButton(this))
{
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown->setArrowType(Qt::DownArrow);
    for (QToolButton* pButton : {m_pUp, m_pDown}) {
        pButton->setAutoRepeat(true);
        pButton->setFocusPolicy(Qt::NoFocus);
    }
    setFocusPolicy(Qt::NoFocus);
    connect(m_pUp, &QToolButton::clicked, this, [this] { StepBy(1); });
    connect(m_pDown, &QToolButton::clicked, this, [this] { StepBy(-1); });
}

// The old buddy's filter comes off first, so its keys stop stepping once another buddy is set.
void CUpDownCtrl::SetBuddy(QLineEdit* pBuddy)
{
    if (m_pBuddy)
        m_pBuddy->removeEventFilter(this);
    m_pBuddy = pBuddy;
    if (m_pBuddy)
        m_pBuddy->installEventFilter(this);
}

void CUpDownCtrl::SetRange(int nLower, int nUpper)
{
    m_nLower = nLower;
    m_nUpper = nUpper;
    // Only the remembered value is clamped. The buddy's text stays as it was until the next step.
    m_nPos = std::clamp(m_nPos, m_nLower, m_nUpper);
}

void CUpDownCtrl::StepBy(int nDelta)
{
    if (!m_pBuddy)
        return;
    bool bOk = false;
    int nValue = m_pBuddy->text().toInt(&bOk);
    // Text that is not a number steps from the last value set. Example: range 1..10, text "abc",
    // m_nPos 4, Up gives 5.
    if (!bOk)
        nValue = m_nPos;
    // Example: text "10", range 1..10, Up gives clamp(11) = 10.
    m_nPos = std::clamp(nValue + nDelta, m_nLower, m_nUpper);
    m_pBuddy->setText(QString::number(m_nPos));
}

bool CUpDownCtrl::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pBuddy && pEvent->type() == QEvent::KeyPress) {
        const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
        if (nKey == Qt::Key_Up || nKey == Qt::Key_Down) {
            StepBy(nKey == Qt::Key_Up ? 1 : -1);
            // Returning true consumes the key, so the line edit never sees it.
            return true;
        }
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void CUpDownCtrl::resizeEvent(QResizeEvent*)
{
    // Example: a height of 21 gives the up button 10 pixels and the down button 11.
    const int nHalf = height() / 2;
    m_pUp->setGeometry(0, 0, width(), nHalf);
    m_pDown->setGeometry(0, nHalf, width(), height() - nHalf);
}
