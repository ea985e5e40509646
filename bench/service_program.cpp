/*
 * Runs the service as a child process and reads memory figures in MB from /proc. The constructor
 * waits for the line with the address, takes the port from it, and only then starts a thread that
 * drains the output. The two never read at once.
 */
#include "bench/service_program.h"

#include <csignal>
#include <fstream>

#include <unistd.h>

#include "support/text.h"

namespace orrivane::bench {
namespace {

bool whole = false;

/// A line of /proc/PID/status, such as "VmRSS:  123456 kB", in MB.
double status_mb(pid_t process, std::string_view field) {
  std::ifstream status(fmt::format("/proc/{}/status", process));
  for (std::string line; std::getline(status, line);) {
    // stod skips the blanks and stops before the unit: "VmRSS:  204800 kB" gives 200.
    if (line.starts_with(field)) return std::stod(text::after(line, ":")) / 1024;
  }
  throw std::runtime_error(fmt::format("The service's {} is not to be read", field));
}

}  // namespace

ServiceProgram::ServiceProgram() : program_("orrivane_api", {"--port", "0"}) {
  port_ = static_cast<std::uint16_t>(std::stoi(text::after(program_.read_until("in your browser"), "127.0.0.1:")));
  reader_ = std::thread([this] {
    while (!stopping_) {
      try {
        program_.read_until("\n");
      } catch (const std::runtime_error&) {
        // Silent for a minute, or ended.
      }
    }
  });
}

ServiceProgram::~ServiceProgram() {
  // Set before the kill: the read that the kill ends must find the flag raised, or the loop would
  // go on and join would wait.
  stopping_ = true;
  program_.send_signal(SIGKILL);
  reader_.join();
}

void ServiceProgram::kill() const { program_.send_signal(SIGKILL); }

double ServiceProgram::resident_mb() const { return status_mb(program_.pid(), "VmRSS:"); }

double ServiceProgram::peak_resident_mb() const { return status_mb(program_.pid(), "VmHWM:"); }

double own_resident_mb() { return status_mb(::getpid(), "VmRSS:"); }

bool whole_run() { return whole; }

void ask_for_whole_run() { whole = true; }

}  // namespace orrivane::bench
