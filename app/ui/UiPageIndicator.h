#pragma once

#include <QList>
#include <QWidget>

class QLabel;

// A row of round dots marking the current sub-page of a paged view.
class UiPageIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit UiPageIndicator(int pageCount, QWidget *parent = nullptr);

    int count() const { return mDots.size(); }
    int currentIndex() const { return mCurrent; }

public slots:
    void setCurrentIndex(int index);

private:
    QList<QLabel *> mDots;
    int mCurrent = 0;
};
