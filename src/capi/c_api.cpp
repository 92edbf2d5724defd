// The C interface: one Session behind each handle, one lock for every open
// and request in the process, and a per-thread error text instead of
// exceptions.
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "capi/session_request.hpp"
#include "model/excerpt.hpp"
#include "movarek/movarek.h"
#include "movarek/session.hpp"

struct movarek_session {
  movarek::Session session;
};

namespace {

std::mutex interface_mutex;
// The last error of this thread's open or request, NUL-terminated.
thread_local char last_error_buffer[2048];

void clear_last_error() { last_error_buffer[0] = '\0'; }

// Keeps the message as valid UTF-8, its invalid bytes (a request's, quoted)
// written as U+FFFD the way the session command writes them, and, when it
// is longer than 2047 bytes, as much of its start as fits without splitting
// a character. Needs no memory of its own.
void set_last_error(const char* message) {
  const std::size_t kept =
      movarek::copy_valid_utf8(message, last_error_buffer, sizeof last_error_buffer - 1);
  last_error_buffer[kept] = '\0';
}

}  // namespace

extern "C" {

int movarek_abi_version(void) { return 1; }

movarek_session* movarek_open(const char* model_path) {
  // The lock is released before a handler runs, as it is left by unwinding.
  try {
    const std::lock_guard lock(interface_mutex);
    clear_last_error();
    if (model_path == nullptr) throw std::runtime_error("Null model path");
    return new movarek_session{movarek::Session(model_path)};
  } catch (const std::bad_alloc&) {
    // A text that needs no memory of its own: "std::bad_alloc" says neither
    // what happened nor where.
    set_last_error("Out of memory in movarek_open");
  } catch (const std::exception& failure) {
    set_last_error(failure.what());
  } catch (...) {
    set_last_error("Native session creation failed");
  }
  return nullptr;
}

const char* movarek_request(movarek_session* session, const char* request) {
  try {
    const std::lock_guard lock(interface_mutex);
    clear_last_error();
    if (session == nullptr || request == nullptr)
      throw std::runtime_error("Null session or request");
    const nlohmann::json parsed = movarek::parse_session_request(request);
    std::string answer = session->session.request(parsed).dump();
    session->session.response = std::move(answer);
    return session->session.response.c_str();
  } catch (const std::bad_alloc&) {
    set_last_error("Out of memory in movarek_request");
  } catch (const std::exception& failure) {
    set_last_error(failure.what());
  } catch (...) {
    set_last_error("Native request failed");
  }
  return nullptr;
}

void movarek_close(movarek_session* session) { delete session; }

const char* movarek_last_error(void) { return last_error_buffer; }

int pelmorix_abi_version(void) { return movarek_abi_version(); }
movarek_session* pelmorix_open(const char* model_path) { return movarek_open(model_path); }
const char* pelmorix_request(movarek_session* session, const char* request) {
  return movarek_request(session, request);
}
void pelmorix_close(movarek_session* session) { movarek_close(session); }
const char* pelmorix_last_error(void) { return movarek_last_error(); }

}  // extern "C"
