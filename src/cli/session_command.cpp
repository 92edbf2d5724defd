#include "cli/session_command.hpp"

#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <streambuf>

#include "capi/session_request.hpp"
#include "cli/frame.hpp"
#include "movarek/session.hpp"

namespace movarek {

namespace {

using nlohmann::json;

// Input read straight from a file descriptor: each read returns what the
// pipe or file holds at that moment, up to a block, so a request line is
// served as soon as it has arrived.
class DescriptorInput final : public std::streambuf {
 public:
  explicit DescriptorInput(int descriptor) : descriptor_(descriptor) {}

 protected:
  int_type underflow() override {
    for (;;) {
      const ssize_t got = ::read(descriptor_, block_, sizeof block_);
      if (got > 0) {
        setg(block_, block_, block_ + got);
        return traits_type::to_int_type(block_[0]);
      }
      if (got < 0 && errno == EINTR) continue;
      return traits_type::eof();  // end of input or a read error
    }
  }

 private:
  int descriptor_;
  char block_[65536];
};

enum class LineRead { line, oversized, end };

// Reads up to the next line end (dropped) or the end of input. Keeps at
// most kSessionLineLimit bytes: the rest of a longer line is read and
// dropped. `end` only when nothing at all was left to read.
LineRead next_line(std::streambuf& in, std::string& line) {
  // A huge line's buffer is not kept for the lines after it.
  if (line.capacity() > (std::size_t{1} << 20)) std::string().swap(line);
  line.clear();
  bool any = false;
  bool oversized = false;
  for (;;) {
    const auto ch = in.sbumpc();
    if (std::streambuf::traits_type::eq_int_type(ch, std::streambuf::traits_type::eof())) break;
    any = true;
    if (ch == '\n') break;
    if (oversized) continue;
    if (line.size() == kSessionLineLimit) {
      oversized = true;
      std::string().swap(line);
      continue;
    }
    line.push_back(std::streambuf::traits_type::to_char_type(ch));
  }
  if (!any) return LineRead::end;
  return oversized ? LineRead::oversized : LineRead::line;
}

void write_line(std::ostream& out, const std::string& text) {
  out << text;
  out.flush();
  if (!out) throw std::runtime_error("Cannot write standard output");
}

}  // namespace

void run_session(const std::string& model_path, std::istream& in, std::ostream& out) {
  Session session(model_path);
  write_line(out,
             json{{"fingerprint", session.model.fingerprint()}, {"status", "READY"}}.dump() + "\n");
  std::streambuf* input = in.rdbuf();
  if (input == nullptr) return;
  std::string line;
  for (;;) {
    const LineRead read = next_line(*input, line);
    if (read == LineRead::end) return;
    std::string answer;
    try {
      if (read == LineRead::oversized)
        throw std::runtime_error("Session line exceeds 64 MiB limit");
      const json request = parse_session_request(line);
      if (request.value("action", std::string()) == "close") return;
      answer = session.request(request).dump() + "\n";
    } catch (const std::exception& failure) {
      answer = error_line(failure.what());
    }
    write_line(out, answer);
  }
}

void run_session(const std::string& model_path, std::ostream& out) {
  DescriptorInput standard_input(STDIN_FILENO);
  std::istream in(&standard_input);
  run_session(model_path, in, out);
}

}  // namespace movarek
