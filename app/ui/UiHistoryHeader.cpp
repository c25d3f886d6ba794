/*
 * Builds one header row: a label of fixed icon size that shows the image at iconPath as its
 * style-sheet background, a fixed gap, and a bold title. A trailing stretch pushes the row to the
 * left.
 */
#include "ui/UiHistoryHeader.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
constexpr int TitlePoints = 20;
constexpr int IconSpacing = 20;
} // namespace

UiHistoryHeader::UiHistoryHeader(const QString &iconPath, const QSize &iconSize, const QString &title,
                                 QWidget *parent)
    : QWidget(parent), mIcon(new QLabel(this)), mTitle(new QLabel(title, this))
{
    mIcon->setFixedSize(iconSize);
    // A style-sheet background image is not scaled, so iconSize should match the image's own size.
    mIcon->setStyleSheet(QStringLiteral("QWidget{background-image: url(%1)}").arg(iconPath));
    mTitle->setFont(QFont(QStringLiteral("Microsoft YaHei"), TitlePoints, QFont::Bold));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(mIcon);
    row->addSpacing(IconSpacing);
    row->addWidget(mTitle);
    row->addStretch();
}
