#include "gui/mainwnd/ActionsDelegate.h"

#include "gui/mainwnd/QordalDlg.h"

#include <QApplication>
#include <QPainter>
#include <QTextOption>

namespace {

struct RowState
{
    DWORD nColor;
    const char* pszName;
    // Names of the icon in the desktop's theme, the first the theme has wins; then our own.
    const char* apszThemeNames[2];
    const char* pszOwnIcon;
};

const RowState* RowStateOf(DWORD nColor)
{
    static const RowState states[] = {
        {ROW_COLOR_RUNNING, "Running", {"media-playback-start", nullptr}, ":/state-running.svg"},
        {ROW_COLOR_SUCCEEDED,
         "Succeeded",
         {"dialog-ok", "emblem-default"},
         ":/state-succeeded.svg"},
        {ROW_COLOR_FAILED, "Failed", {"dialog-error", nullptr}, ":/state-failed.svg"},
        {ROW_COLOR_SKIPPED, "Skipped", {"media-skip-forward", nullptr}, ":/state-skipped.svg"},
        {ROW_COLOR_CANCELLED, "Cancelled", {"process-stop", nullptr}, ":/state-cancelled.svg"},
    };
    for (const RowState& state : states)
        if (state.nColor == nColor)
            return &state;
    return nullptr;
}

} // namespace

QString RowStateName(DWORD nColor)
{
    const RowState* pState = RowStateOf(nColor);
    return pState ? QString::fromLatin1(pState->pszName) : QString();
}

QIcon RowStateIcon(DWORD nColor)
{
    const RowState* pState = RowStateOf(nColor);
    if (!pState)
        return QIcon();
    for (const char* pszName : pState->apszThemeNames)
        if (pszName && QIcon::hasThemeIcon(QString::fromLatin1(pszName)))
            return QIcon::fromTheme(QString::fromLatin1(pszName));
    return QIcon(QString::fromLatin1(pState->pszOwnIcon));
}

void CActionsDelegate::paint(QPainter* pPainter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString strText = opt.text;
    const QWidget* pWidget = opt.widget;
    QStyle* pStyle = pWidget ? pWidget->style() : QApplication::style();

    // The style draws the background, focus and check box; the text is ours.
    opt.text.clear();
    pStyle->drawControl(QStyle::CE_ItemViewItem, &opt, pPainter, pWidget);

    opt.text = strText;
    const QRect rcText = pStyle->subElementRect(QStyle::SE_ItemViewItemText, &opt, pWidget);
    const bool bSelected = opt.state & QStyle::State_Selected;
    // A row not run yet has no colour of its own: the palette's, readable on a dark one too.
    const DWORD nColor = index.data(ROW_COLOR_ROLE).toUInt();
    const QColor color = bSelected     ? opt.palette.color(QPalette::HighlightedText)
                         : nColor == 0 ? opt.palette.color(QPalette::Text)
                                       : ColorFromColorRef(nColor);
    // A stop between the widths of the short and the long caption word aligns what follows.
    const QFontMetrics metrics(opt.font);
    QTextOption textOption(Qt::AlignLeft | Qt::AlignVCenter);
    textOption.setWrapMode(QTextOption::NoWrap);
    textOption.setTabStopDistance(metrics.horizontalAdvance(QStringLiteral("Download")) * 3 / 4.0);

    pPainter->save();
    pPainter->setFont(opt.font);
    pPainter->setPen(color);
    pPainter->setClipRect(rcText);
    pPainter->drawText(QRectF(rcText).adjusted(2, 0, -2, 0), strText, textOption);
    pPainter->restore();
}
