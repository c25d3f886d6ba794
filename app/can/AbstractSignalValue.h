#pragma once

#include "can/SignalDescriptor.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The broadcast catalogue and the latest value of every signal per battery.
// Pages, the recorder and the history views read values only through
// value(); decoding is left to the subclass.
class AbstractSignalValue : public QObject
{
    Q_OBJECT
public:
    static constexpr int SignalCount = 210;
    static constexpr quint32 DeviceCount = 28; // device ids 0..27
    static constexpr int StatusSignal = 5;
    static constexpr int LifeCounterSignal = 78;
    static constexpr int StatusOffline = 3;

    explicit AbstractSignalValue(QObject *parent = nullptr);

    // A copy of the stored value; invalid for an unknown device or an index
    // outside 0..209.
    virtual QVariant value(quint32 devId, int index) const;
    // The number a stored value stands for. Integer signals are kept as
    // unsigned 32-bit words holding a signed result (−5 °C is 4294967291),
    // so they read back signed, as the pages show them; anything else as
    // its plain number (0 for an empty or non-numeric value).
    static double number(const QVariant &value);

    const QHash<quint32, QVector<SignalDescriptor>> &frameLayouts() const { return mFrameLayouts; }
    const QList<int> &decimals() const { return mDecimals; }
    const QStringList &units() const { return mUnits; }

public slots:
    virtual void OnNewCanFrame(ulong id, const QByteArray &data, ulong timeStamp) = 0;

protected:
    // The device's value vector, created with integer zeros if missing.
    QVector<QVariant> &deviceEntry(quint32 devId);
    void setStatus(quint32 devId, int status);

    QHash<quint32, QVector<SignalDescriptor>> mFrameLayouts;
    QHash<quint32, QVector<QVariant>> mDeviceValues;
    QList<int> mDecimals;
    QStringList mUnits;
};
