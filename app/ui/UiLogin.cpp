/*
 * Password page: a centred user icon above a masked input and an enter button. Clicking the button
 * or pressing Return runs OnClickLogin. OnClickLogin checks the text against a fixed list and
 * emits userLogin only on a match. A wrong code gives no feedback and leaves the typed text in
 * place.
 */
#include "ui/UiLogin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const char *const AcceptedCodes[] = {"pzpgrc0705", "586"};
const int FontPoints = 16;
} // namespace

UiLogin::UiLogin(QWidget *parent) : QWidget(parent), mPassword(new QLineEdit(this))
{
    // One font object serves both the input and the button, so their text heights match inside the
    // 50 px row.
    const QFont font(QStringLiteral("Microsoft YaHei"), FontPoints);
    auto *user = new QLabel(this);
    user->setPixmap(QPixmap(QStringLiteral(":/resource/Icon/userlogin.png")));
    mPassword->setEchoMode(QLineEdit::Password);
    mPassword->setFixedSize(400, 50);
    mPassword->setFont(font);
    auto *enter = new QPushButton(QStringLiteral(">"), this);
    enter->setFixedSize(60, 50);
    enter->setFont(font);

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->addStretch();
    row->addWidget(mPassword);
    row->addWidget(enter);
    row->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addStretch(4);
    layout->addWidget(user, 0, Qt::AlignHCenter);
    layout->addSpacing(30);
    layout->addLayout(row);
    layout->addStretch(5);

    connect(enter, &QPushButton::clicked, this, &UiLogin::OnClickLogin);
    connect(mPassword, &QLineEdit::returnPressed, this, &UiLogin::OnClickLogin);
}

// Each listed entry is compared with the whole text, so a code with a leading or trailing space
// never matches.
bool UiLogin::isAccepted(const QString &code)
{
    for (const char *accepted : AcceptedCodes) {
        if (code == QLatin1String(accepted))
            return true;
    }
    return false;
}

// Success is reported only through userLogin; a failed attempt changes nothing on the page.
void UiLogin::OnClickLogin()
{
    if (isAccepted(mPassword->text()))
        emit userLogin();
}
