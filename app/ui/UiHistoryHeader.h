#pragma once

#include <QSize>
#include <QWidget>

class QLabel;

// The header row of the history pages: an icon, 20 px, the title in
// "Microsoft YaHei" 20 point bold, and a stretch.
class UiHistoryHeader : public QWidget
{
    Q_OBJECT
public:
    UiHistoryHeader(const QString &iconPath, const QSize &iconSize, const QString &title,
                    QWidget *parent = nullptr);

    QLabel *icon() const { return mIcon; }
    QLabel *title() const { return mTitle; }

private:
    QLabel *mIcon;
    QLabel *mTitle;
};
