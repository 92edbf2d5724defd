// Solves beside a stopped large one: the wall time of barrier requests on
// small and mid-size models, each to a session of its own, alone and then
// right after a barrier request on a large model stopped by its time limit
// (its factorisation goes on in the background, holding the factor slot),
// with the ratio of the two. Arguments: the large model (default
// large/qap12.mps), its time limit (1 s), the other requests' time limit
// (60 s), then the other models (netlib grow15, ken-07 and ship08s).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "best_time.hpp"
#include "engines/factor_slot.hpp"
#include "movarek/session.hpp"

namespace {

struct Answer {
  std::string status;
  std::string message;
  double seconds = 0.0;
};

Answer barrier_request(movarek::Session& session, double time_limit) {
  const nlohmann::json request = {
      {"action", "solve"}, {"method", "barrier"}, {"time_limit", time_limit}, {"warm_start", false}};
  const auto start = std::chrono::steady_clock::now();
  const nlohmann::json answer = session.request(request);
  Answer a;
  a.seconds = bench::seconds_since(start);
  a.status = answer.value("status", std::string("?"));
  a.message = answer.value("message", std::string());
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data = PELMORIX_DATA_DIR;
  const std::string large = argc > 1 ? argv[1] : data + "/large/qap12.mps";
  const double stop_after = argc > 2 ? std::stod(argv[2]) : 1.0;
  const double time_limit = argc > 3 ? std::stod(argv[3]) : 60.0;
  std::vector<std::string> models(argv + std::min(argc, 4), argv + argc);
  if (models.empty())
    for (const char* name : {"grow15", "ken-07", "ship08s"})
      models.push_back(data + "/netlib/" + name + ".mps");

  std::vector<movarek::Session> sessions;
  for (const std::string& path : models) sessions.emplace_back(path);
  // Alone: the best of three, the machine being shared.
  std::vector<Answer> alone;
  for (movarek::Session& session : sessions) {
    Answer best;
    best.seconds = 1e300;
    for (int run = 0; run < 3; ++run) {
      const Answer a = barrier_request(session, time_limit);
      if (a.seconds < best.seconds) best = a;
    }
    alone.push_back(best);
  }

  movarek::Session stopped_session(large);
  const Answer stopped = barrier_request(stopped_session, stop_after);
  std::printf("%s, barrier, time limit %g s: %s in %.2f s; factor slot %s\n", large.c_str(),
              stop_after, stopped.status.c_str(), stopped.seconds,
              movarek::factor_slot_taken() ? "held by its factorisation" : "free");

  std::printf("%-16s %-16s %9s   %-16s %9s %7s  %s\n", "model (barrier)", "alone", "s",
              "after the stop", "s", "ratio", "slot still held");
  for (std::size_t k = 0; k < sessions.size(); ++k) {
    const Answer after = barrier_request(sessions[k], time_limit);
    const bool held = movarek::factor_slot_taken();
    const std::string name = std::filesystem::path(models[k]).filename().string();
    std::printf("%-16s %-16s %9.3f   %-16s %9.3f %7.2f  %s%s%s\n", name.c_str(),
                alone[k].status.c_str(), alone[k].seconds, after.status.c_str(), after.seconds,
                after.seconds / alone[k].seconds, held ? "yes" : "no",
                after.message.empty() ? "" : "  ", after.message.c_str());
  }
}
