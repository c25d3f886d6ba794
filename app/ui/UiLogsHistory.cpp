#include "ui/UiLogsHistory.h"

UiLogsHistory::UiLogsHistory(QWidget *parent) : QWidget(parent) {}
