/*
 * Places a caption label and a value label side by side in one row. Only the value changes
 * afterwards, through setValue, and value() reads it back. The object names Key and Value let a
 * style sheet style the two labels apart.
 */
#include "ui/UiKeyValue.h"

#include <QHBoxLayout>
#include <QLabel>

UiKeyValue::UiKeyValue(const QString &key, const QString &value, QWidget *parent)
    : QWidget(parent), mKey(new QLabel(key, this)), mValue(new QLabel(value, this))
{
    mKey->setObjectName(QStringLiteral("Key"));
    mValue->setObjectName(QStringLiteral("Value"));
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(mKey);
    layout->addWidget(mValue);
}

QString UiKeyValue::value() const
{
    return mValue->text();
}

void UiKeyValue::setValue(QString value)
{
    mValue->setText(value);
}
