// How the run command starts Clipvane for a user who has named no central server: the
// local sample central server runs for as long as that Clipvane runs, and Clipvane is
// pointed at it through its environment, so nothing of it is written into the user's
// settings. A start whose settings name a server is Clipvane alone, unchanged.
#pragma once
#include <string>
#include <vector>

namespace cv {

// The data folder that Clipvane started with these arguments uses: the "DATA="
// argument, else the setting "DataPath", when that folder exists; else the default.
std::string StartDataFolder(const std::vector<std::string>& arguments);

// Whether Clipvane started with these arguments finds a central server named in its
// settings (the registry value "DefaultServerHost" or its data folder's "Options").
bool StartNamesCentralServer(const std::vector<std::string>& arguments);

// The authorities a session with the sample server trusts, in PEM form: the sample
// server's and those of the user's "ExtraCaFile" (when it names a readable file).
std::string SampleSessionTrust(const std::string& sampleCaPem);

// The line the run command prints when it starts Clipvane with the sample server.
std::string SampleServerNotice(const std::string& host);

// Runs `program` with `arguments`: at once when a central server is named; else with
// the sample server (started here on a free loopback port, stopped when the program
// ends), after printing the notice on standard output. Returns the program's exit code
// (127 when it cannot be started, 1 when the sample server cannot).
int RunWithSampleCentral(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace cv
