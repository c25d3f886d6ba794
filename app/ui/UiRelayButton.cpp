/*
 * One relay as a picture button whose style sheet switches between on and off pictures. A click is
 * re-emitted as clicked(type) with the relay number given at construction. The shown state changes
 * only through updateStatus, called from outside; clicking does not toggle it. Relay 3 gets the
 * precharge pictures and its own object name for styling.
 */
#include "ui/UiRelayButton.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const int PrechargeRelay = 3;
} // namespace

UiRelayButton::UiRelayButton(int type, QWidget *parent)
    : QWidget(parent), mType(type), mButton(new QPushButton(this))
{
    // Indexed by relay number: 0 MAIN-2nd, 1 CHARGE, 2 DISCHARGE, 3 PRE-CHG. UiRelayStatus numbers
    // the same names in reverse.
    const QString names[RelayCount] = {tr("MAIN-2nd"), tr("CHARGE"), tr("DISCHARGE"), tr("PRE-CHG")};
    mButton->setObjectName(type == PrechargeRelay ? QStringLiteral("ParameterRelayControlPrecharge")
                                                  : QStringLiteral("ParameterRelayControl"));
    // An out-of-range type gets an empty name, and buttonStyleSheet gives its button an empty
    // style sheet.
    auto *name = new QLabel(type >= 0 && type < RelayCount ? names[type] : QString(), this);
    name->setObjectName(QStringLiteral("UiParamSettingItemName"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mButton);
    layout->addWidget(name);
    connect(mButton, &QPushButton::clicked, this, &UiRelayButton::OnClickButton);
    // Every button starts showing the off picture until a status arrives.
    updateStatus(false);
}

QString UiRelayButton::buttonStyleSheet(int type, bool isOn)
{
    if (type < 0 || type >= RelayCount)
        return QString();
    const QString icon = type == PrechargeRelay ? (isOn ? QStringLiteral(":/resource/Icon/prechargeon.png")
                                                        : QStringLiteral(":/resource/Icon/prechargeoff.png"))
                                                : (isOn ? QStringLiteral(":/resource/Icon/relayon.png")
                                                        : QStringLiteral(":/resource/Icon/relayoff.png"));
    // For example, type 1 on gives relayon.png as the border image, with the button at least 90 px
    // high and 80 px wide.
    return QStringLiteral("QPushButton{border-image: url(%1);min-height: 90px;min-width: 80px;}").arg(icon);
}

void UiRelayButton::updateStatus(bool isOn)
{
    mOn = isOn;
    mButton->setStyleSheet(buttonStyleSheet(mType, isOn));
}

void UiRelayButton::OnClickButton()
{
    emit clicked(mType);
}
