#pragma once

#include <cstdint>
#include <string>

#include "common/package.h"
#include "common/run_settings.h"

namespace divuruv {

// The JSON report a script reads after a run (DIVURUV_REPORT): filled as the run goes,
// from any thread, and written whole by whatever ends the process. What the run settings
// already hold (command, release, repository, distributions) is read from them then.

// DIVURUV_REPORT as an absolute path (bundling changes the working directory while an
// ending may come); empty when unset or empty.
std::string reportPathFromEnvironment(const char* (*lookup)(const char*));

// Removes a report an earlier run left at the path, so that an ending that writes none
// (the log exit) is not read as that run's.
void discardEarlierReport(const std::string& path);

void reportError(const std::string& text);
void reportPackage(const std::string& distribution, const Package& package, std::int64_t size);
void reportInstaller(const std::string& distribution, const std::string& path, std::int64_t size,
                     const std::string& md5);
void reportExtraction(const std::string& directory, std::int64_t payloads);
// failure is empty for a file that passed.
void reportVerified(const std::string& path, const std::string& failure);

// For the log exit, which leaves everything as it was, the report included.
void skipRunReport();

// The report's text for the given settings and exit status, from what was reported so far.
std::string runReportText(const RunSettings& settings, int exitStatus);

// Writes the report to settings.reportPath (nothing when empty or skipped) under a
// temporary name, synced and renamed into place. A failure is told on standard error and
// changes nothing else.
void writeRunReport(int exitStatus);

}  // namespace divuruv
