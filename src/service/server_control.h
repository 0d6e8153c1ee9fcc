// Starting and stopping the web server. `StartServer` reads the settings anew, checks
// the web root, loads the credential, sets the request log aside and listens; a run
// of the server keeps its own copy of all of it, so a stop, pause or restart never
// frees what a request still being answered reads. `StopServer` stops accepting at
// once; requests already accepted finish on the old run, which is collected later.
//
// Where it listens: on the address "IP" names when that is a loopback address, however
// written ("localhost", "127.1" and "::1" are 127.0.0.1: the server listens on IPv4);
// on any other address ("0.0.0.0" for every address) only once a credential is set too;
// on 127.0.0.1 otherwise.
//
// How many connections it holds at once: the server's cap, lowered to what the
// process's limit of open files allows once every descriptor the service holds is
// counted (see DescriptorCount).
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "service/http_server.h"
#include "service/site_search.h"

namespace cv {

struct StartOptions {
  ServerLimits limits;
  std::optional<uint16_t> port;  // instead of the "Port" setting (tests: 0 lets the system choose)
  std::string logFolder;         // where "server.log" goes; must lie outside the web root
  SearchLimits search;
};
void SetStartOptions(const StartOptions& options);

// True when the server listens; false with the reason in `error`.
bool StartServer(std::string* error = nullptr);
void StopServer();
// "address:port" of the running server, or "" when it is stopped.
std::string ListeningEndpoint();
uint16_t ListeningPort();
// Connections open on the running server and on runs still finishing.
size_t OpenConnections();
// Stops the server and waits up to `grace` for the open requests of every run.
void FinishServers(std::chrono::milliseconds grace);
// The connections the running server holds at most (0 when it is stopped).
size_t ConnectionCap();

// The connections a process allowed `descriptors` open files may hold, with the
// server's defaults (as DescriptorCount plans them when the server starts, with what a
// freshly started service holds).
size_t ConnectionCapFor(uint64_t descriptors);
// The least limit of open files (a multiple of 1024) that lets `connections` be held.
uint64_t DescriptorLimitFor(size_t connections);
// The soft limit of open files in force.
uint64_t DescriptorLimit();
// Raises the soft limit of open files to the hard one (to the system's ceiling when the
// hard one has none); returns the soft limit then in force.
uint64_t RaiseDescriptorLimit();

}  // namespace cv
