// What a failed window test leaves behind in the build folder, so that a run that
// went red on a loaded machine can be read afterwards: a picture of the whole X
// display taken at the moment of the first failure, and a text file with the reason
// (the failed checks, a fatal signal with its stack, the process ending in the middle
// of a test, or the test still running close to its ctest time limit) followed by the
// program's log and the toolkit's log of that test. Both go to
// "<build>/screenshots/failures/<executable>/<Suite.Test>.png|.log", and stderr (which
// ctest prints for a failed test) names them.
//
// The picture is taken by a second copy of the test executable started with
// "--cv-screenshot <file>": it opens its own connection to the display, so it works
// from a signal handler or a watchdog thread while the failing process is stuck.
#pragma once

namespace cv::test {

// In the copy started to photograph the display: saves the picture and returns true
// with the process's exit code in `exitCode`. False in a normal test run.
bool RunScreenshotCopy(int argc, char** argv, int& exitCode);

// Installs the listener, the fatal-signal handlers, the watchdog and the log
// recorders (wx's log to stderr and the program's LogLine to stderr, both kept per
// test). Call once after wx has started and before RUN_ALL_TESTS.
void InstallFailureEvidence(const char* argv0);

}  // namespace cv::test
