#include "mainwnd/ActionsDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QTextOption>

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
    const QColor color = bSelected ? opt.palette.color(QPalette::HighlightedText)
                                   : ColorFromColorRef(index.data(ROW_COLOR_ROLE).toUInt());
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
