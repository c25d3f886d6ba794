/*
 * The "Relay Controls" group box holds four UiRelayButtons made for relay numbers 0 to 3 and
 * placed in a two-by-two grid by Placement, above a warning row. Button clicks are forwarded
 * unchanged as controlRelay. Status updates are routed back to the button of that relay number, so
 * the caller only deals in relay numbers.
 */
#include "ui/UiRelayControls.h"

#include "ui/UiRelayButton.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// Relay numbers by row and column of the box.
const int Placement[2][2] = {{2, 1}, {3, 0}};
} // namespace

UiRelayControls::UiRelayControls(QWidget *parent) : QWidget(parent)
{
    auto *box = new QGroupBox(tr("Relay Controls"), this);
    box->setObjectName(QStringLiteral("UiParamSettingGroupBox"));
    // Appending in number order makes a button's index in mRelays equal to its relay number, which
    // relay() relies on.
    for (int type = 0; type < UiRelayButton::RelayCount; ++type) {
        auto *relay = new UiRelayButton(type, box);
        connect(relay, &UiRelayButton::clicked, this, &UiRelayControls::OnControlRelay);
        mRelays.append(relay);
    }
    auto *grid = new QGridLayout;
    // With Placement, the top row holds 2 DISCHARGE and 1 CHARGE, and the bottom row 3 PRE-CHG and
    // 0 MAIN-2nd.
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column)
            grid->addWidget(mRelays.at(Placement[row][column]), row, column);
    }

    auto *alarm = new QLabel(box);
    alarm->setStyleSheet(QStringLiteral("QLabel{min-width: 30px;max-height: 30px;border-image:url(%1);}")
                             .arg(QStringLiteral(":/resource/Icon/RelayAlarm.png")));
    auto *warning = new QLabel(tr("Relay manually control for professional engineer only,fail to follow the "
                                  "instructions may result in serious damage."),
                               box);
    warning->setObjectName(QStringLiteral("ParameterRelayControlWarningText"));
    warning->setWordWrap(true);
    auto *warningRow = new QHBoxLayout;
    warningRow->addWidget(alarm);
    warningRow->addWidget(warning, 1);

    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->addLayout(grid);
    boxLayout->addLayout(warningRow);
    auto *layout = new QVBoxLayout(this);
    // No margins, so the group box fills this widget.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
}

UiRelayButton *UiRelayControls::relay(int type) const
{
    // Any number outside 0 to 3 gives nullptr, so updateRelayStatus ignores unknown relays such as
    // 7.
    return type >= 0 && type < mRelays.size() ? mRelays.at(type) : nullptr;
}

void UiRelayControls::updateRelayStatus(int relayType, bool isOn)
{
    if (UiRelayButton *button = relay(relayType))
        button->updateStatus(isOn);
}

void UiRelayControls::OnControlRelay(int index)
{
    emit controlRelay(index);
}
