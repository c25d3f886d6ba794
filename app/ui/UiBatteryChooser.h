#pragma once

#include <QList>
#include <QWidget>

class QCheckBox;
class SignalValues;

// A check box per battery online on the bus, in ascending id order. Only
// the batteries the user checks are ever returned.
class UiBatteryChooser : public QWidget
{
    Q_OBJECT
public:
    UiBatteryChooser(const SignalValues *values, bool checked, QWidget *parent = nullptr);

    QList<uchar> chosen() const;
    QCheckBox *box(uchar battery) const;
    // The online batteries offered, in order.
    QList<uchar> offered() const { return mOffered; }

private:
    QList<uchar> mOffered;
    QList<QCheckBox *> mBoxes;
};
