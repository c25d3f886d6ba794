#pragma once

#include <QString>

class QPushButton;
class QWidget;

// What the two recording sub-pages share: their buttons, the save dialog
// and the error box.
class HistorySaving
{
public:
    enum ButtonKind
    {
        OperButton,
        ClearButton,
    };

    static QPushButton *button(const QString &text, ButtonKind kind, QWidget *parent);
    // The save dialog proposing the application folder + stem + the current
    // date and time; empty when cancelled.
    static QString askPath(QWidget *parent, const QString &caption, const QString &stem);
    static void showError(QWidget *parent, const QString &title, const QString &error);
};
