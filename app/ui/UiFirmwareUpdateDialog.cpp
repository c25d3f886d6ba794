/*
 * Lets the user pick a .bin or .s19 upgrade file, reads it through FirmwareFile, and shows its new
 * revision or the reason it was refused. choose sends the path to parseBinData or parseS19Data by
 * its extension. Each parser either calls refuse and returns false, leaving the data of any
 * earlier successful parse in place, or stores the parsed data and records the path as parsed.
 * OnClickConfirm reparses only when the path field no longer matches that recorded path. It then
 * emits the confirmedPath overload for the kind of file last parsed and closes the dialog.
 */
#include "ui/UiFirmwareUpdateDialog.h"

#include "FirmwareFile.h"
#include "logging/Log.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *itemLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("FirmwareItemLabel"));
    return label;
}

QLineEdit *itemField(const QString &text, QWidget *parent)
{
    auto *field = new QLineEdit(text, parent);
    field->setObjectName(QStringLiteral("FirmwareItemLineEdit"));
    return field;
}

} // namespace

// The current revision is filled in once here and the dialog never changes it. The new revision
// and the path are filled by a successful parse, and the path can also be typed by hand.
UiFirmwareUpdateDialog::UiFirmwareUpdateDialog(const QString &currentRevision, QWidget *parent)
    : QDialog(parent), mCurrentRevision(itemField(currentRevision, this)),
      mNewRevision(itemField(QString(), this)), mPath(itemField(QString(), this)), mError(new QLabel(this))
{
    setFixedSize(900, 500);
    setWindowTitle(tr("Firmware Update"));
    auto *tips =
        new QLabel(tr("Select firmware update per Brevane instructions. Failure to follow update "
                      "procedures may void the warranty. Please restart the Tessary upon completion of "
                      "the firmware update."),
                   this);
    tips->setObjectName(QStringLiteral("FirmwareUpdateTipsLabel"));
    tips->setWordWrap(true);
    auto *browser = new QPushButton(QStringLiteral("..."), this);
    browser->setObjectName(QStringLiteral("FirmwarePathBrowser"));
    auto *canTip = new QLabel(tr("Firmware update might not proceed if CAN-Bus is not connected."), this);
    canTip->setObjectName(QStringLiteral("FirmwareUpdateTipsLabel"));
    mError->setObjectName(QStringLiteral("FirmwareUpdateErrorLabel"));
    // Refusal reasons are shown in red, wrapped, in this label. An empty label means that nothing
    // is refused.
    mError->setStyleSheet(QStringLiteral("color:red;"));
    mError->setWordWrap(true);
    auto *confirm = new QPushButton(tr("CONFIRM"), this);
    confirm->setObjectName(QStringLiteral("FirmwareItemConfirm"));

    // The grid has three columns. The revision fields span columns 1 and 2, while the path row
    // splits them between the path field and the "..." browser button.
    auto *grid = new QGridLayout;
    grid->addWidget(itemLabel(tr("Current Rev."), this), 0, 0);
    grid->addWidget(mCurrentRevision, 0, 1, 1, 2);
    grid->addWidget(itemLabel(tr("New Rev."), this), 1, 0);
    grid->addWidget(mNewRevision, 1, 1, 1, 2);
    grid->addWidget(itemLabel(tr("Update File:"), this), 2, 0);
    grid->addWidget(mPath, 2, 1);
    grid->addWidget(browser, 2, 2);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 30, 40, 30);
    layout->addWidget(tips);
    layout->addLayout(grid);
    layout->addWidget(canTip);
    layout->addWidget(mError);
    layout->addStretch();
    layout->addWidget(confirm, 0, Qt::AlignCenter);

    connect(browser, &QPushButton::clicked, this, &UiFirmwareUpdateDialog::OnClickBrowser);
    connect(confirm, &QPushButton::clicked, this, &UiFirmwareUpdateDialog::OnClickConfirm);
}

QString UiFirmwareUpdateDialog::errorText() const
{
    return mError->text();
}

QString UiFirmwareUpdateDialog::newRevision() const
{
    return mNewRevision->text();
}

QString UiFirmwareUpdateDialog::path() const
{
    return mPath->text();
}

void UiFirmwareUpdateDialog::setPath(const QString &path)
{
    mPath->setText(path);
}

void UiFirmwareUpdateDialog::OnClickBrowser()
{
    // The dialog starts in the firmware folder beside the executable and offers only .bin and .s19
    // names. It returns an empty string on cancel, so a cancel changes nothing.
    const QString path = QFileDialog::getOpenFileName(this, tr("Select Firmware File"),
                                                      QCoreApplication::applicationDirPath() + "/firmware",
                                                      tr("upgrade file (*.bin *.s19)"));
    if (!path.isEmpty())
        choose(path);
}

// The extension test is case-sensitive: other names are not read.
bool UiFirmwareUpdateDialog::choose(const QString &path)
{
    if (path.endsWith(QLatin1String(".bin")))
        return parseBinData(path);
    if (path.endsWith(QLatin1String(".s19")))
        return parseS19Data(path);
    refuse(tr("%1 is not a .bin or .s19 file.").arg(QFileInfo(path).fileName()));
    return false;
}

