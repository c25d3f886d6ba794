/*
 * Provides a row of buttons on the parameter page that saves the page's answered values to a JSON
 * profile, loads a profile back into the page's fields, and opens the compare and apply dialogs.
 * fields() finds each profile item's group box and position on the page by counting items per
 * group in catalogue order. saveProfile and loadProfile walk items() and fields() side by side,
 * one index per item. Every action is refused while the page runs READ ALL or WRITE ALL. The last
 * profile saved or loaded, and its path, are kept and handed to the dialogs.
 */
#include "ui/UiParameterProfiles.h"

#include "can/CanService.h"
#include "ui/UiParamSetting.h"
#include "ui/UiParameter.h"
#include "ui/UiProfileApplyDialog.h"
#include "ui/UiProfileCompareDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {
// The selector matches only buttons named ParameterProfileButton; makeButton sets that name before
// it applies the sheet.
const char *const ButtonSheet =
    "QPushButton#ParameterProfileButton{ min-width: 80px; max-height: 40px; border: 0px; border-radius: 6; "
    "background-color: #63deb7; font: normal normal 15px \"Microsoft YaHei\"; color:#606060; } "
    "QPushButton#ParameterProfileButton::hover{ background-color: #93fee7; }";
// %1 takes UiParamSetting::DiffersColour, so the swatch shows the same colour that marks differing
// fields.
const char *const SwatchSheet = "QLabel{min-width: 16px;max-width: 16px;min-height: 16px;max-height: 16px;"
                                "background-color: %1;border: 1px solid gray;border-radius: 4px;}";
const QString FileFilter = QStringLiteral("profile(*.json)");

// The text of a code the battery reported in full, up to its first zero.
QString codeText(const SlaveRecord::PartedBytes &code)
{
    // A code that has not arrived in full gives an empty string, so the profile's source entry is
    // left blank instead of holding a fragment.
    if (!code.complete())
        return QString();
    const QByteArray bytes = code.bytes;
    // For example, bytes "AB" followed by two zeros give "AB". Without any zero byte, every byte
    // is used.
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end)).trimmed();
}
} // namespace

UiParameterProfiles::UiParameterProfiles(UiParameter *page, CanService *service, SignalValues *values,
                                         QWidget *parent)
    : QWidget(parent), mPage(page), mService(service), mSignals(values)
{
    // The layout must exist before the buttons, because makeButton adds each button to layout().
    auto *row = new QHBoxLayout(this);
    row->addStretch();
    // Buttons are added after the leading stretch in this order. The swatch and legend follow, and
    // the trailing stretch centres the whole group.
    connect(makeButton(tr("SAVE PROFILE")), &QPushButton::clicked, this, &UiParameterProfiles::OnClickSave);
    connect(makeButton(tr("LOAD PROFILE")), &QPushButton::clicked, this, &UiParameterProfiles::OnClickLoad);
    connect(makeButton(tr("COMPARE")), &QPushButton::clicked, this, &UiParameterProfiles::OnClickCompare);
    connect(makeButton(tr("APPLY TO MANY")), &QPushButton::clicked, this, &UiParameterProfiles::OnClickApply);
    auto *swatch = new QLabel(this);
    swatch->setStyleSheet(QString::fromLatin1(SwatchSheet).arg(QLatin1String(UiParamSetting::DiffersColour)));
    auto *legend = new QLabel(tr("Loaded value that differs from what the battery last answered"), this);
    legend->setObjectName(QStringLiteral("ParameterProfileLegend"));
    row->addSpacing(20);
    row->addWidget(swatch);
    row->addWidget(legend);
    row->addStretch();
}

QPushButton *UiParameterProfiles::makeButton(const QString &text)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("ParameterProfileButton"));
    button->setStyleSheet(QLatin1String(ButtonSheet));
    layout()->addWidget(button);
    return button;
}

QList<ThresholdSettingItem> UiParameterProfiles::items() const
{
    // Both save and load index by this list, so its order is the order of the profile's values.
    return ParameterProfile::profileItems(mPage->thresholds().items());
}

// The page builds each group box from the group's items in catalogue
// order, so an item's place in its box is the count of its group before it.
QList<UiParameterProfiles::Field> UiParameterProfiles::fields() const
{
    QList<Field> found;
    QHash<quint32, int> seen;
    for (const ThresholdSettingItem &item : items()) {
        // operator[] starts a new group at zero. For example, groups 0, 0, 1, 0 give positions 0,
        // 1, 0, 2.
        const int position = seen[item.group]++;
        Field field;
        // A group past the page's boxes keeps a null setting and position -1. The field is still
        // appended, so indices stay aligned with items().
        if (item.group < quint32(mPage->settings().size())) {
            field.setting = mPage->settings().at(int(item.group));
            field.position = position;
        }
        found.append(field);
    }
    return found;
}

ParameterProfile::Source UiParameterProfiles::source() const
{
    ParameterProfile::Source source;
    source.deviceId = int(mPage->deviceId());
    // Only ids below SlaveCount have a slave record. For any other id, deviceId is kept and the
    // codes stay empty.
    if (mPage->deviceId() < uint(CanService::SlaveCount)) {
        const SlaveRecord &record = mService->slaveRecord(uchar(mPage->deviceId()));
        source.batteryCode = codeText(record.batteryCode);
        source.modelCode = codeText(record.modelCode);
        source.firmwareVersion = codeText(record.firmwareVersion);
    }
    return source;
}

