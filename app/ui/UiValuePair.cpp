#include "ui/UiValuePair.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
const int FieldHeight = 40;
const int PositionWidth = 60;
const int FontPoints = 11;

QLineEdit *makeField(const QString &text, QWidget *parent)
{
    auto *field = new QLineEdit(text, parent);
    field->setReadOnly(true);
    field->setFont(QFont(QStringLiteral("Microsoft YaHei"), FontPoints));
    field->setStyleSheet(QStringLiteral("color:#3CC472;qproperty-alignment:AlignHCenter"));
    return field;
}
} // namespace

UiValuePair::UiValuePair(const QString &title, const QString &value, const QString &position, QWidget *parent)
    : QWidget(parent), mValue(makeField(value, this)), mPosition(makeField(position, this))
{
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setFont(QFont(QStringLiteral("Microsoft YaHei"), FontPoints));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setStyleSheet(QStringLiteral("QWidget{color:#808A87}"));

    mValue->setFixedHeight(FieldHeight);
    mPosition->setFixedSize(PositionWidth, FieldHeight);
    auto *fields = new QHBoxLayout;
    fields->setSpacing(0);
    fields->addWidget(mValue);
    fields->addWidget(mPosition);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(titleLabel);
    layout->addSpacing(5);
    layout->addLayout(fields);
    layout->addStretch();
}

void UiValuePair::setValues(const QString &value, const QString &position)
{
    mValue->setText(value);
    mPosition->setText(position);
}

QString UiValuePair::value() const
{
    return mValue->text();
}

QString UiValuePair::position() const
{
    return mPosition->text();
}
