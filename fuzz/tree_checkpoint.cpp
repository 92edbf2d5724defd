// The tree checkpoint reader on any text, for a search of a small mixed
// binary, integer and continuous model as the driver holds it after its
// start-up. A text is refused with an error, or read whole; a state that was
// read is written again, and that checkpoint reads back into a state that
// writes the very same text.
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "mip/tree_checkpoint.hpp"

namespace {

using movarek::Model;

// min x0 + 2 x1 - x2 + 0.5 x3 s.t. x0 + x1 + x2 + x3 <= 20, x2 - x3 >= -8;
// x0, x1 binary, x2 integer in [0, 10], x3 continuous in [-inf, 5].
Model small_mip() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  using movarek::VarType;
  Model m;
  m.name = "small_mip";
  m.c = {1.0, 2.0, -1.0, 0.5};
  m.d = {0.0, 0.0, 0.0, 0.0};
  m.col_lower = {0.0, 0.0, 0.0, -kInf};
  m.col_upper = {1.0, 1.0, 10.0, 5.0};
  m.var_types = {VarType::binary, VarType::binary, VarType::integer, VarType::continuous};
  m.variable_names = {"x0", "x1", "x2", "x3"};
  m.row_lower = {-kInf, -8.0};
  m.row_upper = {20.0, kInf};
  m.row_names = {"r0", "r1"};
  m.A = movarek::Sparse::build(
      2, 4, {{0, 0, 1.0}, {0, 1, 1.0}, {0, 2, 1.0}, {0, 3, 1.0}, {1, 2, 1.0}, {1, 3, -1.0}});
  m.Q = movarek::Sparse::build(4, 4, {});
  m.validate();
  return m;
}

movarek::Options search_options() {
  movarek::Options o;
  o.branching = "reliability";
  o.node_selection = "best-estimate";
  return o;
}

// A search after its start-up: the root queued, empty pools, pseudocost
// tables of the reliability rule.
struct Search {
  movarek::Options options = search_options();
  Model model = small_mip();
  nlohmann::json configuration = movarek::tree_checkpoint_configuration(options);
  std::vector<double> root_lb = model.col_lower;
  std::vector<double> root_ub = model.col_upper;
  std::int64_t root_rows = 3;  // the two input rows and one root cut
  movarek::SearchValues values;
  movarek::SearchPools pools;
  movarek::PseudocostTables pseudocosts{std::vector<movarek::Pseudocost>(4),
                                        std::vector<movarek::Pseudocost>(4)};
  movarek::Result result;
  movarek::NodeQueue queue{options.node_selection};

  Search() {
    movarek::BranchNode root;
    root.lb = root_lb;
    root.ub = root_ub;
    movarek::compress_node(root, root_lb, root_ub, true);
    queue.push(std::move(root));
  }
  movarek::TreeSearch tree() {
    return {options, model,       configuration, root_lb, root_ub, root_rows,
            values,  pools,       pseudocosts,   result,  queue};
  }
  // Reads the checkpoint at `path`; false when the reader refuses it.
  bool read(const std::string& path) {
    options.resume = path;
    try {
      movarek::read_tree_checkpoint(tree());
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }
  // Writes the state to `path` and returns the text; a state that was read
  // must always be writable.
  std::string write(const std::string& path) {
    options.checkpoint_out = path;
    try {
      movarek::write_tree_checkpoint(tree());
    } catch (const std::exception&) {
      std::abort();
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = movarek::fuzz::scratch_file(data, size);
  Search first;
  if (!first.read(path)) return 0;
  const std::string folder = movarek::fuzz::scratch_folder();
  const std::string written = first.write(folder + "/written.json");
  Search second;
  if (!second.read(folder + "/written.json")) std::abort();
  if (second.write(folder + "/rewritten.json") != written) std::abort();
  return 0;
}
