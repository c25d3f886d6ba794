#pragma once

#include "can/AbstractSignalValue.h"

#include <QHash>

// A signal catalogue whose values the test sets by hand; the decimals are
// the real catalogue's.
class StubSignals : public AbstractSignalValue
{
public:
    void set(quint32 devId, int index, const QVariant &value) { mValues[key(devId, index)] = value; }
    void clear() { mValues.clear(); }

    QVariant value(quint32 devId, int index) const override { return mValues.value(key(devId, index)); }
    void OnNewCanFrame(ulong, const QByteArray &, ulong) override {}

private:
    static quint64 key(quint32 devId, int index) { return quint64(devId) << 32 | quint32(index); }
    QHash<quint64, QVariant> mValues;
};
