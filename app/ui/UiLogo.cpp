/*
 * Shows the logo image from the application's image folder, centred and with no margins; when the
 * file cannot be loaded, the label keeps no pixmap and stays empty.
 */
#include "ui/UiLogo.h"

#include "platform/AppPaths.h"

#include <QLabel>
#include <QVBoxLayout>

UiLogo::UiLogo(QWidget *parent) : QWidget(parent)
{
    auto *label = new QLabel(this);
    const QPixmap logo(AppPaths().imageFile(QStringLiteral("logo.png")));
    if (!logo.isNull())
        label->setPixmap(logo);
    label->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
}
