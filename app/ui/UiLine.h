#pragma once

class QFrame;
class QLabel;
class QWidget;

// The separator lines of the window and its pages.
class UiLine
{
public:
    // 1 px, plain, in the accent colour.
    static QFrame *horizontal(QWidget *parent);
    // A raised vertical line between the left column and the rest.
    static QLabel *vertical(QWidget *parent);
};
