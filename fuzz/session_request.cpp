// Session requests on any text, one request per line as the session command
// and the C interface receive them, against a session on netlib's afiro: each
// line is answered or refused with an error, and the answer converts to
// text. The session carries from line to line (updates, warm starts), and
// every input starts from the same fresh session.
//
// A request may ask for a solve that runs for a long time (a tolerance no
// iterate reaches, a huge iteration count): a watchdog raises the interrupt
// flag once a request has run for two seconds, as Ctrl-C would, so such a
// solve ends "INTERRUPTED" instead of reading as a hang.
#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "capi/session_request.hpp"
#include "fuzz_support.hpp"
#include "movarek/session.hpp"
#include "movarek/stop.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// When the running request started, in Clock ticks; 0 between requests.
std::atomic<Clock::rep> request_started{0};

void start_watchdog() {
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const Clock::rep started = request_started.load();
      if (started != 0 && Clock::now().time_since_epoch().count() - started >
                              std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(2))
                                  .count())
        movarek::interrupted.store(1);
    }
  }).detach();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const movarek::Session fresh(movarek::fuzz::corpus_path("read_mps/afiro.mps"));
  static const bool watched = (start_watchdog(), true);
  (void)watched;
  movarek::Session session = fresh;
  const std::string text = movarek::fuzz::text_of(data, size);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    request_started.store(Clock::now().time_since_epoch().count());
    try {
      const nlohmann::json request =
          movarek::parse_session_request(text.substr(start, end - start));
      session.response = session.request(request).dump();
    } catch (const std::exception&) {
    }
    request_started.store(0);
    start = end + 1;
  }
  return 0;
}
