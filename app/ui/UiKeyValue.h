#pragma once

#include <QWidget>

class QLabel;

// A caption and its value side by side ("STATUS" / "Charging").
class UiKeyValue : public QWidget
{
    Q_OBJECT
public:
    UiKeyValue(const QString &key, const QString &value, QWidget *parent = nullptr);

    QString value() const;

public slots:
    void setValue(QString value);

private:
    QLabel *mKey;
    QLabel *mValue;
};
