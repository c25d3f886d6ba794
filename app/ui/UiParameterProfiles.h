#pragma once

#include "profiles/ParameterProfile.h"

#include <QWidget>

class CanService;
class QPushButton;
class SignalValues;
class UiParamSetting;
class UiParameter;

// The profile row of the parameter page: SAVE PROFILE and LOAD PROFILE work
// on the page's fields, COMPARE and APPLY TO MANY open their dialogs; a
// legend line explains the mark of loaded values. Nothing here sends to a
// battery except through those dialogs.
class UiParameterProfiles : public QWidget
{
    Q_OBJECT
public:
    UiParameterProfiles(UiParameter *page, CanService *service, SignalValues *values,
                        QWidget *parent = nullptr);

    // Empty on success, else the message shown to the user; a refusal
    // changes no file and no field.
    QString saveProfile(const QString &path);
    QString loadProfile(const QString &path);

    // The last profile saved or loaded, and its file.
    const ParameterProfile &profile() const { return mProfile; }
    const QString &profilePath() const { return mProfilePath; }

public slots:
    void OnClickSave();
    void OnClickLoad();
    void OnClickCompare();
    void OnClickApply();

private:
    struct Field
    {
        UiParamSetting *setting = nullptr;
        int position = -1;
    };

    QPushButton *makeButton(const QString &text);
    QList<ThresholdSettingItem> items() const;
    // The page's field of each profile item, in catalogue order; a null
    // setting where the page shows none.
    QList<Field> fields() const;
    ParameterProfile::Source source() const;
    QString busyMessage() const;
    bool refusedWhileBusy();

    UiParameter *mPage;
    CanService *mService;
    SignalValues *mSignals;
    ParameterProfile mProfile;
    QString mProfilePath;
};
