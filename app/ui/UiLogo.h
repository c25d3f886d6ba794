#pragma once

#include <QWidget>

// The logo, imgs/logo.png of the application directory; empty when the
// file is missing.
class UiLogo : public QWidget
{
    Q_OBJECT
public:
    explicit UiLogo(QWidget *parent = nullptr);
};
