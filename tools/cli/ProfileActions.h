#pragma once

class BusSession;
class QCommandLineParser;
struct CliContext;

// params save, apply and verify: parameter profiles in the parameter page's
// file format, applied and checked through the same applier.
namespace ProfileActions {

// Reads all parameters of one battery into a profile file.
int save(const QCommandLineParser &parser, CliContext &context, BusSession &bus);
// Writes what differs from the profile on each battery and reads it back.
int apply(const QCommandLineParser &parser, CliContext &context, BusSession &bus);
// Reads each battery and names every value that differs from the profile.
int verify(const QCommandLineParser &parser, CliContext &context, BusSession &bus);

} // namespace ProfileActions
