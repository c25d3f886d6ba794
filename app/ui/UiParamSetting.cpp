/*
 * Builds a group box of parameter rows from catalogue items and turns its buttons into readItem
 * and writeItem signals that carry the item. Rows are addressed by position: the button ids and
 * the mFields, mStyles and mItems lists share one index, which every slot and getter
 * bounds-checks. The field colour records the last outcome through styleChanged and markDiffering,
 * and typing into a field returns it to the neutral style.
 */
#include "ui/UiParamSetting.h"

#include "Utils.h"
#include "logging/Log.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Only the background differs between the styles.
const char *const StyleColours[] = {"white", "#00FF00", "yellow", "red"};
// %1 is filled with a colour from StyleColours or with DiffersColour, and the rest of the sheet is
// shared.
const char *const ValueSheet = "QLineEdit#UiParamSettingValue{background-color:%1;font: normal normal 18px "
                               "\"Microsoft YaHei\";qproperty-alignment: 'AlignVCenter | AlignHCenter';"
                               "min-width: 60px;border: 1px solid gray;border-radius: 6;}";
// Stretch weights of the name, unit, value field, Read and Write cells, in the order addRow adds
// them.
const int RowStretch[] = {4, 1, 3, 2, 2};
} // namespace

UiParamSetting::UiParamSetting(const QList<ThresholdSettingItem> &items, QWidget *parent)
    : QWidget(parent), mItems(items), mGroupBox(new QGroupBox(this)), mReadButtons(new QButtonGroup(this)),
      mWriteButtons(new QButtonGroup(this))
{
    mGroupBox->setObjectName(QStringLiteral("UiParamSettingGroupBox"));
    // The box takes the group title of the first item, so an empty list leaves the box untitled
    // and with no rows.
    if (!items.isEmpty())
        mGroupBox->setTitle(Utils::instance().text(items.first().groupTitle));
    new QVBoxLayout(mGroupBox);
    for (int i = 0; i < items.size(); ++i)
        addRow(i, items.at(i));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mGroupBox);
    connect(mReadButtons, &QButtonGroup::idClicked, this, &UiParamSetting::OnClickRead);
    connect(mWriteButtons, &QButtonGroup::idClicked, this, &UiParamSetting::OnClickWrite);
}

void UiParamSetting::addRow(int position, const ThresholdSettingItem &item)
{
    auto *name = new QLabel(Utils::instance().text(item.name), mGroupBox);
    name->setObjectName(QStringLiteral("UiParamSettingItemName"));
    auto *unit = new QLabel(item.unit, mGroupBox);
    unit->setObjectName(QStringLiteral("UiParamSettingUnit"));
    const QString defaultText = QString::number(item.defaultValue);
    auto *field = new QLineEdit(defaultText, mGroupBox);
    field->setObjectName(QStringLiteral("UiParamSettingValue"));
    // The default stays visible as the placeholder when the field is cleared, and as the tooltip
    // after the field is edited.
    field->setPlaceholderText(defaultText);
    field->setToolTip(defaultText);
    connect(field, &QLineEdit::textEdited, this, &UiParamSetting::OnTextEdit);
    auto *read = new QPushButton(tr("Read"), mGroupBox);
    read->setObjectName(QStringLiteral("UiParamSettingRead"));
    auto *write = new QPushButton(tr("Write"), mGroupBox);
    write->setObjectName(QStringLiteral("UiParamSettingWrite"));
    // The button id is the row position, so idClicked hands OnClickRead and OnClickWrite the index
    // into mItems and mFields.
    mReadButtons->addButton(read, position);
    mWriteButtons->addButton(write, position);
    mFields.append(field);
    mStyles.append(Neutral);
    field->setStyleSheet(valueStyleSheet(Neutral));

    auto *row = new QHBoxLayout;
    const QList<QWidget *> cells = {name, unit, field, read, write};
    for (int i = 0; i < cells.size(); ++i)
        row->addWidget(cells.at(i), RowStretch[i]);
    static_cast<QVBoxLayout *>(mGroupBox->layout())->addLayout(row);
}

const char *const UiParamSetting::DiffersColour = "#87CEFA";

QString UiParamSetting::differingStyleSheet()
{
    return QString::fromLatin1(ValueSheet).arg(QLatin1String(DiffersColour));
}

QString UiParamSetting::valueStyleSheet(int style)
{
    // Differs (4) is outside this range and gives an empty sheet, which styleChanged takes as a
    // reason to change nothing.
    if (style < Neutral || style > WriteFailed)
        return QString();
    return QString::fromLatin1(ValueSheet).arg(QLatin1String(StyleColours[style]));
}

bool UiParamSetting::parseValue(const QString &text, int &value)
{
    bool ok = false;
    // "-40" gives -40, while "12a" or "2147483648" gives false and leaves value with its old
    // content.
    const int parsed = text.toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

QString UiParamSetting::text(int index) const
{
    return index >= 0 && index < mFields.size() ? mFields.at(index)->text() : QString();
}

int UiParamSetting::style(int index) const
{
    return index >= 0 && index < mStyles.size() ? mStyles.at(index) : -1;
}

QLineEdit *UiParamSetting::field(int index) const
{
    return index >= 0 && index < mFields.size() ? mFields.at(index) : nullptr;
}

void UiParamSetting::valueChanged(uint index, QString value)
{
    // Sets only the text. QLineEdit emits textEdited for user input alone, so OnTextEdit does not
    // run and the style is kept.
    if (index < uint(mFields.size()))
        mFields.at(int(index))->setText(value);
}

void UiParamSetting::styleChanged(uint index, int style)
{
    const QString sheet = valueStyleSheet(style);
    // An index beyond the group or a style outside 0..3 changes nothing, so mStyles keeps matching
    // the sheet actually shown.
    if (index >= uint(mFields.size()) || sheet.isEmpty())
        return;
    mFields.at(int(index))->setStyleSheet(sheet);
    mStyles[int(index)] = style;
}

void UiParamSetting::markDiffering(uint index)
{
    if (index >= uint(mFields.size()))
        return;
    mFields.at(int(index))->setStyleSheet(differingStyleSheet());
    mStyles[int(index)] = Differs;
}

void UiParamSetting::OnTextEdit()
{
    // The sender is looked up in mFields to find its row, and a sender that is not one of the
    // fields gives -1 and is ignored.
    const int index = mFields.indexOf(qobject_cast<QLineEdit *>(sender()));
    if (index >= 0)
        styleChanged(uint(index), Neutral);
}

void UiParamSetting::OnClickRead(int index)
{
    if (index < 0 || index >= mItems.size())
        return;
    // Neutral marks the request as under way until the page sets the outcome.
    styleChanged(uint(index), Neutral);
    emit readItem(mItems.at(index));
}

// A field that is not a number is refused here: writing 0 in its place
// would set a protection threshold to a value nobody typed.
void UiParamSetting::OnClickWrite(int index)
{
    if (index < 0 || index >= mItems.size())
        return;
    int value = 0;
    if (!parseValue(text(index), value)) {
        // The refusal shows as WriteFailed, the same colour as a write the battery turned down.
        styleChanged(uint(index), WriteFailed);
        LOG_WARN().noquote() << QStringLiteral(
                                    "UiParamSetting::OnClickWrite: not a number, nothing written: %1: \"%2\"")
                                    .arg(mItems.at(index).parameterIndex)
                                    .arg(text(index));
        return;
    }
    styleChanged(uint(index), Neutral);
    emit writeItem(mItems.at(index), value);
}
