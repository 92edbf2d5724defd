#include "cli/session_command.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <streambuf>

#include <nlohmann/json.hpp>

#include "capi/session_request.hpp"
#include "cli/frame.hpp"
#include "movarek/session.hpp"
#include "model/out_of_memory.hpp"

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

// Splits a stream into lines, taking from it in blocks: whatever it holds
// ready, or one character when it holds nothing (which waits for input).
class LineReader {
 public:
  explicit LineReader(std::streambuf& in) : in_(in) {}

  // Reads up to the next line end (dropped) or the end of input. Keeps at
  // most kSessionLineLimit bytes: the rest of a longer line is read and
  // dropped, and the line is `oversized`. `end` only when nothing at all
  // was left to read.
  LineRead next(std::string& line) {
    // A huge line's buffer is not kept for the lines after it.
    if (line.capacity() > (std::size_t{1} << 20)) std::string().swap(line);
    line.clear();
    bool any = false;
    bool oversized = false;
    for (;;) {
      if (begin_ == end_ && !fill()) break;
      any = true;
      const char* start = block_.data() + begin_;
      const std::size_t held = end_ - begin_;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', held));
      const std::size_t taken =
          newline != nullptr ? static_cast<std::size_t>(newline - start) : held;
      if (!oversized && line.size() + taken > kSessionLineLimit) {
        oversized = true;
        std::string().swap(line);
      }
      if (!oversized) line.append(start, taken);
      begin_ += newline != nullptr ? taken + 1 : taken;
      if (newline != nullptr) break;
    }
    if (!any) return LineRead::end;
    return oversized ? LineRead::oversized : LineRead::line;
  }

 private:
  // Refills the empty block; false at the end of input or on a read error.
  bool fill() {
    begin_ = 0;
    end_ = 0;
    const std::streamsize ready = in_.in_avail();
    if (ready > 0) {
      const auto wanted =
          std::min<std::streamsize>(ready, static_cast<std::streamsize>(block_.size()));
      end_ =
          static_cast<std::size_t>(std::max<std::streamsize>(in_.sgetn(block_.data(), wanted), 0));
      return end_ > 0;
    }
    const auto ch = in_.sbumpc();
    if (std::streambuf::traits_type::eq_int_type(ch, std::streambuf::traits_type::eof()))
      return false;
    block_[0] = std::streambuf::traits_type::to_char_type(ch);
    end_ = 1;
    return true;
  }

  std::streambuf& in_;
  std::array<char, 65536> block_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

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
  LineReader reader(*input);
  std::string line;
  for (;;) {
    const LineRead read = reader.next(line);
    if (read == LineRead::end) return;
    std::string answer;
    try {
      if (read == LineRead::oversized)
        throw std::runtime_error("Session line exceeds 64 MiB limit");
      const json request = parse_session_request(line);
      if (request.value("action", std::string()) == "close") return;
      answer = session.request(request).dump() + "\n";
    } catch (const std::exception& failure) {
      answer = error_line(failure_message(failure, "session request"));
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
