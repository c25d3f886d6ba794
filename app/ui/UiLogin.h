#pragma once

#include <QWidget>

class QLineEdit;

// Page 4: the password that opens the parameter page.
class UiLogin : public QWidget
{
    Q_OBJECT
public:
    explicit UiLogin(QWidget *parent = nullptr);

    // The two accepted codes, compared case-sensitively.
    static bool isAccepted(const QString &code);

signals:
    void userLogin();

public slots:
    void OnClickLogin();

private:
    QLineEdit *mPassword;
};
