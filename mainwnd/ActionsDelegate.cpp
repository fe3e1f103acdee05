#include "mainwnd/ActionsDelegate.h"

void CActionsDelegate::initStyleOption(QStyleOptionViewItem* pOption,
                                       const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(pOption, index);
    const DWORD nColor = index.data(ROW_COLOR_ROLE).toUInt();
    pOption->palette.setColor(QPalette::Text, ColorFromColorRef(nColor));
}
