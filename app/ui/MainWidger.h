#pragma once

#include <QWidget>

// The program's only top-level window. Its destruction ends the process.
class MainWidger : public QWidget
{
    Q_OBJECT
public:
    explicit MainWidger(QWidget *parent = nullptr);
    ~MainWidger() override;
};
