/* Uses the C interface alone, compiled as C: opens sessions, sends requests
 * from several threads at once (each with its own session and its own error
 * text) and checks the lifetime of answer texts, the excerpt of a long name
 * and the cut of long errors.
 * Usage: c_host MODEL, where MODEL has the variables x and y and its
 * optimum is "OPTIMAL" through method "auto". */
#include <movarek/movarek.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kThreads = 4, kRounds = 5 };

static const char* model_path;

/* Counts a failed check and says which. */
static int check(int ok, const char* what, int* failures) {
  if (!ok) {
    fprintf(stderr, "c_host: %s\n", what);
    ++*failures;
  }
  return ok;
}

static int contains(const char* text, const char* part) {
  return text != NULL && strstr(text, part) != NULL;
}

/* One thread: its own session, solves and a failure naming the thread. */
static void* thread_body(void* argument) {
  const int index = *(const int*)argument;
  int failures = 0;
  char request[128];
  char message[128];
  int round;
  movarek_session* session = movarek_open(model_path);
  if (!check(session != NULL, "thread open", &failures)) return (void*)(long)failures;
  snprintf(request, sizeof request,
           "{\"action\":\"update\",\"variables\":{\"thread_%d\":{\"lb\":0}}}", index);
  snprintf(message, sizeof message, "Unknown model name: thread_%d", index);
  for (round = 0; round < kRounds; ++round) {
    const char* answer = movarek_request(session, "{\"action\":\"solve\"}");
    check(contains(answer, "\"status\":\"OPTIMAL\""), "thread solve", &failures);
    check(strcmp(movarek_last_error(), "") == 0, "thread error text after success", &failures);
    check(movarek_request(session, request) == NULL, "thread bad update", &failures);
    check(strcmp(movarek_last_error(), message) == 0, "thread error text is its own", &failures);
  }
  movarek_close(session);
  return (void*)(long)failures;
}

int main(int argc, char** argv) {
  int failures = 0;
  int t;
  pthread_t threads[kThreads];
  int indices[kThreads];
  movarek_session* session;
  const char* solved;
  char* solved_copy;
  char* long_request;
  char* long_path;
  const size_t name_length = 3000;

  if (argc < 2) {
    fprintf(stderr, "usage: c_host MODEL\n");
    return 2;
  }
  model_path = argv[1];

  check(movarek_abi_version() == 1 && pelmorix_abi_version() == 1, "interface version", &failures);
  check(strcmp(movarek_last_error(), "") == 0, "error text before any call", &failures);
  check(movarek_open(NULL) == NULL, "open without a path", &failures);
  check(strcmp(movarek_last_error(), "Null model path") == 0, "null path message", &failures);

  session = movarek_open(model_path);
  if (!check(session != NULL, movarek_last_error(), &failures)) return 1;
  check(strcmp(movarek_last_error(), "") == 0, "error text cleared by open", &failures);

  /* The answer text stays as it was through failed requests. */
  solved = movarek_request(session, "{\"action\":\"solve\"}");
  if (!check(solved != NULL, movarek_last_error(), &failures)) return 1;
  check(contains(solved, "\"status\":\"OPTIMAL\""), "solve status", &failures);
  check(contains(solved, "\"session\":{\"model_retained\":true,\"warm_start_requested\":true}"),
        "session note", &failures);
  solved_copy = malloc(strlen(solved) + 1);
  strcpy(solved_copy, solved);
  check(movarek_request(session, "[1]") == NULL, "array request", &failures);
  check(strcmp(movarek_last_error(),
               "[json.exception.type_error.304] cannot use at() with array") == 0,
        "array request message", &failures);
  check(movarek_request(session, "{\"action\":\"solve\"}{}") == NULL, "two values", &failures);
  check(strncmp(movarek_last_error(), "[json.exception.parse_error.101]", 32) == 0,
        "two values message", &failures);
  check(movarek_request(NULL, "{}") == NULL, "null session", &failures);
  check(strcmp(movarek_last_error(), "Null session or request") == 0, "null session message",
        &failures);
  check(strcmp(solved, solved_copy) == 0, "answer text kept through failures", &failures);
  free(solved_copy);

  /* A long name of the request is quoted by its first 80 bytes. */
  long_request = malloc(name_length + 64);
  strcpy(long_request, "{\"action\":\"update\",\"objective\":{\"");
  memset(long_request + strlen(long_request), 'n', name_length);
  strcpy(long_request + strlen("{\"action\":\"update\",\"objective\":{\"") + name_length, "\":1}}");
  check(movarek_request(session, long_request) == NULL, "long name", &failures);
  check(strlen(movarek_last_error()) == 20 + 80 + 3, "long name quoted as an excerpt", &failures);
  check(strncmp(movarek_last_error(), "Unknown model name: nnnn", 24) == 0, "excerpt text",
        &failures);
  free(long_request);

  /* A message longer than the buffer is cut to its first 2047 bytes. */
  long_path = malloc(name_length + 1);
  memset(long_path, 'n', name_length);
  long_path[name_length] = '\0';
  check(movarek_open(long_path) == NULL, "long path", &failures);
  check(strlen(movarek_last_error()) == 2047, "error text cut to 2047 bytes", &failures);
  check(strncmp(movarek_last_error(), "Cannot open model: nnnn", 23) == 0, "cut text", &failures);
  free(long_path);

  /* A successful request replaces the answer text. */
  check(contains(movarek_request(session, "{\"action\":\"update\"}"), "\"status\":\"UPDATED\""),
        "update", &failures);
  check(strcmp(movarek_last_error(), "") == 0, "error text cleared by a request", &failures);
  movarek_close(session);
  movarek_close(NULL);

  session = pelmorix_open(model_path);
  check(
      session != NULL && contains(pelmorix_request(session, "{\"action\":\"update\"}"), "UPDATED"),
      "pelmorix_ twins", &failures);
  check(pelmorix_request(session, "{}") == NULL &&
            strcmp(pelmorix_last_error(),
                   "[json.exception.out_of_range.403] key 'action' not found") == 0,
        "pelmorix_ error text", &failures);
  pelmorix_close(session);

  for (t = 0; t < kThreads; ++t) {
    indices[t] = t;
    if (pthread_create(&threads[t], NULL, thread_body, &indices[t]) != 0) {
      fprintf(stderr, "c_host: cannot start a thread\n");
      return 1;
    }
  }
  for (t = 0; t < kThreads; ++t) {
    void* result = NULL;
    pthread_join(threads[t], &result);
    failures += (int)(long)result;
  }

  if (failures == 0) printf("c_host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