QString UiParameterProfiles::busyMessage() const
{
    return mPage->isBusy() ? tr("Wait until READ ALL or WRITE ALL has finished.") : QString();
}

QString UiParameterProfiles::saveProfile(const QString &path)
{
    // The refusal comes before any field is read, so no file is touched.
    if (mPage->isBusy())
        return busyMessage();
    const QList<ThresholdSettingItem> catalogue = items();
    const QList<Field> all = fields();
    QList<qint32> values;
    for (int i = 0; i < catalogue.size(); ++i) {
        const Field &field = all.at(i);
        int value = 0;
        // An item counts only if its field is styled Succeeded and its text parses as an integer.
        // The first item that fails stops the save, and nothing is written.
        if (field.setting == nullptr || field.setting->style(field.position) != UiParamSetting::Succeeded ||
            !UiParamSetting::parseValue(field.setting->text(field.position), value))
            return tr("Not saved: item %1 shows no value the battery answered. Press READ ALL first.")
                .arg(ParameterProfile::describe(catalogue.at(i)));
        values.append(value);
    }
    // values holds one entry per catalogue item, at the same index.
    const ParameterProfile profile = ParameterProfile::fromValues(catalogue, values, source());
    QString error;
    // On a failed save, the previous profile and path are kept.
    if (!profile.save(path, error))
        return error;
    mProfile = profile;
    mProfilePath = path;
    return QString();
}

QString UiParameterProfiles::loadProfile(const QString &path)
{
    if (mPage->isBusy())
        return busyMessage();
    const QList<ThresholdSettingItem> catalogue = items();
    ParameterProfile profile;
    QString error;
    // A file that does not fit the catalogue is rejected here, before any field changes.
    if (!ParameterProfile::load(path, catalogue, profile, error))
        return error;
    const QList<Field> all = fields();
    // Every item is checked for a field before any field is written, so a refusal leaves the whole
    // page as it was.
    for (int i = 0; i < catalogue.size(); ++i) {
        if (all.at(i).setting == nullptr)
            return tr("Item %1 has no field on this page.").arg(ParameterProfile::describe(catalogue.at(i)));
    }
    for (int i = 0; i < catalogue.size(); ++i) {
        const Field &field = all.at(i);
        // The cast is sound here because the first pass guaranteed a non-null setting, and those
        // always come with a position of 0 or more.
        const uint position = uint(field.position);
        const qint32 loaded = profile.items().at(i).value;
        int answered = 0;
        // same holds only when the field showed an answered value equal to the loaded one. For
        // example, if the battery answered 50 and the profile has 55, the field gets marked.
        const bool same = field.setting->style(field.position) == UiParamSetting::Succeeded &&
                          UiParamSetting::parseValue(field.setting->text(field.position), answered) &&
                          answered == loaded;
        // The loaded value replaces the field's text, whether or not it differs.
        field.setting->valueChanged(position, QString::number(loaded));
        if (!same)
            field.setting->markDiffering(position);
    }
    mProfile = profile;
    mProfilePath = path;
    return QString();
}

void UiParameterProfiles::OnClickSave()
{
    // The suggested name pads the device id to two digits. For example, id 7 gives
    // profile-07.json, while id 123 gives profile-123.json, in the program's directory.
    const QString proposal =
        QDir(QCoreApplication::applicationDirPath())
            .filePath(QStringLiteral("profile-%1.json").arg(mPage->deviceId(), 2, 10, QLatin1Char('0')));
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Profile"), proposal, FileFilter);
    // A cancelled dialog returns an empty path.
    if (path.isEmpty())
        return;
    const QString error = saveProfile(path);
    if (!error.isEmpty())
        QMessageBox::warning(this, tr("Error"), error, QMessageBox::Ok);
}

void UiParameterProfiles::OnClickLoad()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Load Profile"),
                                                      QCoreApplication::applicationDirPath(), FileFilter);
    if (path.isEmpty())
        return;
    const QString error = loadProfile(path);
    if (!error.isEmpty())
        QMessageBox::warning(this, tr("Error"), error, QMessageBox::Ok);
}

// The dialogs send requests of their own; they wait until the page's READ
// ALL or WRITE ALL is through, not nest inside it.
bool UiParameterProfiles::refusedWhileBusy()
{
    if (!mPage->isBusy())
        return false;
    // Information only: nothing is queued, and the user presses the button again later.
    QMessageBox::information(this, tr("Info"), busyMessage(), QMessageBox::Ok);
    return true;
}

void UiParameterProfiles::OnClickCompare()
{
    if (refusedWhileBusy())
        return;
    // A pointer is passed only once a profile has been saved or loaded. The dialog copies what it
    // points to.
    UiProfileCompareDialog dialog(mService, mSignals, items(), mProfile.isEmpty() ? nullptr : &mProfile,
                                  this);
    dialog.exec();
}

void UiParameterProfiles::OnClickApply()
{
    if (refusedWhileBusy())
        return;
    // mProfile may be empty; the dialog then shows that none is chosen and refuses APPLY until one
    // is picked.
    UiProfileApplyDialog dialog(mService, mSignals, mProfile, mProfilePath, this);
    dialog.exec();
}
