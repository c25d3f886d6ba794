#pragma once

#include <QWidget>

class QLabel;

// The picture and name of one relay: 0 PRE-CHG, 1 DISCHARGE, 2 CHARGE,
// 3 MAIN-2nd.
class UiRelayStatus : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RelayCount = 4;

    explicit UiRelayStatus(int index, QWidget *parent = nullptr);

    bool isOn() const { return mOn; }
    // The resource of the picture for a relay in a state; empty for an
    // unknown relay.
    static QString pictureFor(int index, bool isOn);

public slots:
    void updateStatus(bool isOn);

private:
    int mIndex;
    bool mOn = false;
    QLabel *mImage;
};
