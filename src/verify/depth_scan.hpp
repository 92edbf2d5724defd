// Parse events of JSON text followed without building any value, each
// checked against a nesting limit: the untrusted documents' first reading.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace movarek {

// The depth of an event is the number of arrays and objects that enclose
// it; a value, a container that opens or a key deeper than the limit raises
// the given message. The parser's own errors are raised as runtime errors
// with the library's message. Subclasses see every value and key that
// passed the check.
class DepthScan : public nlohmann::json::json_sax_t {
 public:
  enum class ValueKind { scalar, string, container };

  DepthScan(int depth_limit, const char* too_deep_message)
      : limit_(depth_limit), too_deep_(too_deep_message) {}

  bool null() override { return value(ValueKind::scalar, 0); }
  bool boolean(bool) override { return value(ValueKind::scalar, 0); }
  bool number_integer(number_integer_t) override { return value(ValueKind::scalar, 0); }
  bool number_unsigned(number_unsigned_t) override { return value(ValueKind::scalar, 0); }
  bool number_float(number_float_t, const string_t&) override {
    return value(ValueKind::scalar, 0);
  }
  bool string(string_t& text) override { return value(ValueKind::string, text.size()); }
  bool binary(binary_t&) override { return value(ValueKind::scalar, 0); }  // not in JSON text
  bool start_object(std::size_t) override { return open_container(); }
  bool key(string_t& name) override {
    check_depth();
    key_seen(name);
    return true;
  }
  bool end_object() override { return close_container(); }
  bool start_array(std::size_t) override { return open_container(); }
  bool end_array() override { return close_container(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::json::exception& error) override {
    throw std::runtime_error(error.what());
  }

 protected:
  // Containers open around the next event: its depth.
  int open() const { return open_; }
  // A value (a container as it opens); string_bytes is a string's length.
  virtual void value_seen(ValueKind, std::size_t /*string_bytes*/) {}
  virtual void key_seen(const string_t& /*name*/) {}

 private:
  void check_depth() const {
    if (open_ > limit_) throw std::runtime_error(too_deep_);
  }
  bool value(ValueKind kind, std::size_t string_bytes) {
    check_depth();
    value_seen(kind, string_bytes);
    return true;
  }
  bool open_container() {
    value(ValueKind::container, 0);
    ++open_;
    return true;
  }
  bool close_container() {
    --open_;
    return true;
  }

  int limit_;
  const char* too_deep_;
  int open_ = 0;
};

}  // namespace movarek
