/* The C interface of libpelmorix_c: sessions on a model file that answer
 * JSON requests with JSON text. Needs nothing of the C++ interface.
 *
 *   movarek_session* s = movarek_open("model.lp");
 *   const char* answer = movarek_request(s, "{\"action\":\"solve\"}");
 *   if (!answer) fprintf(stderr, "%s\n", movarek_last_error());
 *   movarek_close(s);
 *
 * Requests and answers are those of movarek::Session::request; answers are
 * compact JSON (no spaces, keys sorted, UTF-8 unescaped, non-finite numbers
 * as null). Every call of movarek_open and movarek_request in the process
 * runs under one lock, from start to end (a solve included). Errors never
 * escape as exceptions: a failing call returns NULL and leaves its message
 * in the calling thread's error text.
 *
 * A barrier solve that stops during a large Newton factorisation (large by
 * the analysed pattern of its matrix) leaves it to finish in the background.
 * Large factorisations of solves running at the same time in the process, a
 * stopped one included, take turns: a later request's large factorisation
 * waits for its turn, and the wait counts against that request's
 * "time_limit". Smaller factorisations never wait. */
#ifndef MOVAREK_MOVAREK_H
#define MOVAREK_MOVAREK_H

#if defined(__GNUC__)
#define MOVAREK_C_API __attribute__((visibility("default")))
#else
#define MOVAREK_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A session: one model and the last usable result. Opaque. */
typedef struct movarek_session movarek_session;

/* The version of this interface: 1. */
MOVAREK_C_API int movarek_abi_version(void);

/* Reads the model file (MPS/QPS, LP, QPLIB or JSON, by extension) into a new
 * session. NULL on failure: "Null model path" for a NULL path, otherwise
 * the reader's or the model check's message; nothing stays allocated. */
MOVAREK_C_API movarek_session* movarek_open(const char* model_path);

/* Answers one request, a NUL-terminated text holding exactly one JSON value
 * (no comments, nested at most 64 levels below the request itself). Returns
 * the answer text, owned by the session: it stays valid and unchanged until
 * the next successful request on the same session or movarek_close. NULL
 * on failure ("Null session or request", a parse error, "Request nesting
 * deeper than 64 levels", or the request's own error); the previous answer
 * text then stays valid. */
MOVAREK_C_API const char* movarek_request(movarek_session* session, const char* request);

/* Frees the session and its answer text. NULL does nothing. Takes no lock:
 * never close a session another thread is using. */
MOVAREK_C_API void movarek_close(movarek_session* session);

/* The calling thread's error text: the message of its last failed
 * movarek_open or movarek_request, cut to 2047 bytes; the empty text after
 * a success or before any call. Never NULL; owned by the library. */
MOVAREK_C_API const char* movarek_last_error(void);

/* The same five functions under the prefix pelmorix_. */
MOVAREK_C_API int pelmorix_abi_version(void);
MOVAREK_C_API movarek_session* pelmorix_open(const char* model_path);
MOVAREK_C_API const char* pelmorix_request(movarek_session* session, const char* request);
MOVAREK_C_API void pelmorix_close(movarek_session* session);
MOVAREK_C_API const char* pelmorix_last_error(void);

#ifdef __cplusplus
}
#endif

#endif /* MOVAREK_MOVAREK_H */
