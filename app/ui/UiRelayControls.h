#pragma once

#include <QList>
#include <QWidget>

class UiRelayButton;

// The box of the four relay buttons with its warning. It only reports
// clicks; the parameter page sends the commands.
class UiRelayControls : public QWidget
{
    Q_OBJECT
public:
    explicit UiRelayControls(QWidget *parent = nullptr);

    // The button of relay number type, nullptr for an unknown relay.
    UiRelayButton *relay(int type) const;

signals:
    void controlRelay(int relayType);

public slots:
    void updateRelayStatus(int relayType, bool isOn);

private slots:
    void OnControlRelay(int index);

private:
    QList<UiRelayButton *> mRelays; // by relay number
};
