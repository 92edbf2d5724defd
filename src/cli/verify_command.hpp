// The verify command: checks a certificate document or a result document
// (solution file) against the model, independently of any solver.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "movarek/model.hpp"
#include "movarek/result.hpp"

namespace movarek {

// The whole file at path, read once and at most 64 MiB + 1 bytes far, so
// that a pipe works as well as a file. Raises "Cannot open solution: " +
// path when it cannot be opened or is a directory, and "Invalid or oversized
// verification input" when reading fails or it holds more than 64 MiB
// (exactly 64 MiB is read).
std::string read_verification_input(const std::string& path);

// Reads the text as exactly one JSON value without building it and tells
// whether it is an object with the member "certificate_schema_version".
// Raises the JSON library's parse error for malformed text (trailing text
// included) and "Verification input nesting limit" for a value or key
// enclosed by more than 32 arrays and objects.
bool is_certificate_document(const std::string& text);

// Decides what a result document read by read_solution proves on the model
// and returns it with the verify status word. With a dual ray: its
// outward-rounded Farkas margin becomes the verified margin and the word is
// "VERIFIED_INFEASIBLE" when that margin is positive and finite, else
// "VERIFICATION_FAILED". Otherwise the primal and dual vectors are measured
// (the measured accuracy replaces the document's) and, within 1e-6, a
// feasible point is "VERIFIED_FEASIBLE", an optimal point of a continuous
// model "VERIFIED_OPTIMAL"; a claimed "OPTIMAL" that is not optimal, an
// infeasible point and a finite reported objective (accuracy.objective of
// `claimed`, stored sense) that differs from the measured one fail. An
// integer model's message is always the standalone note. Wrong lengths and
// non-finite entries fail; nothing is raised.
Result verify_solution(const Model& model, Result claimed);

// Runs the verify command with the one document path after the model path
// and returns the exit status: 0 for a valid certificate or a VERIFIED word,
// 2 otherwise. The document is read once; a certificate's text goes to the
// checker, any other document to the solution reader. Raises "verify MODEL
// SOLUTION" unless exactly one argument is given, the input errors above,
// and read_solution's errors; the printed document is the certificate
// report or result_json of the verified result.
int run_verify(const Model& model, const std::vector<std::string>& args, std::ostream& out);

}  // namespace movarek
