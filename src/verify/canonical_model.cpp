#include "verify/canonical_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>

#include "model/excerpt.hpp"
#include "movarek/certificate.hpp"
#include "verify/document_text.hpp"

namespace movarek {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The first eight bytes of a name as a big-endian number, zeros after its
// end: comparing these numbers orders names as their first eight bytes do,
// and equal numbers leave the rest of the names to decide.
std::uint64_t leading_bytes(const std::string& name) {
  std::uint64_t key = 0;
  const std::size_t count = std::min<std::size_t>(name.size(), 8);
  for (std::size_t k = 0; k < count; ++k)
    key |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[k])) << (56 - 8 * k);
  return key;
}

// Indices in ascending byte order of the names (ties, which unique names do
// not have, by index). The sort moves (leading bytes, index) pairs and looks
// at the names themselves only where the leading bytes agree.
std::vector<std::size_t> sorted_by_name(const std::vector<std::string>& names) {
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) keyed[i] = {leading_bytes(names[i]), i};
  std::sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const std::string& x = names[a.second];
    const std::string& y = names[b.second];
    return x != y ? x < y : a.second < b.second;
  });
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) order[i] = keyed[i].second;
  return order;
}

// The key text, quotes included, of a name that is not valid UTF-8: every
// byte that begins no well-formed sequence as \u00xx (lower-case hex), the
// text between them as the JSON library writes it. The library writes \u
// only for bytes below 0x20, so no valid name has such a text, and the text
// leads back to the name's own bytes: different names, different texts.
// Returns an empty string for a valid name, whose key is the library's.
std::string escaped_name(std::string_view name) {
  std::string out;
  std::size_t written = 0;  // the name's bytes up to here are in `out`
  const auto write_valid = [&](std::size_t end) {
    if (end == written) return;
    const std::string text =
        nlohmann::json(std::string(name.substr(written, end - written))).dump();
    out.append(text, 1, text.size() - 2);
  };
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = utf8_sequence_length(name, at);
    if (length > 0) {
      at += length;
      continue;
    }
    if (out.empty()) out = '"';
    write_valid(at);
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(name[at]));
    out += escape;
    written = ++at;
  }
  if (out.empty()) return out;
  write_valid(name.size());
  out += '"';
  return out;
}

// The key texts of the names that are not valid UTF-8, by index; empty when
// every name is valid (the usual case, which costs one scan of the names).
std::vector<std::string> escaped_names(const std::vector<std::string>& names) {
  std::vector<std::string> texts;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (ascii_text(names[k])) continue;
    std::string text = escaped_name(names[k]);
    if (text.empty()) continue;
    if (texts.empty()) texts.resize(names.size());
    texts[k] = std::move(text);
  }
  return texts;
}

// Names as keys of the canonical document: a name's own bytes decide its
// key, never the U+FFFD that documents show for invalid bytes.
struct NameKeys {
  const std::vector<std::string>& names;
  std::vector<std::string> escaped = escaped_names(names);

  void write(JsonStream& out, std::size_t k) const {
    if (escaped.empty() || escaped[k].empty())
      out.key(names[k]);
    else
      out.key_text(escaped[k]);
  }
};

// One row of `matrix` as an object keyed by column names: per column the
// sum of its stored entries in storage order, starting from 0.0, or from
// `own_value` for column `own` when own >= 0 (the diagonal of H); zero sums
// (-0 included) left out, NaN kept.
void write_row_sums(JsonStream& out, const Sparse& matrix, std::int64_t row,
                    const NameKeys& names, const NameOrder& order,
                    std::int64_t own, double own_value,
                    std::vector<std::pair<std::size_t, std::int64_t>>& entries) {
  entries.clear();
  if (own >= 0) entries.emplace_back(order.column_rank[own], -1);
  if (!matrix.values.empty())
    for (std::int64_t k = matrix.row_ptr[row]; k < matrix.row_ptr[row + 1]; ++k)
      entries.emplace_back(order.column_rank[matrix.col_idx[k]], k);
  // By name, then the own value first and the entries in storage order.
  std::sort(entries.begin(), entries.end());
  out.begin_object();
  for (std::size_t at = 0; at < entries.size();) {
    const std::size_t rank = entries[at].first;
    double sum = 0.0;
    for (; at < entries.size() && entries[at].first == rank; ++at)
      if (entries[at].second < 0)
        sum = own_value;
      else
        sum += matrix.values[entries[at].second];
    if (sum != 0.0) {
      names.write(out, order.columns[rank]);
      write_certificate_number(out, sum);
    }
  }
  out.end_object();
}

}  // namespace

