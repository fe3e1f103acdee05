#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// A pair of arrow buttons that step the integer shown in a buddy edit box within a range; the
// Up and Down keys in the buddy step it too.
class CUpDownCtrl : public QWidget
{
    Q_OBJECT
public:
    explicit CUpDownCtrl(QWidget* pParent = nullptr);

    void SetBuddy(QLineEdit* pBuddy);
    void SetRange(int nLower, int nUpper);
    // Moves the buddy's value by nDelta, kept inside the range.
    void StepBy(int nDelta);

    QToolButton* UpButton() const { return m_pUp; }
    QToolButton* DownButton() const { return m_pDown; }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    QLineEdit* m_pBuddy = nullptr;
    QToolButton* m_pUp;
    QToolButton* m_pDown;
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0; // last value set, used when the buddy holds no number
};
