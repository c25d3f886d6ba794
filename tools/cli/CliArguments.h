#pragma once

#include <QList>
#include <QString>

class QCommandLineParser;

// Reading the values of the subcommands' own options; each returns false
// with the reason in error when a value is not usable.
namespace CliArguments {

// --duration and similar: seconds above 0; unset leaves ms as it is.
bool seconds(const QCommandLineParser &parser, const QString &option, int *ms, QString *error);
// A battery ID 0..27 of a required single option.
bool battery(const QCommandLineParser &parser, int *id, QString *error);
// All --battery values, each 0..27; none given gives an empty list.
bool batteries(const QCommandLineParser &parser, QList<int> *ids, QString *error);
// The value of a required option.
bool required(const QCommandLineParser &parser, const QString &option, QString *value, QString *error);

} // namespace CliArguments
