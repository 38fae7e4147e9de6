/*
 * Lays the two given widgets side by side with equal stretch and no margins, both painted in the
 * palette's base colour.
 */
#include "ui/splitview.h"

#include <QHBoxLayout>

SplitView::SplitView(QWidget *left, QWidget *right, QWidget *parent)
    : QWidget(parent)
    , left(left)
    , right(right)
{
    left->setBackgroundRole(QPalette::Base);
    right->setBackgroundRole(QPalette::Base);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(left, 1);
    layout->addWidget(right, 1);
}
