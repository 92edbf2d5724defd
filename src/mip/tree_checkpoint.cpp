/*
 * Saves the state of one branch-and-cut search to a JSON document and restores it: the search
 * values, the incumbent vectors, the cut and conflict pools, the open-node queue, the pseudocost
 * tables and the Result counters. Writing serialises a TreeSearch and writes the file only when a
 * checkpoint path is set; infinities become the strings "+inf" and "-inf", and NaN is refused.
 * Reading first requires the schema, model fingerprint and solver configuration to equal the
 * current ones, then parses every part into local values, checking ranges against the model and
 * the root bounds and verifying the incumbent on the original model. Nothing in the search is
 * replaced until every part has passed. Counters are written and read through the one table
 * tree_statistics_members, so both sides see the same names in the same order.
 */
#include "mip/tree_checkpoint.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "formats/file_writer.hpp"
#include "movarek/verify.hpp"

namespace movarek {

namespace {

using json = nlohmann::json;

// Written into every document and required to be equal on reading; any other tag is refused with
// the common mismatch message.
constexpr const char* kSchema = "movarek-tree-1";
constexpr const char* kBadCutState = "Invalid checkpoint cut state";
constexpr const char* kBadCutTerm = "Invalid checkpoint cut term";
constexpr const char* kBadBoundConflictCapacity = "Invalid checkpoint bound conflict capacity";
constexpr const char* kBadBoundLiteral = "Invalid checkpoint bound conflict literal";
constexpr const char* kBadBinaryConflict = "Malformed checkpoint binary conflict";
constexpr const char* kBadNode = "Malformed checkpoint node";
constexpr const char* kBadNodeBounds = "Invalid checkpoint node bounds";
constexpr const char* kBadPseudocost = "Invalid checkpoint pseudocost";
constexpr const char* kBadStatistics = "Negative checkpoint statistics";
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
// Bound for the fields kept as 32-bit integers: cut age and uses, and node depth.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Every rejected value is reported as a runtime_error carrying one of the fixed messages above.
[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// The JSON library's own type error, for members of the wrong JSON type.
[[noreturn]] void type_error(const json& value, const char* expected) {
  // Uses the library's own exception type and message form, so a wrong JSON type found here looks
  // the same as one found by the library's get.
  throw json::type_error::create(
      302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

const json& array_member(const json& value) {
  if (!value.is_array()) type_error(value, "array");
  return value;
}

// A plain number member (not a boolean, unlike the library's conversion).
double plain_number(const json& value) {
  if (!value.is_number()) type_error(value, "number");
  return value.get<double>();
}

// A JSON number as a signed 64-bit integer: nullopt for a fraction or a value
// outside the 64-bit range; the library's type error for a non-number.
std::optional<std::int64_t> as_int64(const json& value) {
  // Nonnegative integers may be held as unsigned, so values above the int64 maximum are refused
  // instead of wrapping: 2^63 gives nullopt.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(kInt64Max)) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  const double v = plain_number(value);
  // The range [-2^63, 2^63) is exactly what fits in int64; the negated test also refuses NaN, and
  // the trunc test refuses fractions: 3.5 gives nullopt, 4.0 gives 4.
  if (!(v >= -0x1p63 && v < 0x1p63) || std::trunc(v) != v) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// The same for an unsigned 64-bit integer.
std::optional<std::uint64_t> as_uint64(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
  }
  const double v = plain_number(value);
  // Same scheme for the unsigned range [0, 2^64): -1.0 and 2.5 give nullopt.
  if (!(v >= 0.0 && v < 0x1p64) || std::trunc(v) != v) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

// An integer member within [lo, hi]; `message` when it is not.
std::int64_t integer(const json& value, std::int64_t lo, std::int64_t hi, const char* message) {
  const auto v = as_int64(value);
  // A fraction, an out-of-range value or a value outside [lo, hi] all raise `message`; a
  // non-number raises the library type error instead.
  if (!v || *v < lo || *v > hi) fail(message);
  return *v;
}

std::uint64_t unsigned_integer(const json& value, const char* message) {
  const auto v = as_uint64(value);
  if (!v) fail(message);
  return *v;
}

// A [first, second] pair of a list; `message` when it is an array of
// another length.
std::pair<const json&, const json&> pair_of(const json& value, const char* message) {
  // The returned pair holds references into `value`, so it must not outlive it.
  if (array_member(value).size() != 2) fail(message);
  return {value[0], value[1]};
}

// A plain function so it can be passed to std::all_of.
bool finite(double v) { return std::isfinite(v); }

// --- writing -------------------------------------------------------------

json tree_vector_json(const std::vector<double>& values) {
  // Each element goes through tree_number_json, so infinite bounds become strings and a NaN
  // throws.
  json out = json::array();
  for (const double v : values) out.push_back(tree_number_json(v));
  return out;
}

json node_json(const BranchNode& node) {
  // Only the bounds the node changes relative to the root are written, each with its column in
  // "changed"; the warm start is written as stored.
  const WarmStart& warm = warm_start_of(node);
  return {{"id", node.id},
          {"changed", node.changed},
          {"lb", tree_vector_json(node.changed_lb)},
          {"ub", tree_vector_json(node.changed_ub)},
          {"basis", warm.basis},
          {"basis_fingerprint", warm.basis_fingerprint},
          {"x", warm.x},
          {"y", warm.y},
          {"bound", tree_number_json(node.bound)},
          {"estimate", tree_number_json(node.estimate)},
          {"depth", node.depth},
          {"branch_variable", node.branch_variable},
          {"branch_up", node.branch_up},
          {"branch_distance", node.branch_distance},
          {"parent_objective", tree_number_json(node.parent_objective)}};
}

void add_pools(const SearchPools& pools, json& document) {
  json conflicts = json::array();
  for (const BinaryConflict& conflict : pools.binary_conflicts) {
    json literals = json::array();
    // Each literal as a [column, value] pair, the form read_binary_conflicts expects.
    for (const auto& [column, value] : conflict) literals.push_back({column, value});
    conflicts.push_back(std::move(literals));
  }
  json bound_conflicts = json::array();
  for (const BoundConflict& conflict : pools.bound_conflicts) {
    json literals = json::array();
    for (const BoundLiteral& literal : conflict)
      literals.push_back(
          {{"variable", literal.variable}, {"lower", literal.lower}, {"value", literal.value}});
    bound_conflicts.push_back(std::move(literals));
  }
  json cut_pool = json::array();
  for (const PoolCut& cut : pools.cut_pool) {
    json terms = json::array();
    // Terms as [column, coefficient] pairs, the form read_cut_pool checks with pair_of.
    for (const auto& [column, coefficient] : cut.terms) terms.push_back({column, coefficient});
    cut_pool.push_back({{"terms", std::move(terms)},
                        {"lower", tree_number_json(cut.lower)},
                        {"upper", tree_number_json(cut.upper)},
                        {"efficacy", cut.efficacy},
                        {"age", cut.age},
                        {"uses", cut.uses}});
  }
  document["conflicts"] = std::move(conflicts);
  document["bound_conflicts"] = std::move(bound_conflicts);
  document["cut_pool"] = std::move(cut_pool);
}

json pseudocost_json(const std::vector<Pseudocost>& table) {
  json out = json::array();
  for (const Pseudocost& p : table) out.push_back({{"mean", p.mean}, {"count", p.count}});
  return out;
}

// The fingerprint and configuration are stored so a resume can refuse a different model or
// different solver settings.
std::string checkpoint_text(const TreeSearch& s) {
  json document = {{"schema", kSchema},
                   {"model_fingerprint", s.model.fingerprint()},
                   {"configuration", s.configuration},
                   {"incumbent", tree_number_json(s.values.incumbent)},
                   {"closed", tree_number_json(s.values.closed)},
                   {"unresolved", tree_number_json(s.values.unresolved)},
                   {"unresolved_count", s.values.unresolved_count},
                   {"next_node_id", s.values.next_node_id},
                   {"simplex_relaxations", s.values.simplex_relaxations},
                   {"other_relaxations", s.values.other_relaxations},
                   {"x", s.result.primal},
                   {"y", s.result.dual},
                   {"down", pseudocost_json(s.pseudocosts.down)},
                   {"up", pseudocost_json(s.pseudocosts.up)}};
  add_pools(s.pools, document);
  json queue = json::array();
  // Nodes are written in the queue's own order; reading rebuilds the queue from them.
  for (const BranchNode* node : s.queue.in_order()) queue.push_back(node_json(*node));
  document["queue"] = std::move(queue);
  json statistics = json::object();
  // Counters are keyed by their table name; reading looks them up with the same table.
  for (const TreeStatistic& member : tree_statistics_members())
    statistics[member.name] = s.result.*member.counter;
  document["statistics"] = std::move(statistics);
  // Pretty-printed with two-space indentation and a trailing newline.
  return document.dump(2) + "\n";
}

// --- reading -------------------------------------------------------------

std::vector<PoolCut> read_cut_pool(const json& document, std::int64_t n) {
  std::vector<PoolCut> pool;
  // A document without "cut_pool" resumes with an empty pool.
  if (!document.contains("cut_pool")) return pool;
  for (const json& entry : document.at("cut_pool")) {
    const json& terms = array_member(entry.at("terms"));
    PoolCut cut;
    cut.lower = read_tree_number(entry.at("lower"));
    cut.upper = read_tree_number(entry.at("upper"));
    cut.efficacy = plain_number(entry.at("efficacy"));
    // Age and uses are kept as int32, so values are limited to [0, int32 max].
    cut.age = static_cast<std::int32_t>(integer(entry.at("age"), 0, kInt32Max, kBadCutState));
    cut.uses = static_cast<std::int32_t>(integer(entry.at("uses"), 0, kInt32Max, kBadCutState));
    // A lower bound of +inf or an upper bound of -inf would make every node
    // relaxation infeasible.
    if (cut.lower > cut.upper || cut.lower == kInf || cut.upper == -kInf || !finite(cut.efficacy))
      fail(kBadCutState);
    cut.terms.reserve(terms.size());
    for (const json& term : terms) {
      const auto [column, coefficient] = pair_of(term, kBadCutTerm);
      // With n == 0 the range is [0, -1], so every term fails: an empty model only accepts cuts
      // without terms.
      const std::int64_t j = integer(column, 0, n - 1, kBadCutTerm);
      const double a = plain_number(coefficient);
      if (!finite(a)) fail(kBadCutTerm);
      cut.terms.emplace_back(j, a);
    }
    pool.push_back(std::move(cut));
    // Tested after the push, so exactly kCutPoolCapacity cuts pass and one more fails.
    if (pool.size() > kCutPoolCapacity) fail("Checkpoint cut pool capacity");
  }
  return pool;
}

std::vector<BoundConflict> read_bound_conflicts(const json& document, std::int64_t n) {
  std::vector<BoundConflict> pool;
  if (!document.contains("bound_conflicts")) return pool;
  for (const json& stored : document.at("bound_conflicts")) {
    // Tested before the push, so at most kConflictPoolCapacity conflicts are accepted; an empty
    // conflict is refused too.
    if (stored.empty() || stored.size() > kBoundConflictMaxLiterals ||
        pool.size() >= kConflictPoolCapacity)
      fail(kBadBoundConflictCapacity);
    BoundConflict conflict;
    conflict.reserve(stored.size());
    for (const json& literal : stored) {
      BoundLiteral l;
      l.variable = integer(literal.at("variable"), 0, n - 1, kBadBoundLiteral);
      // The flag must be a JSON boolean; anything else raises the library type error.
      l.lower = literal.at("lower").get<bool>();
      l.value = plain_number(literal.at("value"));
      if (!finite(l.value)) fail(kBadBoundLiteral);
      conflict.push_back(l);
    }
    // Literals are sorted by (variable, lower, value), so the stored order does not matter;
    // duplicate literals are kept.
    std::sort(conflict.begin(), conflict.end(), [](const BoundLiteral& a, const BoundLiteral& b) {
      return std::tie(a.variable, a.lower, a.value) < std::tie(b.variable, b.lower, b.value);
    });
    pool.push_back(std::move(conflict));
  }
  return pool;
}

std::vector<BinaryConflict> read_binary_conflicts(const json& document, const Model& model) {
  // Unlike the cut pool and bound conflicts, this key is required.
  const json& stored = array_member(document.at("conflicts"));
  // The pool size is checked before any entry is read.
  if (stored.size() > kConflictPoolCapacity) fail("Checkpoint conflict pool too large");
  const auto n = static_cast<std::int64_t>(model.c.size());
  std::vector<BinaryConflict> pool;
  pool.reserve(stored.size());
  for (const json& literals : stored) {
    if (array_member(literals).empty()) fail("Empty checkpoint conflict");
    BinaryConflict conflict;
    conflict.reserve(literals.size());
    for (const json& literal : literals) {
      const auto [column, value] = pair_of(literal, kBadBinaryConflict);
      const std::int64_t j = integer(column, 0, n - 1, kBadBinaryConflict);
      const std::int64_t v = integer(value, 0, 1, kBadBinaryConflict);
      // Only binary columns may appear; j is already known to be in [0, n).
      if (model.var_types[static_cast<std::size_t>(j)] != VarType::binary) fail(kBadBinaryConflict);
      // Refuses a column repeated within one conflict: [[3,0],[3,1]] fails.
      for (const BinaryLiteral& earlier : conflict)
        if (earlier.first == j) fail(kBadBinaryConflict);
      conflict.emplace_back(j, static_cast<std::int32_t>(v));
    }
    pool.push_back(std::move(conflict));
  }
  return pool;
}

// Plain numbers only: the "+inf"/"-inf" strings are refused here with a type error.
std::vector<double> plain_vector(const json& value) {
  std::vector<double> out;
  out.reserve(array_member(value).size());
  for (const json& element : value) out.push_back(plain_number(element));
  return out;
}

std::vector<std::int64_t> integer_vector(const json& value, const char* message) {
  std::vector<std::int64_t> out;
  out.reserve(array_member(value).size());
  // Any int64 is accepted; only the integer shape is checked.
  for (const json& element : value) out.push_back(integer(element, kInt64Min, kInt64Max, message));
  return out;
}

// Reads and checks one stored node against the root bounds.
BranchNode read_node(const json& stored, const TreeSearch& s) {
  // Column count taken from the root bounds, which every changed bound is checked against.
  const auto n = static_cast<std::int64_t>(s.root_lb.size());
  BranchNode node;
  node.id = unsigned_integer(stored.at("id"), kBadNode);
  // A column beyond 64 bits is outside [0, n) like any other.
  std::vector<std::int64_t> changed;
  changed.reserve(array_member(stored.at("changed")).size());
  for (const json& element : stored.at("changed"))
    changed.push_back(as_int64(element).value_or(-1));
  // Read through read_tree_vector, so infinite bounds are allowed and null reads as no changes.
  std::vector<double> changed_lb = read_tree_vector(stored.at("lb"));
  std::vector<double> changed_ub = read_tree_vector(stored.at("ub"));
  std::vector<std::int64_t> basis = integer_vector(stored.at("basis"), kBadNode);
  // The fingerprint must be a JSON string.
  std::string basis_fingerprint = stored.at("basis_fingerprint").get<std::string>();
  std::vector<double> x = plain_vector(stored.at("x"));
  std::vector<double> y = plain_vector(stored.at("y"));
  node.bound = read_tree_number(stored.at("bound"));
  node.estimate = read_tree_number(stored.at("estimate"));
  // A child's depth must still fit, so the largest depth is refused too.
  node.depth = static_cast<std::int32_t>(integer(stored.at("depth"), 0, kInt32Max - 1, kBadNode));
  // -1 is accepted alongside the column range [0, n-1].
  node.branch_variable = integer(stored.at("branch_variable"), -1, n - 1, kBadNode);
  node.branch_up = stored.at("branch_up").get<bool>();
  node.branch_distance = plain_number(stored.at("branch_distance"));
  node.parent_objective = read_tree_number(stored.at("parent_objective"));

  // The changed lists must have equal lengths; x and y may be empty (no warm start) but otherwise
  // must match the column count and the root row count.
  if (changed_lb.size() != changed.size() || changed_ub.size() != changed.size() ||
      !(node.branch_distance >= 0.0 && finite(node.branch_distance)) ||
      (!x.empty() && x.size() != s.root_lb.size()) ||
      (!y.empty() && y.size() != static_cast<std::uint64_t>(s.root_rows)))
    fail(kBadNode);
  for (std::size_t k = 0; k < changed.size(); ++k) {
    const std::int64_t j = changed[k];
    if (j < 0 || j >= n) fail(kBadNodeBounds);
    const double lo = changed_lb[k], hi = changed_ub[k];
    const auto c = static_cast<std::size_t>(j);
    // Written so that a NaN fails every test.
    if (!(lo >= s.root_lb[c] && hi <= s.root_ub[c] && lo <= hi)) fail(kBadNodeBounds);
  }
  // x and y may hold any JSON numbers up to here; only finite entries are accepted as a warm
  // start.
  if (!std::all_of(x.begin(), x.end(), finite)) fail("Invalid checkpoint primal");
  if (!std::all_of(y.begin(), y.end(), finite)) fail("Invalid checkpoint dual");
  // Fields are moved into the node only after every check above has passed.
  node.changed = std::move(changed);
  node.changed_lb = std::move(changed_lb);
  node.changed_ub = std::move(changed_ub);
  node.warm_start =
      make_warm_start(std::move(x), std::move(y), std::move(basis), std::move(basis_fingerprint));
  return node;
}

std::vector<BranchNode> read_queue(const json& document, const TreeSearch& s,
                                   std::uint64_t next_node_id) {
  std::vector<BranchNode> nodes;
  std::vector<std::uint64_t> ids;
  for (const json& stored : document.at("queue")) {
    nodes.push_back(read_node(stored, s));
    // Ids below the counter and unique keep the queue's order total and the
    // children's ids fresh.
    if (nodes.back().id >= next_node_id) fail(kBadNode);
    ids.push_back(nodes.back().id);
  }
  // Sorting puts equal ids side by side: ids 4, 2, 4 become 2, 4, 4 and fail.
  std::sort(ids.begin(), ids.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) fail(kBadNode);
  return nodes;
}

std::vector<Pseudocost> read_pseudocosts(const json& stored, std::size_t length) {
  // Null counts as an empty table; the required length comes from the current search, so a search
  // without pseudocost tables needs null or [].
  const std::size_t count = stored.is_null() ? 0 : array_member(stored).size();
  if (count != length) fail("Checkpoint pseudocost dimension mismatch");
  std::vector<Pseudocost> table;
  table.reserve(length);
  for (const json& element : stored) {
    Pseudocost p;
    p.mean = plain_number(element.at("mean"));
    p.count = integer(element.at("count"), 0, kInt64Max, kBadPseudocost);
    // The mean must be finite and not negative, as the gains Pseudocost::update averages are.
    if (!(p.mean >= 0.0 && finite(p.mean))) fail(kBadPseudocost);
    table.push_back(p);
  }
  return table;
}

}  // namespace

json tree_number_json(double value) {
  // JSON has no NaN; throwing here stops checkpoint_text before any file is created.
  if (std::isnan(value)) throw std::runtime_error("NaN checkpoint state");
  // JSON numbers cannot be infinite, so infinities are stored as strings.
  if (value == kInf) return "+inf";
  if (value == -kInf) return "-inf";
  return value;
}

double read_tree_number(const json& value) {
  // Numbers must be finite; infinity is accepted only through the two strings.
  if (value.is_number()) {
    const double v = value.get<double>();
    if (!finite(v)) fail("Nonfinite checkpoint number");
    return v;
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == "+inf") return kInf;
    if (text == "-inf") return -kInf;
  }
  // Any other string or JSON type is refused.
  fail("Invalid checkpoint number");
}

std::vector<double> read_tree_vector(const json& value) {
  std::vector<double> out;
  // Null reads as empty, a scalar as a one-element vector and an array as its elements in order:
  // "+inf" gives {inf}.
  if (value.is_null()) return out;
  if (!value.is_array() && !value.is_object()) {
    out.push_back(read_tree_number(value));
    return out;
  }
  out.reserve(value.size());
  for (const json& element : value) out.push_back(read_tree_number(element));
  return out;
}

// Compared as a whole on reading: changing any of these options makes an existing checkpoint a
// mismatch, while options left out, such as the time limit and the checkpoint paths, may differ
// between runs.
json tree_checkpoint_configuration(const Options& o) {
  return {{"method", o.method},
          {"device", o.device},
          {"tol", o.tol},
          {"mip_gap", o.mip_gap},
          {"integer_tol", o.integer_tol},
          {"presolve", o.presolve},
          {"restart", o.restart},
          {"adaptive", o.adaptive},
          {"scaling", o.scaling},
          {"scaling_passes", o.scaling_passes},
          {"branching", o.branching},
          {"node_selection", o.node_selection},
          {"cuts", o.cuts},
          {"primal_heuristic", o.primal_heuristic},
          {"primal_weight", o.primal_weight},
          {"power_iterations", o.power_iterations},
          {"polishing", o.polishing},
          {"iteration_limit", o.iteration_limit},
          {"check_every", o.check_every},
          {"gpu_indices", o.gpu_indices},
          {"matrix_precision", o.matrix_precision},
          {"cuda_graphs", o.cuda_graphs},
          {"gpu_monitor", o.gpu_monitor},
          {"gpu_presolve", o.gpu_presolve},
          {"batch_strong_branching", o.batch_strong_branching},
          {"threads", o.threads}};
}

const std::vector<TreeStatistic>& tree_statistics_members() {
  // The third field marks counters that may be missing on reading and then resume as 0; the order
  // of this table is the order in which reading collects and stores counters.
  static const std::vector<TreeStatistic> members = {
      {"nodes", &Result::nodes, false},
      {"iterations", &Result::iterations, false},
      {"restarts", &Result::restarts, false},
      {"cuts_added", &Result::cuts_added, false},
      {"cut_rounds", &Result::cut_rounds, false},
      {"local_cuts_added", &Result::local_cuts_added, false},
      {"bounds_tightened", &Result::bounds_tightened, false},
      {"strong_branch_probes", &Result::strong_branch_probes, false},
      {"pump_rounds", &Result::pump_rounds, false},
      {"rins_calls", &Result::rins_calls, false},
      {"heuristic_nodes", &Result::heuristic_nodes, false},
      {"conflicts_learned", &Result::conflicts_learned, false},
      {"conflicts_pruned", &Result::conflicts_pruned, false},
      {"bound_conflicts_learned", &Result::bound_conflicts_learned, true},
      {"bound_conflicts_pruned", &Result::bound_conflicts_pruned, true},
      {"local_branching_calls", &Result::local_branching_calls, false}};
  return members;
}

void write_tree_checkpoint(const TreeSearch& search) {
  // An empty path turns writing off.
  if (search.options.checkpoint_out.empty()) return;
  // The text is built first, so a NaN in the state throws before the file is created.
  const std::string text = checkpoint_text(search);
  write_file(search.options.checkpoint_out, text,
             {"Cannot create tree checkpoint", "Failed writing tree checkpoint"});
}

void read_tree_checkpoint(const TreeSearch& search) {
  // The path comes from the resume option; parse errors from json::parse pass through.
  std::ifstream input(search.options.resume);
  if (!input) fail("Cannot open tree checkpoint");
  read_tree_checkpoint_document(json::parse(input), search);
}

void read_tree_checkpoint_document(const json& document, const TreeSearch& s) {
  const char* mismatch = "Checkpoint model, schema or solver configuration mismatch";
  // The three checks share one message, so the caller cannot tell which part differs.
  if (document.at("schema") != kSchema) fail(mismatch);
  if (document.at("model_fingerprint") != s.model.fingerprint()) fail(mismatch);
  if (document.at("configuration") != s.configuration) fail(mismatch);
  const auto n = static_cast<std::int64_t>(s.model.c.size());

  SearchPools pools;
  pools.cut_pool = read_cut_pool(document, n);
  pools.bound_conflicts = read_bound_conflicts(document, n);
  // Needs the whole model because conflicts may only name binary columns.
  pools.binary_conflicts = read_binary_conflicts(document, s.model);

  SearchValues values;
  values.incumbent = read_tree_number(document.at("incumbent"));
  values.closed = read_tree_number(document.at("closed"));
  values.unresolved = read_tree_number(document.at("unresolved"));
  values.next_node_id = unsigned_integer(document.at("next_node_id"), kBadNode);
  // The count must not be negative.
  values.unresolved_count = integer(document.at("unresolved_count"), 0, kInt64Max,
                                    "Invalid unresolved checkpoint count");
  // Checkpoints written before these counts were kept resume with none.
  for (auto [key, count] : {std::pair{"simplex_relaxations", &values.simplex_relaxations},
                            std::pair{"other_relaxations", &values.other_relaxations}})
    if (document.contains(key)) *count = integer(document.at(key), 0, kInt64Max, kBadStatistics);

  std::vector<double> primal = plain_vector(document.at("x"));
  std::vector<double> dual = plain_vector(document.at("y"));
  std::optional<Accuracy> accuracy;
  // A finite incumbent needs vectors that verify on the original model: residual within tol,
  // integrality within integer_tol and the objective within a relative tol; for incumbent 100 and
  // tol 1e-6 the objective may differ by at most 101e-6.
  if (finite(values.incumbent)) {
    const Accuracy a = verify(s.model, primal, dual);
    const double tol = s.options.tol;
    if (!a.finite || !(a.primal_residual <= tol) || !(a.integrality <= s.options.integer_tol) ||
        !(std::fabs(a.objective - values.incumbent) <= (std::fabs(values.incumbent) + 1.0) * tol))
      fail("Checkpoint incumbent fails original-model verification");
    accuracy = a;
  } else if (values.incumbent == -kInf) {
    // No verified point has an objective of -inf, and with it no candidate
    // could ever become the incumbent.
    fail("Checkpoint incumbent fails original-model verification");
  } else if (!primal.empty() || !dual.empty()) {
    // With no incumbent (+inf) the stored vectors must both be empty.
    fail("Checkpoint has vectors without an incumbent");
  }

  // Read after the values because node ids are checked against next_node_id.
  std::vector<BranchNode> nodes = read_queue(document, s, values.next_node_id);

  PseudocostTables pseudocosts;
  // Table lengths must match those of the current search, which depend on its branching rule.
  pseudocosts.down = read_pseudocosts(document.at("down"), s.pseudocosts.down.size());
  pseudocosts.up = read_pseudocosts(document.at("up"), s.pseudocosts.up.size());

  const json& statistics = document.at("statistics");
  std::vector<std::int64_t> counters;
  for (const TreeStatistic& member : tree_statistics_members()) {
    // A required counter that is missing raises the library's error from at().
    const bool present = !member.optional || statistics.contains(member.name);
    // Only the node and iteration counts are tested for their sign.
    const bool sign_tested =
        member.counter == &Result::nodes || member.counter == &Result::iterations;
    // Counters without a sign test accept the full int64 range.
    counters.push_back(present ? integer(statistics.at(member.name), sign_tested ? 0 : kInt64Min,
                                         kInt64Max, kBadStatistics)
                               : 0);
  }

  // Every check passed: replace the state.
  s.pools = std::move(pools);
  // Assigned only now, after the queue, pseudocosts and counters have all been read and checked.
  s.values = values;
  s.result.primal = std::move(primal);
  s.result.dual = std::move(dual);
  if (accuracy) s.result.accuracy = *accuracy;
  // The queue is rebuilt with the current node selection rule from the nodes in stored order.
  s.queue = NodeQueue(s.options.node_selection, std::move(nodes));
  s.pseudocosts = std::move(pseudocosts);
  // Index k matches the table order used when the counters were collected.
  for (std::size_t k = 0; k < counters.size(); ++k)
    s.result.*tree_statistics_members()[k].counter = counters[k];
}

}  // namespace movarek
