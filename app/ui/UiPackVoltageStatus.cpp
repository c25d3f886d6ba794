/*
 * Builds one battery tile of the parallel page as a fixed-size column: a zero-padded id label, the
 * pack picture, then the voltage and status lines. setVoltageStatus is the only update path. It
 * formats the voltage to two decimals and turns the status number into a translated word through
 * statusWord, which keeps the word already shown when the number has no word.
 */
#include "ui/UiPackVoltageStatus.h"

#include "platform/AppPaths.h"

#include <QLabel>
#include <QVBoxLayout>

#include <iterator>

UiPackVoltageStatus::UiPackVoltageStatus(int devId, QWidget *parent)
    : QWidget(parent), mVoltage(new QLabel(QStringLiteral("0"), this)),
      mStatus(new QLabel(tr("static"), this))
{
    // Id 7 shows as ID_07: width 2, base 10, padded with '0'.
    auto *id = new QLabel(QStringLiteral("ID_%1").arg(devId, 2, 10, QLatin1Char('0')), this);
    id->setObjectName(QStringLiteral("PackVoltageStatusId"));
    auto *model = new QLabel(this);
    model->setObjectName(QStringLiteral("PackVoltageStatusModel"));
    model->setStyleSheet(
        QStringLiteral("QLabel#PackVoltageStatusModel{border-image: url(%1);font: normal normal 20px "
                       "\"Microsoft YaHei\";qproperty-alignment: 'AlignVCenter | AlignHCenter';"
                       "min-height: 250px;}")
            .arg(AppPaths().imageFile(QStringLiteral("smallpack.png"))));
    mVoltage->setObjectName(QStringLiteral("PackVoltageValue"));
    mStatus->setObjectName(QStringLiteral("PackVoltageValue"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing);
    // Only the three text lines get a fixed height, so the picture takes the rest of the fixed
    // tile height through its stretch of 1.
    for (QLabel *text : {id, mVoltage, mStatus})
        text->setFixedHeight(TextHeight);
    layout->addWidget(id);
    layout->addWidget(model, 1);
    layout->addWidget(mVoltage);
    layout->addWidget(mStatus);
    setFixedSize(Width, Height);
}

QString UiPackVoltageStatus::statusWord(int status, const QString &current)
{
    static const char *const Words[] = {QT_TR_NOOP("Static"), QT_TR_NOOP("Charge"), QT_TR_NOOP("Discharge"),
                                        QT_TR_NOOP("Offline")};
    // Status 2 gives Discharge, while -1 or 4 returns current, so an unknown value leaves the
    // status line unchanged.
    if (status < 0 || status >= int(std::size(Words)))
        return current;
    return tr(Words[status]);
}

QString UiPackVoltageStatus::voltageText() const
{
    return mVoltage->text();
}

QString UiPackVoltageStatus::statusText() const
{
    return mStatus->text();
}

void UiPackVoltageStatus::setVoltageStatus(float voltage, int status)
{
    mVoltage->setText(QString::number(voltage, 'f', 2));
    mStatus->setText(statusWord(status, mStatus->text()));
}
