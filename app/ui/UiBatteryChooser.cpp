/*
 * Offers one check box for each battery that SignalValues knows and does not report offline, laid
 * out in rows of BoxesPerRow by ascending id. mOffered and mBoxes are appended together, so index
 * i in one matches index i in the other. chosen and box both rely on that pairing.
 */
#include "ui/UiBatteryChooser.h"

#include "can/SignalValues.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>

#include <algorithm>

namespace {
const int BoxesPerRow = 7;
}

UiBatteryChooser::UiBatteryChooser(const SignalValues *values, bool checked, QWidget *parent)
    : QWidget(parent)
{
    QVector<quint8> known = values->knownDeviceIds();
    std::sort(known.begin(), known.end());
    auto *grid = new QGridLayout(this);
    for (quint8 id : qAsConst(known)) {
        if (values->value(id, SignalValues::StatusSignal).toInt() == SignalValues::StatusOffline)
            continue;
        auto *box = new QCheckBox(QStringLiteral("%1").arg(id, 2, 10, QLatin1Char('0')), this);
        box->setChecked(checked);
        // Row and column come from the count of boxes placed so far. The ninth box, with 8 before
        // it, goes to row 1, column 1.
        grid->addWidget(box, mBoxes.size() / BoxesPerRow, mBoxes.size() % BoxesPerRow);
        mOffered.append(id);
        mBoxes.append(box);
    }
    // With no battery online, the grid shows only a note and chosen returns an empty list.
    if (mBoxes.isEmpty())
        grid->addWidget(new QLabel(tr("No battery online."), this), 0, 0);
}

QList<uchar> UiBatteryChooser::chosen() const
{
    QList<uchar> ids;
    for (int i = 0; i < mBoxes.size(); ++i) {
        if (mBoxes.at(i)->isChecked())
            ids.append(mOffered.at(i));
    }
    return ids;
}

QCheckBox *UiBatteryChooser::box(uchar battery) const
{
    const int at = mOffered.indexOf(battery);
    return at < 0 ? nullptr : mBoxes.at(at);
}
