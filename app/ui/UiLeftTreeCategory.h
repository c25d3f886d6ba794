#pragma once

#include <QWidget>

// A category heading of the navigation column: icon and text side by side.
class UiLeftTreeCategory : public QWidget
{
    Q_OBJECT
public:
    UiLeftTreeCategory(const QString &iconStyleSheet, const QString &text, QWidget *parent = nullptr);
};
