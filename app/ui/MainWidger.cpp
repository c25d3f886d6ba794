#include "ui/MainWidger.h"

#include "AppConfig.h"

#include <cstdlib>

MainWidger::MainWidger(QWidget *parent) : QWidget(parent)
{
    const AppConfig config;
    setWindowTitle(config.windowTitle());
    config.isProductMode();
    resize(1641, 973);
}

MainWidger::~MainWidger()
{
    // The singletons and worker threads are not torn down one by one; a
    // normal process exit ends them all.
    std::exit(0);
}
