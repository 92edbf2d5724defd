/*
 * Checks the branch-and-bound checkpoint round trip for a four-column mixed-integer model. A State
 * fixture holds the search members the driver keeps, and search() hands them to
 * write_tree_checkpoint, read_tree_checkpoint or read_tree_checkpoint_document; the tests then
 * compare files, parsed documents and restored members. fill_rich puts a value in every pool,
 * table, statistic and queued node, infinities included, so one written document reaches every
 * encoder path. The damage table edits that document in one place per row and expects a named
 * refusal with the fresh State untouched. Other tests pin down the number codec, configuration
 * matching, capacities and optional keys.
 */
#include "mip/tree_checkpoint.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "movarek/verify.hpp"
#include "solver/checkpoint_documents.hpp"
#include "solver/model_builder.hpp"
#include "support/test_support.hpp"

namespace movarek {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::expect_error;
using testing::kInf;

// min x0 + 2 x1 - x2 + 0.5 x3 s.t. x0 + x1 + x2 + x3 <= 20, x2 - x3 >= -8;
// x0, x1 binary, x2 integer in [0, 10], x3 continuous in [-inf, 5].
Model small_mip() {
  // Columns are added in order and rows name them by index, so this model fixes every range check
  // below: valid column indices are 0 to 3, x0 and x1 admit only 0 or 1, and x2 spans [0, 10].
  testing::ModelBuilder b;
  b.column(1.0, 0, 1, 0, VarType::binary);
  b.column(2.0, 0, 1, 0, VarType::binary);
  b.column(-1.0, 0, 10, 0, VarType::integer);
  b.column(0.5, -kInf, 5);
  b.row({{0, 1}, {1, 1}, {2, 1}, {3, 1}}, -kInf, 20);
  b.row({{2, 1}, {3, -1}}, -8, kInf);
  return b.build();
}

// A feasible integer point of small_mip with objective -1.
const std::vector<double> kIncumbent = {1.0, 0.0, 3.0, 2.0};

// Reliability branching makes State size the pseudocost tables, and best-estimate selection fixes
// the pop order that the round-trip tests expect.
Options search_options() {
  Options o;
  o.branching = "reliability";
  o.node_selection = "best-estimate";
  return o;
}

// The state of one search, as the driver holds it after its start-up: the
// root node queued, empty pools, pseudocost tables sized for reliability.
struct State {
  Options options;
  // Declared before root_lb and root_ub, whose default initializers copy its column bounds;
  // members initialize in declaration order, so placing it after them would read a model not yet
  // built.
  Model model = small_mip();
  json configuration;
  std::vector<double> root_lb = model.col_lower;
  std::vector<double> root_ub = model.col_upper;
  std::int64_t root_rows = 3;  // the two input rows and one root cut
  SearchValues values;
  SearchPools pools;
  PseudocostTables pseudocosts;
  Result result;
  NodeQueue queue;

