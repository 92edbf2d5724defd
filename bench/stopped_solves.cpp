// A process that goes on solving after its solves stop: requests with a
// short time limit to one session on a large model, each leaving a barrier
// factorisation to finish in the background. Prints the process's threads
// and resident memory after each request, after the session ends and ten
// seconds later, with each request's status and time, to show that stopped
// factorisations do not pile up. Arguments: model path (default
// large/qap12.mps), request count (20), method ("barrier"), time limit (1 s).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "movarek/session.hpp"

namespace {

// Threads and VmRSS (kB) from /proc/self/status.
std::string process_figures() {
  std::ifstream status("/proc/self/status");
  std::string line, threads = "?", resident = "?";
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) threads = line.substr(line.find_first_not_of(" \t", 8));
    if (line.rfind("VmRSS:", 0) == 0) resident = line.substr(line.find_first_not_of(" \t", 6));
  }
  return "threads " + threads + ", resident " + resident;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path =
      argc > 1 ? argv[1] : std::string(PELMORIX_DATA_DIR) + "/large/qap12.mps";
  const int requests = argc > 2 ? std::stoi(argv[2]) : 20;
  const std::string method = argc > 3 ? argv[3] : "barrier";
  const double time_limit = argc > 4 ? std::stod(argv[4]) : 1.0;
  std::printf("%s, %d requests, method %s, time limit %g s\n", path.c_str(), requests,
              method.c_str(), time_limit);
  {
    movarek::Session session(path);
    const nlohmann::json request = {
        {"action", "solve"}, {"method", method}, {"time_limit", time_limit}};
    for (int k = 1; k <= requests; ++k) {
      const auto begin = std::chrono::steady_clock::now();
      const nlohmann::json answer = session.request(request);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
      std::printf("request %2d  %-12s %5.2f s  %s\n", k,
                  answer.value("status", std::string("?")).c_str(), took.count(),
                  process_figures().c_str());
    }
  }
  std::printf("session ended          %s\n", process_figures().c_str());
  std::this_thread::sleep_for(std::chrono::seconds(10));
  std::printf("ten seconds later      %s\n", process_figures().c_str());
}
