#pragma once

#include <QByteArray>
#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;

// Chooses and reads an upgrade file: a binary image (.bin) or an S-record
// file (.s19). A file it cannot use is refused here, with the reason shown
// in the dialog, and confirming sends nothing for it.
class UiFirmwareUpdateDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UiFirmwareUpdateDialog(const QString &currentRevision, QWidget *parent = nullptr);

    // Reads a file as the browser would after choosing it; false when refused.
    bool choose(const QString &path);
    QString errorText() const;
    QString newRevision() const;
    QString path() const;
    void setPath(const QString &path);

signals:
    void confirmedPath(QString path, QByteArray binData);
    void confirmedPath(QString path, QStringList s19Data, uint chkSum, QByteArray bootVersion);

private slots:
    void OnClickBrowser();
    void OnClickConfirm();

private:
    bool parseBinData(const QString &path);
    bool parseS19Data(const QString &path);
    void refuse(const QString &reason);

    QLineEdit *mCurrentRevision;
    QLineEdit *mNewRevision;
    QLineEdit *mPath;
    QLabel *mError;
    bool mBinary = true;
    bool mParsed = false;
    QString mParsedPath;
    QByteArray mImage;
    QStringList mLines;
    quint32 mCheckValue = 0;
    QByteArray mVersion;
};
