/*
 * Lays out an icon label and a text label side by side. The icon's whole look comes from the style
 * sheet the caller passes in, and neither label is kept as a member after construction.
 */
#include "ui/UiLeftTreeCategory.h"

#include <QHBoxLayout>
#include <QLabel>

UiLeftTreeCategory::UiLeftTreeCategory(const QString &iconStyleSheet, const QString &text, QWidget *parent)
    : QWidget(parent)
{
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("TreeCategoryIcon"));
    icon->setStyleSheet(iconStyleSheet);
    auto *label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("TreeCategoryText"));
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(icon);
    layout->addWidget(label);
}
