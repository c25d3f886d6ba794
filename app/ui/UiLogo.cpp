#include "ui/UiLogo.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

UiLogo::UiLogo(QWidget *parent) : QWidget(parent)
{
    auto *label = new QLabel(this);
    const QPixmap logo(QCoreApplication::applicationDirPath() + QStringLiteral("/imgs/logo.png"));
    if (!logo.isNull())
        label->setPixmap(logo);
    label->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
}
