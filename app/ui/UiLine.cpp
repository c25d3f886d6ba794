/*
 * Builds the window's separator lines as new child widgets of the given parent, which takes
 * ownership of them; each call returns a fresh widget.
 */
#include "ui/UiLine.h"

#include <QLabel>

QFrame *UiLine::horizontal(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("color: #25F5C5;"));
    return line;
}

QLabel *UiLine::vertical(QWidget *parent)
{
    auto *line = new QLabel(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Raised);
    return line;
}