  // Configuration and queue are built from the parameter o, so tests that later edit s.options
  // (checkpoint_out, resume) leave the stored configuration as it was.
  explicit State(const Options& o = search_options())
      : options(o),
        configuration(tree_checkpoint_configuration(o)),
        queue(o.node_selection) {
    // Tables get one entry per column only under reliability branching;
    // PseudocostTablesFollowTheBranchingRule relies on them staying empty otherwise.
    if (o.branching == "reliability") {
      pseudocosts.down.resize(4);
      pseudocosts.up.resize(4);
    }
    BranchNode root;
    root.lb = root_lb;
    root.ub = root_ub;
    // The root's warm start comes from the options' primal, dual, basis and fingerprint; the first
    // test sets three of these and finds them on the stored root.
    root.warm_start = make_warm_start(o.warm_start_primal, o.warm_start_dual, o.warm_start_basis,
                                      o.warm_start_basis_fingerprint);
    // Puts the root in its stored form: the first test's document shows it with empty lb, ub and
    // changed, and expect_same_node requires empty lb and ub on every restored node.
    compress_node(root, root_lb, root_ub, true);
    queue.push(std::move(root));
  }
  // Bundles this state in TreeSearch's field order; tests inspect these same members after each
  // call, so the writer and readers are expected to act on them through this object.
  TreeSearch search() {
    return {options, model,       configuration, root_lb, root_ub, root_rows,
            values,  pools,       pseudocosts,   result,  queue};
  }
};

// Builds a node in the stored delta form: only the changed columns with their new bounds, empty lb
// and ub, and every other field at its default.
BranchNode stored_node(std::uint64_t id, std::vector<std::int64_t> changed,
                       std::vector<double> lb, std::vector<double> ub) {
  BranchNode node;
  node.id = id;
  node.changed = std::move(changed);
  node.changed_lb = std::move(lb);
  node.changed_ub = std::move(ub);
  return node;
}

// A state with something in every member, every key of the order in use and
// infinities wherever a tree number may hold one.
void fill_rich(State& s) {
  // In order: incumbent, closed, unresolved, unresolved_count, next_node_id, simplex_relaxations
  // and other_relaxations, as the round-trip test reads them back. next_node_id 40 is above every
  // queued id (0, 7, 8, 12), and the damage rows show that the reader requires this.
  s.values = {-1.0, 0.5, -2.5, 3, 40, 6, 11};
  // Two cuts: x0 - 0.5 x2 in [-inf, 3] with efficacy 0.25, age 2 and uses 5, and 2 x3 >= -1 with
  // an infinite upper side, so both infinity strings appear in the pool.
  s.pools.cut_pool = {{{{0, 1.0}, {2, -0.5}}, -kInf, 3.0, 0.25, 2, 5},
                      {{{3, 2.0}}, -1.0, kInf, 0.0, 0, 0}};
  // Binary conflicts are (variable, value) pairs over the binary columns 0 and 1; bound literals
  // are (variable, lower flag, value).
  s.pools.binary_conflicts = {{{0, 1}, {1, 0}}, {{1, 1}}};
  s.pools.bound_conflicts = {{{0, false, 0.0}, {2, true, 4.0}}, {{3, false, -1.5}}};
  // Each column gets distinct entries, e.g. column 2 gets down {1.0, 2} and up {3.0, 4}, so a
  // swapped or shifted table fails the comparison.
  for (std::size_t j = 0; j < 4; ++j) {
    s.pseudocosts.down[j] = {0.5 * static_cast<double>(j), static_cast<std::int64_t>(j)};
    s.pseudocosts.up[j] = {1.0 + static_cast<double>(j), 2 * static_cast<std::int64_t>(j)};
  }
  // The objective is 1 + 0 - 3 + 0.5*2 = -1; the row values are 1+0+3+2 = 6 <= 20 and 3-2 = 1 >=
  // -8, so verify accepts it. Damage rows break it by claiming -0.9, making x0 fractional, setting
  // x3 to 17 above its bound 5, dropping x3, or pairing -inf with empty vectors.
  s.result.primal = kIncumbent;
  s.result.dual = {0.0, 0.0};
  std::int64_t count = 100;
  // Gives each statistic a different value counting up from 100, so a counter restored into the
  // wrong member is caught.
  for (const TreeStatistic& member : tree_statistics_members()) s.result.*member.counter = count++;

  // Replaces the queue that held the constructor's root, so the four nodes below make up the whole
  // queue.
  s.queue = NodeQueue(s.options.node_selection);
  BranchNode root = stored_node(0, {}, {}, {});
  // The root carries a full warm start: four primal entries, three dual entries matching
  // root_rows, a basis and a fingerprint.
  root.warm_start = make_warm_start({0.5, 0.5, 2.5, 1.0}, {0.0, 1.0, -2.0}, {0, 2}, "c0ffee");
  s.queue.push(root);
  // Nodes 7 and 8 share one warm-start pointer; expect_same_node compares warm starts by content
  // only, so the round trip does not check that the sharing survives.
  const auto shared = make_warm_start({1.0, 0.0, 3.5, 2.0}, {}, {}, "");
  // Up branch on x2, whose bounds become [4, 10].
  BranchNode up = stored_node(7, {2}, {4.0}, {10.0});
  up.warm_start = shared;
  up.depth = 3;
  up.branch_variable = 2;
  up.branch_up = true;
  up.branch_distance = 0.5;
  up.parent_objective = -3.25;
  up.bound = -2.0;
  up.estimate = 1.5;
  s.queue.push(up);
  // Down branch changing x0 to [1, 1] and x3 to [-inf, 2], with an infinite bound and estimate, so
  // these node fields go through the string encoding.
  BranchNode down = stored_node(8, {0, 3}, {1.0, -kInf}, {1.0, 2.0});
  down.warm_start = shared;
  down.depth = 3;
  down.branch_variable = 3;
  down.branch_distance = 0.25;
  down.bound = kInf;
  down.estimate = -kInf;
  s.queue.push(down);
  // Has no warm start, so the null warm-start path is both written and compared.
  BranchNode cold = stored_node(12, {1}, {0.0}, {0.0});
  cold.depth = 1;
  cold.bound = 0.0;
  cold.estimate = 0.0;
  s.queue.push(cold);
}

// The rich state as its parsed checkpoint document.
json rich_document() {
  // Writes into a throwaway folder and parses the result, so every damage row starts from exactly
  // what the writer produces.
  const fs::path dir = testing::fresh_temp_dir("tree-doc");
  State s;
  fill_rich(s);
  s.options.checkpoint_out = (dir / "tree.json").string();
  write_tree_checkpoint(s.search());
  json document = testing::file_json(dir / "tree.json");
  fs::remove_all(dir);
  return document;
}

// Compares restored node a with written node b. a must hold no full bound vectors, and warm starts
// must be both present or both absent before their contents are compared through warm_start_of.
void expect_same_node(const BranchNode& a, const BranchNode& b) {
  SCOPED_TRACE(::testing::Message() << "node " << a.id);
  EXPECT_EQ(a.id, b.id);
  EXPECT_TRUE(a.lb.empty() && a.ub.empty());
  EXPECT_EQ(a.changed, b.changed);
  EXPECT_EQ(a.changed_lb, b.changed_lb);
  EXPECT_EQ(a.changed_ub, b.changed_ub);
  EXPECT_EQ(a.estimate, b.estimate);
  EXPECT_EQ(a.bound, b.bound);
  EXPECT_EQ(a.depth, b.depth);
  EXPECT_EQ(a.branch_variable, b.branch_variable);
  EXPECT_EQ(a.branch_up, b.branch_up);
  EXPECT_EQ(a.branch_distance, b.branch_distance);
  EXPECT_EQ(a.parent_objective, b.parent_objective);
  EXPECT_EQ(a.warm_start == nullptr, b.warm_start == nullptr);
  EXPECT_EQ(warm_start_of(a).x, warm_start_of(b).x);
  EXPECT_EQ(warm_start_of(a).y, warm_start_of(b).y);
  EXPECT_EQ(warm_start_of(a).basis, warm_start_of(b).basis);
  EXPECT_EQ(warm_start_of(a).basis_fingerprint, warm_start_of(b).basis_fingerprint);
}

TEST(TreeNumber, CodecTable) {
  // Infinities become the strings "+inf" and "-inf" because JSON text has no infinity literal.
  // Finite values, even one as small as 1.5e-300, stay plain numbers, and NaN is refused at write
  // time.
  EXPECT_EQ(tree_number_json(kInf), "+inf");
  EXPECT_EQ(tree_number_json(-kInf), "-inf");
  EXPECT_EQ(tree_number_json(-0.0).get<double>(), 0.0);
  EXPECT_EQ(tree_number_json(1.5e-300), 1.5e-300);
  expect_error([] { tree_number_json(std::nan("")); }, "NaN checkpoint state");

  struct Case {
    json value;
    double expected;
    const char* message;
  };
  // Each case pairs a stored value with its decoded double or the message it must raise. The
  // uint64 maximum decodes to 2^64 because the nearest double rounds up. Raw JSON infinities can
  // exist only in memory and are refused as nonfinite; any string other than exactly "+inf" or
  // "-inf", and any boolean, null or array, is invalid.
  const Case cases[] = {
      {"+inf", kInf, nullptr},
      {"-inf", -kInf, nullptr},
      {3, 3.0, nullptr},
      {json(std::numeric_limits<std::uint64_t>::max()), 0x1p64, nullptr},
      {-2.5, -2.5, nullptr},
      {json::parse("1e308"), 1e308, nullptr},
      {json(kInf), 0, "Nonfinite checkpoint number"},  // only in memory
      {json(-kInf), 0, "Nonfinite checkpoint number"},
      {"inf", 0, "Invalid checkpoint number"},  // the continuous checkpoint's word
      {"Infinity", 0, "Invalid checkpoint number"},
      {"+INF", 0, "Invalid checkpoint number"},
      {"1.0", 0, "Invalid checkpoint number"},
      {true, 0, "Invalid checkpoint number"},
      {nullptr, 0, "Invalid checkpoint number"},
      {json::array({1}), 0, "Invalid checkpoint number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    if (c.message)
      expect_error([&] { read_tree_number(c.value); }, c.message);
    else
      EXPECT_EQ(read_tree_number(c.value), c.expected);
  }
  // JSON text cannot carry an overflowing number: the parser refuses it.
  expect_error([] { [[maybe_unused]] const json value = json::parse("1e999"); },
               "[json.exception.out_of_range.406] number overflow parsing '1e999'");

  // read_tree_vector reads null as empty, a lone number or infinity string as a one-element
  // vector, and an object as its values in key order. nlohmann's sorted objects put "a" before
  // "b", so {b: +inf, a: 1} yields {1, +inf}. One bad element refuses the whole vector.
  EXPECT_TRUE(read_tree_vector(nullptr).empty());
  EXPECT_EQ(read_tree_vector(json::parse(R"([1, "-inf", 2.5])")),
            (std::vector<double>{1.0, -kInf, 2.5}));
  EXPECT_EQ(read_tree_vector("+inf"), (std::vector<double>{kInf}));
  EXPECT_EQ(read_tree_vector(json::parse(R"({"b": "+inf", "a": 1})")),
            (std::vector<double>{1.0, kInf}));
  expect_error([] { read_tree_vector(json::parse(R"([1, "inf"])")); }, "Invalid checkpoint number");
}

// The first checkpoint of a search holds the root alone.
TEST(TreeCheckpoint, TheFirstCheckpointHoldsTheRootWithItsWarmStart) {
  // Only the writer's starting values appear: no incumbent gives +inf with empty x and y,
  // next_node_id 1 follows the root's id 0, and every pseudocost entry is count 0, mean 0.
  const fs::path dir = testing::fresh_temp_dir("tree-first");
  Options o = search_options();
  o.warm_start_primal = {0.0, 1.0, 2.0, 3.0};
  o.warm_start_basis = {1, 0};
  o.warm_start_basis_fingerprint = "ab12";
  o.checkpoint_out = (dir / "tree.json").string();
  State s(o);
  write_tree_checkpoint(s.search());
  const json d = testing::file_json(dir / "tree.json");
  EXPECT_EQ(d.at("schema"), "movarek-tree-1");
  EXPECT_EQ(d.at("model_fingerprint"), s.model.fingerprint());
  EXPECT_EQ(d.at("configuration"), tree_checkpoint_configuration(o));
  EXPECT_EQ(d.at("incumbent"), "+inf");
  EXPECT_EQ(d.at("closed"), "+inf");
  EXPECT_EQ(d.at("unresolved"), "+inf");
  EXPECT_EQ(d.at("unresolved_count"), 0);
  EXPECT_EQ(d.at("next_node_id"), 1);
  EXPECT_EQ(d.at("x"), json::array());
  EXPECT_EQ(d.at("y"), json::array());
  EXPECT_EQ(d.at("conflicts"), json::array());
  EXPECT_EQ(d.at("bound_conflicts"), json::array());
  EXPECT_EQ(d.at("cut_pool"), json::array());
  EXPECT_EQ(d.at("down"), json::parse(R"([{"count":0,"mean":0.0},{"count":0,"mean":0.0},
                                          {"count":0,"mean":0.0},{"count":0,"mean":0.0}])"));
  // The statistics object holds one key per tree statistic, sixteen in all.
  EXPECT_EQ(d.at("statistics").size(), 16u);
  ASSERT_EQ(d.at("queue").size(), 1u);
  // The root is stored with an empty change list, branch_variable -1, -inf bound and estimate,
  // +inf parent objective and the options' warm start; y is empty because no dual was given.
  EXPECT_EQ(d.at("queue")[0], json::parse(R"({
      "basis": [1, 0], "basis_fingerprint": "ab12", "bound": "-inf",
      "branch_distance": 0.0, "branch_up": false, "branch_variable": -1, "changed": [],
      "depth": 0, "estimate": "-inf", "id": 0, "lb": [], "parent_objective": "+inf",
      "ub": [], "x": [0.0, 1.0, 2.0, 3.0], "y": []})"));
  fs::remove_all(dir);
}

// Writing and reading back gives the same state, field by field; the file
// is indented, ends with one newline, lists the queue in pop order and is
// the only file left in its folder.
TEST(TreeCheckpoint, WriteThenReadRestoresARichStateFieldByField) {
  const fs::path dir = testing::fresh_temp_dir("tree-round");
  State written;
  fill_rich(written);
  written.options.checkpoint_out = (dir / "tree.json").string();
  write_tree_checkpoint(written.search());

  const std::string text = testing::file_text(dir / "tree.json");
  // Keys come out sorted, so "bound_conflicts" is first, and the indent is two spaces.
  EXPECT_TRUE(text.starts_with("{\n  \"bound_conflicts\": [\n")) << text.substr(0, 40);
  EXPECT_TRUE(text.ends_with("\n}\n"));
  // A single entry means the writer leaves no side file in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  std::vector<std::uint64_t> listed;
  const json document = json::parse(text);
  // Node 8 has estimate -inf, node 12 has 0.0 and node 7 has 1.5, so 7 must come last; the stored
  // list must match the order that pop gives.
  for (const json& node : document.at("queue")) listed.push_back(node.at("id"));
  EXPECT_EQ(listed, (std::vector<std::uint64_t>{0, 8, 12, 7}));  // best-estimate order
  EXPECT_EQ(written.queue.size(), 4u);  // the live queue is left alone

  State read;
  // A fresh State holding its default root; the read must replace its values, pools and queue as a
  // whole.
  read.options.resume = written.options.checkpoint_out;
  read_tree_checkpoint(read.search());

  EXPECT_EQ(read.values.incumbent, -1.0);
  EXPECT_EQ(read.values.closed, 0.5);
  EXPECT_EQ(read.values.unresolved, -2.5);
  EXPECT_EQ(read.values.unresolved_count, 3);
  EXPECT_EQ(read.values.next_node_id, 40u);
  EXPECT_EQ(read.values.simplex_relaxations, 6);
  EXPECT_EQ(read.values.other_relaxations, 11);
  ASSERT_EQ(read.pools.cut_pool.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const PoolCut &a = read.pools.cut_pool[k], &b = written.pools.cut_pool[k];
    EXPECT_EQ(a.terms, b.terms);
    EXPECT_EQ(a.lower, b.lower);
    EXPECT_EQ(a.upper, b.upper);
    EXPECT_EQ(a.efficacy, b.efficacy);
    EXPECT_EQ(a.age, b.age);
    EXPECT_EQ(a.uses, b.uses);
  }
  EXPECT_EQ(read.pools.binary_conflicts, written.pools.binary_conflicts);
  ASSERT_EQ(read.pools.bound_conflicts.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    ASSERT_EQ(read.pools.bound_conflicts[k].size(), written.pools.bound_conflicts[k].size());
    for (std::size_t l = 0; l < read.pools.bound_conflicts[k].size(); ++l) {
      const BoundLiteral &a = read.pools.bound_conflicts[k][l],
                         &b = written.pools.bound_conflicts[k][l];
      EXPECT_EQ(a.variable, b.variable);
      EXPECT_EQ(a.lower, b.lower);
      EXPECT_EQ(a.value, b.value);
    }
  }
  for (std::size_t j = 0; j < 4; ++j) {
    EXPECT_EQ(read.pseudocosts.down[j].mean, written.pseudocosts.down[j].mean);
    EXPECT_EQ(read.pseudocosts.down[j].count, written.pseudocosts.down[j].count);
    EXPECT_EQ(read.pseudocosts.up[j].mean, written.pseudocosts.up[j].mean);
    EXPECT_EQ(read.pseudocosts.up[j].count, written.pseudocosts.up[j].count);
  }
  EXPECT_EQ(read.result.primal, kIncumbent);
  EXPECT_EQ(read.result.dual, written.result.dual);
  // Accuracy is not copied from the written result but checked against verify run on the model
  // with the stored primal and dual, so the reader rebuilds it.
  const Accuracy expected = verify(read.model, kIncumbent, written.result.dual);
  EXPECT_TRUE(read.result.accuracy.finite);
  EXPECT_EQ(read.result.accuracy.objective, expected.objective);
  EXPECT_EQ(read.result.accuracy.kkt_error, expected.kkt_error);
  EXPECT_EQ(read.result.accuracy.dual_bound, expected.dual_bound);
  for (const TreeStatistic& member : tree_statistics_members())
    EXPECT_EQ(read.result.*member.counter, written.result.*member.counter) << member.name;

  // The restored queue keeps the configured policy, and popping both queues in step compares the
  // nodes pairwise in pop order.
  EXPECT_EQ(read.queue.policy(), "best-estimate");
  ASSERT_EQ(read.queue.size(), written.queue.size());
  while (!written.queue.empty()) expect_same_node(read.queue.pop(), written.queue.pop());
  fs::remove_all(dir);
}

TEST(TreeCheckpoint, NothingIsWrittenWithoutAPathOrWithANaN) {
  // With checkpoint_out left empty, writing does nothing and raises no error.
  State s;
  fill_rich(s);
  EXPECT_NO_THROW(write_tree_checkpoint(s.search()));  // empty path

  const fs::path dir = testing::fresh_temp_dir("tree-nan");
  const fs::path target = dir / "tree.json";
  s.options.checkpoint_out = target.string();
  write_tree_checkpoint(s.search());
  const std::string previous = testing::file_text(target);
  // Each poison puts one NaN into the state: a search value, a cut bound, a node's changed bound
  // or a node's bound.
  const std::function<void(State&)> poisons[] = {
      [](State& t) { t.values.closed = std::nan(""); },
      [](State& t) { t.pools.cut_pool[0].upper = std::nan(""); },
      [](State& t) {
        BranchNode node = stored_node(30, {2}, {std::nan("")}, {5.0});
        t.queue.push(std::move(node));
      },
      [](State& t) {
        BranchNode node = stored_node(31, {}, {}, {});
        node.bound = std::nan("");
        t.queue.push(std::move(node));
      },
  };
  // Each failed write must leave the earlier file byte for byte, and after all four the folder
  // still holds only that file.
  for (const auto& poison : poisons) {
    State t;
    fill_rich(t);
    t.options.checkpoint_out = target.string();
    poison(t);
    expect_error([&] { write_tree_checkpoint(t.search()); }, "NaN checkpoint state");
    EXPECT_EQ(testing::file_text(target), previous);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST(TreeCheckpoint, OnlyTheSearchSettingsMustMatchOnResume) {
  const fs::path dir = testing::fresh_temp_dir("tree-config");
  State written;
  written.options.checkpoint_out = (dir / "tree.json").string();
  write_tree_checkpoint(written.search());
  // The configuration document has 26 keys. The accepted changes below alter nothing the
  // comparison checks, while each refused change does.
  EXPECT_EQ(tree_checkpoint_configuration(written.options).size(), 26u);

  const std::function<void(Options&)> accepted[] = {
      [](Options& o) { o.node_limit = 7; },
      [](Options& o) { o.time_limit = 1.0; },
      [](Options& o) { o.checkpoint_nodes = 3; },
      [](Options& o) { o.verbose = true; },
      [](Options& o) { o.warm_start_primal = {1.0}; },
  };
  const std::function<void(Options&)> refused[] = {
      [](Options& o) { o.branching = "fractional"; },
      [](Options& o) { o.node_selection = "best-bound"; },
      [](Options& o) { o.tol = 1e-7; },
      [](Options& o) { o.threads = 2; },
      [](Options& o) { o.cuts = true; },
  };
  // Each State is built from the changed options, so its configuration differs from the stored one
  // exactly where the change lands.
  for (const auto& change : accepted) {
    Options o = search_options();
    change(o);
    State s(o);
    s.options.resume = written.options.checkpoint_out;
    EXPECT_NO_THROW(read_tree_checkpoint(s.search()));
  }
  for (const auto& change : refused) {
    Options o = search_options();
    change(o);
    State s(o);
    s.options.resume = written.options.checkpoint_out;
    expect_error([&] { read_tree_checkpoint(s.search()); },
                 "Checkpoint model, schema or solver configuration mismatch");
  }
  State other;
  // Changing one objective coefficient changes the model fingerprint, and this is refused with the
  // same message as a configuration change.
  other.model.c[3] = 0.75;  // another model
  other.options.resume = written.options.checkpoint_out;
  expect_error([&] { read_tree_checkpoint(other.search()); },
               "Checkpoint model, schema or solver configuration mismatch");
  State missing;
  missing.options.resume = (dir / "none.json").string();
  expect_error([&] { read_tree_checkpoint(missing.search()); }, "Cannot open tree checkpoint");
  fs::remove_all(dir);
}

// Finds a queued node by id rather than position, since the stored order follows the queue policy;
// an unknown id throws, so a mistyped row fails loudly instead of damaging nothing.
json& node_with_id(json& document, std::uint64_t id) {
  for (json& node : document.at("queue"))
    if (node.at("id") == id) return node;
  throw std::runtime_error("no such node");
}

// Builds count literals: variable cycles through 0 to 3, the lower flag alternates and value
// equals k, so no two are equal. Used to fill conflicts up to and past their length limit.
json literals(std::size_t count) {
  json out = json::array();
  for (std::size_t k = 0; k < count; ++k)
    out.push_back({{"variable", k % 4}, {"lower", k % 2 == 0}, {"value", double(k)}});
  return out;
}

// Copies one element count times, used to reach the pool capacities.
json repeated(const json& element, std::size_t count) {
  json out = json::array();
  for (std::size_t k = 0; k < count; ++k) out.push_back(element);
  return out;
}

// A valid cut x0 <= 1 with no age or uses, repeated to test the cut pool's size limit.
const json kCut = json::parse(R"({"terms": [[0, 1.0]], "lower": "-inf", "upper": 1.0,
                                  "efficacy": 0.0, "age": 0, "uses": 0})");

// Each row changes the rich document in one place and must be refused with
// its message, leaving the fresh state as it was.
TEST(TreeCheckpoint, EveryDamagedDocumentIsRefusedWithItsMessage) {
  // Pairs the expected error text with one edit of the rich document; some texts are nlohmann's
  // own, raised for a wrong type or a missing required key.
  struct Row {
    const char* message;
    std::function<void(json&)> damage;
  };
  // Used for a cut term index, a changed-column index and a basis entry, each of which must be
  // refused.
  const json big = 0x1p64;  // beyond every 64-bit integer
  // Cut rows refuse crossed bounds (lower 4 over upper 3), sides that hold no point though not
  // crossed (both +inf, both -inf), infinite efficacy, a negative or fractional age, and uses of
  // 2^31. Terms are refused when the index is outside 0 to 3, the coefficient is infinite or the
  // coefficient is missing. 65 cuts exceed a pool that takes 64.
  const Row rows[] = {
      {"Checkpoint model, schema or solver configuration mismatch",
       [](json& d) { d["schema"] = "movarek-tree-2"; }},
      {"Checkpoint model, schema or solver configuration mismatch",
       [](json& d) { d["model_fingerprint"] = "0"; }},
      {"Checkpoint model, schema or solver configuration mismatch",
       [](json& d) { d["configuration"]["threads"] = 4; }},
      // Cut pool.
      {"Invalid checkpoint cut state", [](json& d) { d["cut_pool"][0]["lower"] = 4.0; }},
      // Bounds that are not crossed but hold no point at all.
      {"Invalid checkpoint cut state", [](json& d) { d["cut_pool"][1]["lower"] = "+inf"; }},
      {"Invalid checkpoint cut state", [](json& d) { d["cut_pool"][0]["upper"] = "-inf"; }},
      {"Invalid checkpoint cut state", [](json& d) { d["cut_pool"][0]["efficacy"] = kInf; }},
      {"Invalid checkpoint cut state", [](json& d) { d["cut_pool"][0]["age"] = -1; }},
      {"Invalid checkpoint cut state", [](json& d) { d["cut_pool"][0]["uses"] = 2147483648LL; }},
      {"Invalid checkpoint cut state", [](json& d) { d["cut_pool"][0]["age"] = 1.5; }},
      {"Invalid checkpoint cut term", [](json& d) { d["cut_pool"][0]["terms"][0][0] = 4; }},
      {"Invalid checkpoint cut term", [](json& d) { d["cut_pool"][0]["terms"][0][0] = -1; }},
      {"Invalid checkpoint cut term", [&](json& d) { d["cut_pool"][0]["terms"][0][0] = big; }},
      {"Invalid checkpoint cut term", [](json& d) { d["cut_pool"][0]["terms"][0][1] = -kInf; }},
      {"Invalid checkpoint cut term", [](json& d) { d["cut_pool"][0]["terms"][0] = {1}; }},
      {"Checkpoint cut pool capacity", [](json& d) { d["cut_pool"] = repeated(kCut, 65); }},
      // Bound conflicts.
      {"Invalid checkpoint bound conflict capacity",
       [](json& d) { d["bound_conflicts"][1] = json::array(); }},
      {"Invalid checkpoint bound conflict capacity",
       [](json& d) { d["bound_conflicts"][1] = nullptr; }},
      {"Invalid checkpoint bound conflict capacity",
       [](json& d) { d["bound_conflicts"][1] = json::object(); }},
      {"Invalid checkpoint bound conflict capacity",
       [](json& d) { d["bound_conflicts"][1] = literals(257); }},
      {"Invalid checkpoint bound conflict capacity",
       [](json& d) { d["bound_conflicts"] = repeated(literals(1), 129); }},
      {"Invalid checkpoint bound conflict literal",
       [](json& d) { d["bound_conflicts"][0][1]["variable"] = 4; }},
      {"Invalid checkpoint bound conflict literal",
       [](json& d) { d["bound_conflicts"][0][1]["variable"] = -1; }},
      {"Invalid checkpoint bound conflict literal",
       [](json& d) { d["bound_conflicts"][0][1]["value"] = kInf; }},
      {"[json.exception.type_error.302] type must be boolean, but is number",
       [](json& d) { d["bound_conflicts"][0][1]["lower"] = 1; }},
      // Binary conflicts.
      {"Checkpoint conflict pool too large",
       [](json& d) { d["conflicts"] = repeated(json::parse("[[0, 1]]"), 129); }},
      {"Empty checkpoint conflict", [](json& d) { d["conflicts"][1] = json::array(); }},
      {"Malformed checkpoint binary conflict", [](json& d) { d["conflicts"][1][0][0] = 2; }},
      {"Malformed checkpoint binary conflict", [](json& d) { d["conflicts"][1][0][0] = 4; }},
      {"Malformed checkpoint binary conflict", [](json& d) { d["conflicts"][1][0][1] = 2; }},
      {"Malformed checkpoint binary conflict", [](json& d) { d["conflicts"][0][1][0] = 0; }},
      {"Malformed checkpoint binary conflict", [](json& d) { d["conflicts"][1][0] = {1}; }},
      {"[json.exception.out_of_range.403] key 'conflicts' not found",
       [](json& d) { d.erase("conflicts"); }},
      // Search values and the incumbent.
      {"Invalid unresolved checkpoint count", [](json& d) { d["unresolved_count"] = -1; }},
      {"Negative checkpoint statistics", [](json& d) { d["simplex_relaxations"] = -1; }},
      {"Negative checkpoint statistics", [](json& d) { d["other_relaxations"] = 0.5; }},
      {"Malformed checkpoint node", [](json& d) { d["next_node_id"] = -1; }},
      {"Checkpoint incumbent fails original-model verification",
       [](json& d) { d["incumbent"] = -0.9; }},
      {"Checkpoint incumbent fails original-model verification",
       [](json& d) { d["x"][0] = 0.5; }},
      {"Checkpoint incumbent fails original-model verification",
       [](json& d) { d["x"][3] = 17.0; }},
      {"Checkpoint incumbent fails original-model verification",
       [](json& d) { d["x"].erase(3); }},
      {"Checkpoint incumbent fails original-model verification",
       [](json& d) { d["incumbent"] = "-inf", d["x"] = d["y"] = json::array(); }},
      {"Checkpoint has vectors without an incumbent", [](json& d) { d["incumbent"] = "+inf"; }},
      {"Checkpoint has vectors without an incumbent",
       [](json& d) { d["incumbent"] = "+inf", d["x"] = json::array(); }},
      // Nodes.
      {"Malformed checkpoint node", [](json& d) { node_with_id(d, 8)["lb"] = {1.0}; }},
      {"Malformed checkpoint node", [](json& d) { node_with_id(d, 8)["depth"] = -1; }},
      {"Malformed checkpoint node", [](json& d) { node_with_id(d, 8)["depth"] = 2147483647; }},
      {"Malformed checkpoint node",
       [](json& d) { node_with_id(d, 8)["depth"] = 1099511627776LL; }},
      {"Malformed checkpoint node", [](json& d) { node_with_id(d, 8)["branch_variable"] = 4; }},
      {"Malformed checkpoint node", [](json& d) { node_with_id(d, 8)["branch_variable"] = -2; }},
      {"Malformed checkpoint node", [](json& d) { node_with_id(d, 8)["branch_distance"] = -0.5; }},
      {"Malformed checkpoint node", [](json& d) { node_with_id(d, 8)["branch_distance"] = kInf; }},
      {"Malformed checkpoint node", [](json& d) { node_with_id(d, 8)["x"] = {1.0}; }},
      {"Malformed checkpoint node", [](json& d) { node_with_id(d, 0)["y"] = {1.0, 2.0}; }},
      {"Malformed checkpoint node", [](json& d) { node_with_id(d, 8)["id"] = 40; }},
      {"Malformed checkpoint node", [](json& d) { node_with_id(d, 8)["id"] = 12; }},
      {"Malformed checkpoint node", [](json& d) { node_with_id(d, 8)["id"] = -8; }},
      {"Malformed checkpoint node", [&](json& d) { node_with_id(d, 0)["basis"][0] = big; }},
      {"Invalid checkpoint node bounds", [](json& d) { node_with_id(d, 8)["changed"][1] = 4; }},
      {"Invalid checkpoint node bounds", [&](json& d) { node_with_id(d, 8)["changed"][1] = big; }},
      {"Invalid checkpoint node bounds", [](json& d) { node_with_id(d, 7)["lb"][0] = -1.0; }},
      {"Invalid checkpoint node bounds", [](json& d) { node_with_id(d, 7)["ub"][0] = 11.0; }},
      {"Invalid checkpoint node bounds", [](json& d) { node_with_id(d, 7)["ub"][0] = 3.0; }},
      {"Invalid checkpoint primal", [](json& d) { node_with_id(d, 0)["x"][1] = kInf; }},
      {"Invalid checkpoint dual", [](json& d) { node_with_id(d, 0)["y"][2] = -kInf; }},
      {"[json.exception.type_error.302] type must be string, but is number",
       [](json& d) { node_with_id(d, 0)["basis_fingerprint"] = 5; }},
      {"[json.exception.out_of_range.403] key 'parent_objective' not found",
       [](json& d) { node_with_id(d, 12).erase("parent_objective"); }},
      // Pseudocosts and statistics.
      {"Checkpoint pseudocost dimension mismatch", [](json& d) { d["down"].erase(3); }},
      {"Checkpoint pseudocost dimension mismatch", [](json& d) { d["up"] = nullptr; }},
      {"Invalid checkpoint pseudocost", [](json& d) { d["up"][2]["mean"] = -1.0; }},
      {"Invalid checkpoint pseudocost", [](json& d) { d["up"][2]["mean"] = kInf; }},
      {"Invalid checkpoint pseudocost", [](json& d) { d["down"][1]["count"] = -1; }},
      {"Negative checkpoint statistics", [](json& d) { d["statistics"]["nodes"] = -1; }},
      {"Negative checkpoint statistics", [](json& d) { d["statistics"]["iterations"] = -1; }},
      {"Negative checkpoint statistics",
       [](json& d) { d["statistics"]["cuts_added"] = 9223372036854775808ULL; }},
      {"[json.exception.out_of_range.403] key 'rins_calls' not found",
       [](json& d) { d["statistics"].erase("rins_calls"); }},
      // The number codec anywhere.
      {"Invalid checkpoint number", [](json& d) { d["closed"] = "inf"; }},
      {"Nonfinite checkpoint number", [](json& d) { node_with_id(d, 7)["bound"] = kInf; }},
  };
  // Further rows require that a bound conflict be a non-empty array of at most 256 literals, with
  // at most 128 conflicts. A binary conflict may use only columns 0 and 1, values 0 or 1 and each
  // variable once, as pairs. Counts and statistics must be non-negative integers, so 0.5 fails and
  // 2^63 overflows int64.
  const json document = rich_document();
  {
    State s;  // the undamaged document is accepted
    // Checks the baseline first, so each row's failure comes from its own edit.
    EXPECT_NO_THROW(read_tree_checkpoint_document(document, s.search()));
  }
  // Node rows require empty lb, a depth in range, branch_variable from -1 to 3, a finite
  // non-negative branch distance, warm-start vectors of four and three entries, and unique ids
  // below next_node_id. Changed bounds must stay inside the root bounds without crossing: node 7's
  // x2 may not go below 0, above 10, or to ub 3 under lb 4.
  for (const Row& row : rows) {
    // Each row edits a fresh copy, so damages never accumulate.
    json damaged = document;
    row.damage(damaged);
    SCOPED_TRACE(row.message);
    State s;
    expect_error([&] { read_tree_checkpoint_document(damaged, s.search()); }, row.message);
    // Nothing of the fresh state has changed.
    EXPECT_EQ(s.values.incumbent, kInf);
    // These are the constructor's values: incumbent +inf, next id 1, empty pools, no nodes counted
    // and the queue holding only the root. The reader must validate everything before it assigns
    // anything.
    EXPECT_EQ(s.values.next_node_id, 1u);
    EXPECT_TRUE(s.pools.cut_pool.empty() && s.pools.bound_conflicts.empty() &&
                s.pools.binary_conflicts.empty());
    EXPECT_TRUE(s.result.primal.empty());
    EXPECT_EQ(s.result.nodes, 0);
    ASSERT_EQ(s.queue.size(), 1u);
    EXPECT_EQ(s.queue.nodes()[0].id, 0u);
  }
}

// The capacities themselves are accepted; optional members may be missing;
// a stored order of nodes does not matter; an empty queue is a state too.
TEST(TreeCheckpoint, CapacitiesAndOptionalMembersAreAccepted) {
  json document = rich_document();
  // Each pool at exactly its limit: 64 cuts, 128 bound conflicts with one of 256 literals, and 128
  // binary conflicts.
  document["cut_pool"] = repeated(kCut, 64);
  document["bound_conflicts"] = repeated(literals(1), 127);
  document["bound_conflicts"].push_back(literals(256));
  document["conflicts"] = repeated(json::parse("[[1, 0], [0, 1]]"), 128);
  // Reversing the stored queue does not change the pop order, so the reader rebuilds the queue
  // under its policy.
  std::reverse(document["queue"].begin(), document["queue"].end());
  State s;
  read_tree_checkpoint_document(document, s.search());
  EXPECT_EQ(s.pools.cut_pool.size(), 64u);
  EXPECT_EQ(s.pools.bound_conflicts.size(), 128u);
  const BoundConflict& longest = s.pools.bound_conflicts.back();
  ASSERT_EQ(longest.size(), 256u);
  for (std::size_t k = 1; k < longest.size(); ++k) {  // sorted as the pool keeps them
    const BoundLiteral &a = longest[k - 1], &b = longest[k];
    // Strict less-than also shows that the 256 literals stay distinct after sorting.
    EXPECT_TRUE(std::tie(a.variable, a.lower, a.value) < std::tie(b.variable, b.lower, b.value));
  }
  EXPECT_EQ(s.pools.binary_conflicts.size(), 128u);
  EXPECT_EQ(s.pools.binary_conflicts[0], (BinaryConflict{{1, 0}, {0, 1}}));  // kept as stored
  std::vector<std::uint64_t> ids;
  while (!s.queue.empty()) ids.push_back(s.queue.pop().id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{0, 8, 12, 7}));

  document = rich_document();
  // A checkpoint written before the pools, the bound-conflict counts and the
  // relaxation counts were kept.
  for (const char* key :
       {"cut_pool", "bound_conflicts", "simplex_relaxations", "other_relaxations"})
    document.erase(key);
  // Missing statistics read as 0 rather than keeping a prior value, as the preset 9 shows.
  for (const char* key : {"bound_conflicts_learned", "bound_conflicts_pruned"})
    document["statistics"].erase(key);
  // An empty queue together with no incumbent is accepted as a state.
  document["queue"] = json::array();
  document["incumbent"] = "+inf";
  document["x"] = document["y"] = json::array();
  State t;
  t.result.bound_conflicts_learned = 9;
  read_tree_checkpoint_document(document, t.search());
  EXPECT_TRUE(t.pools.cut_pool.empty());
  EXPECT_TRUE(t.pools.bound_conflicts.empty());
  EXPECT_EQ(t.result.bound_conflicts_learned, 0);
  // Statistics that are still present are restored as stored.
  EXPECT_EQ(t.result.nodes, document["statistics"]["nodes"].get<std::int64_t>());
  EXPECT_TRUE(t.queue.empty());
  EXPECT_EQ(t.values.incumbent, kInf);
  EXPECT_EQ(t.values.simplex_relaxations, 0);
  EXPECT_EQ(t.values.other_relaxations, 0);
}

// Without the reliability rule the tables are empty, and so must the stored
// ones be.
TEST(TreeCheckpoint, PseudocostTablesFollowTheBranchingRule) {
  // Fractional branching leaves the State's tables empty; once the matching configuration is
  // stored, only the four-entry tables remain wrong.
  Options o = search_options();
  o.branching = "fractional";
  json document = rich_document();
  document["configuration"] = tree_checkpoint_configuration(o);
  State s(o);
  expect_error([&] { read_tree_checkpoint_document(document, s.search()); },
               "Checkpoint pseudocost dimension mismatch");
  // An empty array and null are both taken as empty tables.
  document["down"] = json::array();
  document["up"] = nullptr;
  read_tree_checkpoint_document(document, s.search());
  EXPECT_TRUE(s.pseudocosts.down.empty() && s.pseudocosts.up.empty());
}

}  // namespace
}  // namespace movarek
