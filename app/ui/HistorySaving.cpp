/*
 * Helpers shared by the recording pages: buttons of two kinds, the CSV save dialog and the warning
 * box.
 */
#include "ui/HistorySaving.h"

#include "platform/AppPaths.h"

#include <QDateTime>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

QPushButton *HistorySaving::button(const QString &text, ButtonKind kind, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // The two kinds differ only in object name.
    button->setObjectName(kind == ClearButton ? QStringLiteral("HistoryDataClearButton")
                                              : QStringLiteral("HistoryDataOperButton"));
    return button;
}

QString HistorySaving::askPath(QWidget *parent, const QString &caption, const QString &stem)
{
    // The stem is appended to the export folder path with no separator added, followed by the time
    // as yyyyMMddhhmmss digits; an empty return means the dialog was cancelled.
    const QString proposal = AppPaths().exportDirectory() + stem +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    return QFileDialog::getSaveFileName(parent, caption, proposal, QStringLiteral("csv file(*.csv)"));
}

void HistorySaving::showError(QWidget *parent, const QString &title, const QString &error)
{
    QMessageBox::warning(parent, title, error, QMessageBox::Ok);
}
