/*
 * Lays out one dot label per page between two stretches, so the row stays centred, and marks the
 * current page by swapping that dot's style sheet.
 */
#include "ui/UiPageIndicator.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {
const char *const kDotStyle =
    "QLabel{max-width: 8px;max-height: 8px;background-color: gray;border-radius: 4px;}";
const char *const kCurrentDotStyle =
    "QLabel{max-width: 8px;max-height: 8px;background-color: #63deb7;border-radius: 4px;}";
} // namespace

UiPageIndicator::UiPageIndicator(int pageCount, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->addStretch();
    for (int i = 0; i < pageCount; ++i) {
        auto *dot = new QLabel(this);
        layout->addWidget(dot);
        mDots.append(dot);
    }
    layout->addStretch();
    setCurrentIndex(0);
}

void UiPageIndicator::setCurrentIndex(int index)
{
    // Every dot is set grey first. An index outside 0..count-1 is still stored but highlights no
    // dot, and a pageCount of 0 gives no dots at all.
    for (QLabel *dot : qAsConst(mDots))
        dot->setStyleSheet(QString::fromLatin1(kDotStyle));
    if (index >= 0 && index < mDots.size())
        mDots.at(index)->setStyleSheet(QString::fromLatin1(kCurrentDotStyle));
    mCurrent = index;
}