bool UiFirmwareUpdateDialog::parseBinData(const QString &path)
{
    // Each of the three listed errors logs, shows its reason and returns false before mImage or
    // the parse flags are touched, so an earlier accepted file stays the one that would be
    // confirmed.
    const FirmwareFile::Parsed parsed = FirmwareFile::parseBinary(path);
    const QString name = QFileInfo(path).fileName();
    switch (parsed.error) {
    case FirmwareFile::Error::CannotOpen:
        LOG_INFO().noquote() << "UiFirmwareUpdateDialog::parseBinData: failed to open bin file:" << path;
        refuse(tr("Cannot open %1.").arg(name));
        return false;
    case FirmwareFile::Error::TooShort:
        LOG_WARN() << "UiFirmwareUpdateDialog::parseBinData: bin file length is less then"
                   << FirmwareFile::BootVersionSize;
        refuse(tr("%1 is too short for a firmware image: it needs at least 5 bytes.").arg(name));
        return false;
    case FirmwareFile::Error::TooLarge:
        LOG_WARN().noquote() << "UiFirmwareUpdateDialog::parseBinData: bin file too large:" << path;
        // The byte limit is MaxPackages times PackageSize. It is widened to qint64 before the
        // multiplication so that the product cannot overflow int.
        refuse(tr("%1 is too large: an image can have at most %2 packages of %3 bytes (%4 bytes).")
                   .arg(name)
                   .arg(FirmwareFile::MaxPackages)
                   .arg(FirmwareFile::PackageSize)
                   .arg(qint64(FirmwareFile::MaxPackages) * FirmwareFile::PackageSize));
        return false;
    default:
        break;
    }
    mImage = parsed.image;
    // The new revision is the first BootVersionSize bytes of the image, rendered as text by
    // FirmwareFile::text.
    mNewRevision->setText(FirmwareFile::text(mImage.left(FirmwareFile::BootVersionSize)));
    mPath->setText(path);
    // mBinary decides which confirmedPath overload OnClickConfirm emits. mParsedPath lets
    // OnClickConfirm skip reading the same file a second time.
    mBinary = true;
    mParsed = true;
    mParsedPath = path;
    // Clearing the label after a success removes the reason for any earlier refusal.
    mError->clear();
    return true;
}

bool UiFirmwareUpdateDialog::parseS19Data(const QString &path)
{
    const FirmwareFile::Parsed parsed = FirmwareFile::parseSRecord(path);
    const QString name = QFileInfo(path).fileName();
    switch (parsed.error) {
    case FirmwareFile::Error::CannotOpen:
        LOG_INFO().noquote() << "UiFirmwareUpdateDialog::parseS19Data: failed to open hex file:" << path;
        refuse(tr("Cannot open %1.").arg(name));
        return false;
    case FirmwareFile::Error::NoData:
        LOG_WARN() << "UiFirmwareUpdateDialog::parseS19Data: empty hex data:"
                   << FirmwareFile::BootVersionSize;
        refuse(tr("%1 holds no S1, S2, S3 or S5 record.").arg(name));
        return false;
    case FirmwareFile::Error::Damaged:
        LOG_WARN().noquote() << "UiFirmwareUpdateDialog::parseS19Data: damaged record at line" << parsed.line
                             << "of" << path;
        refuse(tr("%1 is damaged at line %2: it is not a valid S-record.").arg(name).arg(parsed.line));
        return false;
    case FirmwareFile::Error::NoEndRecord:
        LOG_WARN().noquote() << "UiFirmwareUpdateDialog::parseS19Data: no end record in" << path;
        refuse(tr("%1 has no end record (S7, S8 or S9): the file may be cut short.").arg(name));
        return false;
    default:
        break;
    }
    mLines = parsed.lines;
    mCheckValue = parsed.checkValue;
    // The version is replaced only when the file carries one. Otherwise mVersion keeps its value
    // from an earlier S-record parse, or stays empty. For example, after file A with a version, a
    // file B without one shows and sends A's version.
    if (!parsed.version.isEmpty())
        mVersion = parsed.version;
    mPath->setText(path);
    mNewRevision->setText(FirmwareFile::text(mVersion));
    mBinary = false;
    mParsed = true;
    mParsedPath = path;
    mError->clear();
    return true;
}

// This only sets the label. It does not reset mParsed, mParsedPath or any stored data.
void UiFirmwareUpdateDialog::refuse(const QString &reason)
{
    mError->setText(reason);
}

// A path typed by hand is read now; the dialog stays open when it is refused.
void UiFirmwareUpdateDialog::OnClickConfirm()
{
    const QString path = mPath->text();
    // Three cases follow. An empty path skips reading and emitting and just closes. A path equal
    // to the last parsed one emits the stored data without reading again. Any other path is read
    // now, and a refusal returns early so that the reason stays visible.
    if (!path.isEmpty() && (!mParsed || path != mParsedPath) && !choose(path))
        return;
    if (!path.isEmpty()) {
        if (mBinary)
            emit confirmedPath(path, mImage);
        else
            emit confirmedPath(path, mLines, uint(mCheckValue), mVersion);
    }
    // The dialog closes after an emit, and also when the path is empty.
    close();
}
