#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// One relay of the relay controls: a picture button above the relay's
// name. The type is the relay number sent on the bus.
class UiRelayButton : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RelayCount = 4;

    explicit UiRelayButton(int type, QWidget *parent = nullptr);

    int type() const { return mType; }
    bool isOn() const { return mOn; }
    QPushButton *button() const { return mButton; }
    // The style sheet of the picture button for a relay in a state; empty
    // for an unknown relay.
    static QString buttonStyleSheet(int type, bool isOn);

signals:
    void clicked(int type);

public slots:
    void updateStatus(bool isOn);

private slots:
    void OnClickButton();

private:
    int mType;
    bool mOn = false;
    QPushButton *mButton;
};
