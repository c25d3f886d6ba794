#include "ui/UiValuePair.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
const int FieldHeight = 40;
const int PositionWidth = 60;
const int FontPoints = 11;
// The widest position shown: cell and sensor numbers are single bytes.
const QString WidestPosition = QStringLiteral("C-255");
// The position field's own padding, and what a line edit keeps around its
// text besides: the border of the application's style sheet and the line
// edit's fixed two pixels on each side.
const int PositionPadding = 2;
const int PositionTextSlack = 2 * (PositionPadding + 1 + 2);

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
    // Narrow padding, and wider than usual where large fonts need it, so
    // that three-digit numbers are not cut off.
    mPosition->setStyleSheet(mPosition->styleSheet() +
                             QStringLiteral(";padding:0px %1px").arg(PositionPadding));
    const int textWidth = mPosition->fontMetrics().horizontalAdvance(WidestPosition);
    mPosition->setFixedSize(qMax(PositionWidth, textWidth + PositionTextSlack), FieldHeight);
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
