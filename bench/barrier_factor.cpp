// The barrier's Newton factorisation on public models: the bound on its
// elimination work and memory from K's pattern (lu_memory.hpp) against the
// factorisation itself, and the factorisation handed to the worker thread
// against the same one on the calling thread, measured in the same run.
// Shows what kInlineFactorWork rests on: nanoseconds per bounded
// multiply-add, and what a hand-over costs a small model. K is taken at the
// barrier's starting duals and slacks (z = s = 1). Model paths given as
// arguments replace the default list.
#include <cstdio>
#include <string>
#include <vector>

#include <Eigen/SparseLU>

#include "best_time.hpp"
#include "engines/barrier_form.hpp"
#include "engines/barrier_newton.hpp"
#include "engines/lu_memory.hpp"
#include "engines/newton_factor.hpp"
#include "movarek/formats.hpp"
#include "movarek/presolve.hpp"

using namespace movarek;

int main(int argc, char** argv) {
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty())
    for (const char* name : {"afiro", "blend", "stocfor1", "bandm", "e226", "degen2", "25fv47",
                             "ship08s", "ken-07", "pds-02", "80bau3b"})
      paths.push_back(std::string(PELMORIX_DATA_DIR) + "/netlib/" + name + ".mps");
  std::printf("%-10s %6s %8s %10s %9s %8s %7s %8s %8s %7s\n", "model", "N", "nnz(K)", "bound madd",
              "factor s", "ns/madd", "bound/LU", "peak MiB", "worker s", "as run s");
  for (const std::string& path : paths) {
    const Model model = read_model(path);
    Options options;
    options.method = "barrier";
    const Prepared prepared = prepare(model, options);
    if (!prepared.status.empty()) continue;
    const BarrierForm form = build_barrier_form(prepared.model);
    if (!form.refusal.empty()) {
      std::printf("%-10s %s\n", model.name.c_str(), form.refusal.c_str());
      continue;
    }
    NewtonSystem system(form);
    const Eigen::VectorXd ones = Eigen::VectorXd::Ones(form.mG());
    system.assemble_and_factorize(ones, ones);
    const BarrierMatrix& K = system.matrix();
    Eigen::SparseLU<BarrierMatrix, Eigen::COLAMDOrdering<int>> lu;
    lu.analyzePattern(K);
    const LuStructureBound bound = sparse_lu_structure_bound(K, lu.colsPermutation());
    const double factor = bench::best_seconds(3, [&] { lu.factorize(K); });
    const double entries = static_cast<double>(lu.nnzL() + lu.nnzU());
    // The same factorisations through NewtonFactor: on the worker (the hook
    // forces it) and as the solve runs them (inline when small).
    NewtonFactor on_worker(false, [] {});
    NewtonFactor as_run(false, {});
    on_worker.factorize(K, {});
    as_run.factorize(K, {});
    const double worker = bench::best_seconds(5, [&] { on_worker.factorize(K, {}); });
    const double chosen = bench::best_seconds(5, [&] { as_run.factorize(K, {}); });
    std::printf("%-10s %6ld %8ld %10.3g %9.4f %8.2f %7.2f %8lu %8.5f %7.5f%s\n", model.name.c_str(),
                static_cast<long>(K.rows()), static_cast<long>(K.nonZeros()),
                static_cast<double>(bound.multiply_adds), factor,
                1e9 * factor / static_cast<double>(bound.multiply_adds),
                static_cast<double>(bound.l_entries + bound.u_entries) / entries,
                static_cast<unsigned long>(
                    sparse_lu_peak_bytes(K.rows(), K.nonZeros(), bound) >> 20),
                worker, chosen,
                bound.multiply_adds <= kInlineFactorWork ? "  (inline)" : "");
  }
}
