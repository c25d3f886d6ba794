/*
 * A fixed 150 by 150 tile showing one relay's picture over its name. pictureFor chooses the
 * precharge pictures for index 0, the relay pictures for 1 to 3, and nothing otherwise.
 * updateStatus sets the picture as the label's border image.
 */
#include "ui/UiRelayStatus.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
const int Side = 150;
}

UiRelayStatus::UiRelayStatus(int index, QWidget *parent)
    : QWidget(parent), mIndex(index), mImage(new QLabel(this))
{
    // Indexed 0 PRE-CHG to 3 MAIN-2nd, the reverse of UiRelayButton's numbering.
    const QString names[RelayCount] = {tr("PRE-CHG"), tr("DISCHARGE"), tr("CHARGE"), tr("MAIN-2nd")};
    mImage->setObjectName(QStringLiteral("RelayStatus"));
    auto *name = new QLabel(index >= 0 && index < RelayCount ? names[index] : QString(), this);
    name->setObjectName(QStringLiteral("UiParamSettingItemName"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mImage);
    layout->addWidget(name);
    setFixedSize(Side, Side);
    updateStatus(false);
}

QString UiRelayStatus::pictureFor(int index, bool isOn)
{
    if (index == 0)
        return isOn ? QStringLiteral(":/resource/Icon/prechargeon.png")
                    : QStringLiteral(":/resource/Icon/prechargeoff.png");
    if (index > 0 && index < RelayCount)
        return isOn ? QStringLiteral(":/resource/Icon/relayon.png")
                    : QStringLiteral(":/resource/Icon/relayoff.png");
    return QString();
}

void UiRelayStatus::updateStatus(bool isOn)
{
    const QString picture = pictureFor(mIndex, isOn);
    // For an unknown index the call returns before mOn changes, so isOn stays false and the
    // picture stays empty.
    if (picture.isEmpty())
        return;
    mOn = isOn;
    mImage->setStyleSheet(
        QStringLiteral("QLabel{border-image: url(%1);min-height: 80px;min-width: 120px;}").arg(picture));
}
