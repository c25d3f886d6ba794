#pragma once

#include <QWidget>

class QLineEdit;

// A titled reading with its position: "Max Cell Volt" over "3.457V" | "C-12".
class UiValuePair : public QWidget
{
    Q_OBJECT
public:
    UiValuePair(const QString &title, const QString &value, const QString &position,
                QWidget *parent = nullptr);

    void setValues(const QString &value, const QString &position);
    QString value() const;
    QString position() const;

private:
    QLineEdit *mValue;
    QLineEdit *mPosition;
};
