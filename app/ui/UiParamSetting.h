#pragma once

#include "can/ThresholdSettingItem.h"

#include <QList>
#include <QWidget>

class QButtonGroup;
class QGroupBox;
class QLineEdit;

// One group box of the parameter page: a row per catalogue item with its
// name, unit, value field and Read and Write buttons. It sends nothing
// itself; the page serves its readItem and writeItem signals.
class UiParamSetting : public QWidget
{
    Q_OBJECT
public:
    // Value field styles: what the last request of the item did.
    enum Style
    {
        Neutral = 0,   // being edited, or a request is under way
        Succeeded = 1, // the last read or write succeeded
        ReadFailed = 2,
        WriteFailed = 3,
        // Set only by markDiffering: a loaded value that is not what the
        // battery last answered. styleChanged keeps to the four above.
        Differs = 4,
    };

    explicit UiParamSetting(const QList<ThresholdSettingItem> &items, QWidget *parent = nullptr);

    // The complete style sheet of a value field; empty for an unknown style.
    static QString valueStyleSheet(int style);
    static QString differingStyleSheet();
    // The background of a differing field, for the legend.
    static const char *const DiffersColour;
    // The field text as a decimal integer; false when it is not one (empty,
    // letters, or beyond 32 bits), which must never reach a battery.
    static bool parseValue(const QString &text, int &value);

    const QList<ThresholdSettingItem> &items() const { return mItems; }
    int count() const { return mItems.size(); }
    QString text(int index) const;
    // The style number last applied to the field, -1 outside the group.
    int style(int index) const;
    QLineEdit *field(int index) const;
    QGroupBox *groupBox() const { return mGroupBox; }

signals:
    void readItem(ThresholdSettingItem item);
    void writeItem(ThresholdSettingItem item, int value);

public slots:
    void valueChanged(uint index, QString value);
    void styleChanged(uint index, int style);
    void markDiffering(uint index);

private slots:
    void OnTextEdit();
    void OnClickRead(int index);
    void OnClickWrite(int index);

private:
    void addRow(int position, const ThresholdSettingItem &item);

    QList<ThresholdSettingItem> mItems;
    QList<QLineEdit *> mFields;
    QList<int> mStyles;
    QGroupBox *mGroupBox;
    QButtonGroup *mReadButtons;
    QButtonGroup *mWriteButtons;
};
