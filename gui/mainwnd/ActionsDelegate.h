#pragma once

#include "core/platform/Types.h"

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStyledItemDelegate>

// The item data role that holds an action row's text colour.
constexpr int ROW_COLOR_ROLE = Qt::UserRole;

// Colours as 0x00BBGGRR values.
inline QColor ColorFromColorRef(DWORD nColor)
{
    return QColor(static_cast<int>(nColor & 0xFF), static_cast<int>((nColor >> 8) & 0xFF),
                  static_cast<int>((nColor >> 16) & 0xFF));
}

// The state a row's colour stands for, told without colour: "Running", "Succeeded", "Failed",
// "Skipped", "Cancelled", or empty for a row not run yet.
QString RowStateName(DWORD nColor);
// Its icon from the desktop's theme, or the program's own; null for a row not run yet.
QIcon RowStateIcon(DWORD nColor);

// Draws each action row's text in the colour held in its item data, or the palette's text colour
// for a row not run yet (the background is left as the style draws it), with tab stops that put the
// targets of "Ping\t\t(Bezeq)" and "Download\t(Bezeq)" under each other.
class CActionsDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
