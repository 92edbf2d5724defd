// Model files: the front that picks a reader or writer by extension, the
// helpers every reader shares, and the readers and writers themselves.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "movarek/export.hpp"
#include "movarek/model.hpp"

namespace movarek {

// ---- front -----------------------------------------------------------------

// Opens path ("Cannot open model: " + path when it cannot, a directory
// included), picks the reader by the text after the last '.' of the whole
// path (case-insensitive: QPLIB, JSON, MPS, QPS, LP; a path without '.' is
// compared whole; otherwise "Supported formats: .mps .qps .lp .json") and
// returns the finalised, validated model. Reader errors pass through unchanged.
MOVAREK_API Model read_model(const std::string& path);

// Validates the model, picks the writer by extension (JSON or MPS, otherwise
// "Convert output must be .json or .mps"), runs every refusal of that writer
// and builds the whole text in memory before touching path; a refused or
// failed write never truncates an existing file. Raises "Cannot write " + path
// when opening, writing, flushing or closing fails.
MOVAREK_API void write_model(const Model& model, const std::string& path);

// ---- shared parsing helpers --------------------------------------------------

// Multiplies c, d, Q's values and offset by sense, then validates.
MOVAREK_API void finalize_model(Model& model);
// ASCII upper-casing in the "C" locale.
MOVAREK_API std::string to_upper(std::string text);
// Strips leading/trailing space, tab, line feed and carriage return only.
MOVAREK_API std::string trim(const std::string& text);
// MIN/MINIMIZE -> +1, MAX/MAXIMIZE -> -1 (any case), else "Unknown objective sense".
MOVAREK_API void set_objective_sense(Model& model, std::string keyword);
// Maximal runs of non-whitespace (C-locale isspace).
MOVAREK_API std::vector<std::string> split_tokens(const std::string& line);
// A decimal number (sign, digits with an optional point, an optional
// exponent with the letter e, E, D or d, 1.5D3 being 1500) converted as
// strtod does; hexadecimal forms, infinities and NaN are refused. Throws
// std::invalid_argument("Invalid number: " + token) when no number starts
// the token, std::out_of_range("Number out of range: " + token) on range
// errors, and "Invalid finite number: " + token on trailing text or a word
// such as inf (each quoting an excerpt of the token).
MOVAREK_API double parse_finite_token(std::string token);
// Appends a continuous column [0, +inf) with objective 0; returns its index.
MOVAREK_API std::int64_t add_variable(Model& model, const std::string& name);

// ---- readers and writers -------------------------------------------------------

// MPS/QPS text from an open stream, up to ENDATA. An error found on a line is
// prefixed "MPS line N: "; the end-of-input and validation errors are not.
MOVAREK_API Model read_mps(std::istream& input);
// Validates the model, then writes its free-layout MPS text (17 significant
// digits) to output. Refuses, before writing anything, what would not read
// back as written: names with whitespace or a leading '*', a row named
// 'MARKER', a line break in the model name, fully free rows, ranges beyond
// the double range and subnormal numbers.
MOVAREK_API void write_mps(const Model& model, std::ostream& output);
// QPLIB text from an open stream.
MOVAREK_API Model read_qplib(std::istream& input);
// LP text from an open stream.
MOVAREK_API Model read_lp(std::istream& input);
// The JSON model document of a validated model.
MOVAREK_API nlohmann::json model_json(const Model& model);
// A JSON model document from an open stream.
MOVAREK_API Model model_from_json(std::istream& input);

}  // namespace movarek