NameOrder name_order(const Model& model) {
  NameOrder order;
  order.columns = sorted_by_name(model.variable_names);
  order.rows = sorted_by_name(model.row_names);
  order.column_rank.resize(order.columns.size());
  for (std::size_t r = 0; r < order.columns.size(); ++r) order.column_rank[order.columns[r]] = r;
  return order;
}

DocumentKeys document_keys(const std::vector<std::string>& names,
                           const std::vector<std::size_t>& by_name) {
  if (std::all_of(names.begin(), names.end(), [](const std::string& name) {
        return ascii_text(name);
      }))
    return {by_name, true};
  std::vector<std::string> keys;
  keys.reserve(names.size());
  bool replaced = false;
  for (const std::string& name : names) {
    keys.push_back(document_string(name));
    replaced = replaced || keys.back() != name;
  }
  if (!replaced) return {by_name, true};
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  DocumentKeys members{{}, true};
  for (std::size_t at = 0; at < order.size(); ++at) {
    if (at + 1 < order.size() && keys[order[at + 1]] == keys[order[at]]) {
      members.distinct = false;  // a later index of the same key follows
      continue;
    }
    members.indices.push_back(order[at]);
  }
  return members;
}

nlohmann::json number_json(double value) {
  if (std::isnan(value) || value == kInf) return "infinity";
  if (value == -kInf) return "-infinity";
  return nlohmann::json(value == 0.0 ? 0.0 : value);
}

void write_certificate_number(JsonStream& out, double value) {
  if (std::isnan(value) || value == kInf)
    out.string("infinity");
  else if (value == -kInf)
    out.string("-infinity");
  else
    out.number(value == 0.0 ? 0.0 : value);
}

void write_canonical_model(JsonStream& out, const Model& model, const NameOrder& order) {
  const NameKeys names{model.variable_names};
  const NameKeys row_names{model.row_names};
  std::vector<std::pair<std::size_t, std::int64_t>> entries;
  out.begin_object();
  out.key("offset");
  write_certificate_number(out, model.offset);

  out.key("quadratic");
  out.begin_object();
  for (const std::size_t j : order.columns) {
    names.write(out, j);
    const auto column = static_cast<std::int64_t>(j);
    write_row_sums(out, model.Q, column, names, order, column, model.d[j], entries);
  }
  out.end_object();

  out.key("rows");
  out.begin_object();
  for (const std::size_t i : order.rows) {
    row_names.write(out, i);
    out.begin_array();
    write_certificate_number(out, model.row_lower[i]);
    write_certificate_number(out, model.row_upper[i]);
    write_row_sums(out, model.A, static_cast<std::int64_t>(i), names, order, -1, 0.0, entries);
    out.end_array();
  }
  out.end_object();

  out.key("sense");
  out.number(model.sense);

  out.key("variables");
  out.begin_object();
  for (const std::size_t j : order.columns) {
    names.write(out, j);
    out.begin_array();
    write_certificate_number(out, model.col_lower[j]);
    write_certificate_number(out, model.col_upper[j]);
    write_certificate_number(out, model.c[j]);
    out.integer(static_cast<std::int32_t>(model.var_types[j]));
    out.end_array();
  }
  out.end_object();
  out.end_object();
}

std::string canonical_model_text(const Model& model) {
  JsonStream out(-1);
  write_canonical_model(out, model, name_order(model));
  return out.finish();
}

std::string canonical_fingerprint(const Model& model, const NameOrder& order) {
  Sha256 digest;
  JsonStream out(-1);
  out.digest_into(digest);
  write_canonical_model(out, model, order);
  out.finish();
  return digest.hex();
}

std::string certificate_fingerprint(const Model& model) {
  model.validate();
  return canonical_fingerprint(model, name_order(model));
}

}  // namespace movarek
