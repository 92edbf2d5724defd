// The concurrent portfolio's pieces, open to the tests: the engine list,
// the thread split, one engine's task and the race with a chosen launcher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/result.hpp"

namespace movarek {

// "pdhg", "barrier" and, without a quadratic part, "simplex", cut to the
// first max(threads, 1) entries.
std::vector<std::string> portfolio_engines(const Model& model, std::int32_t threads);

// Engine i's share of max(threads, 1) threads among `engines` engines; the
// remainder goes to the first engines.
std::int32_t portfolio_engine_threads(std::int32_t threads, std::size_t engines, std::size_t i);

// One engine: solve_continuous with `options`. A standard exception becomes
// a default Result with status "NUMERICAL_ERROR" and its text as message
// ("Out of memory in " + method + " engine" for a std::bad_alloc); any other
// exception leaves the function.
Result run_portfolio_engine(const Model& model, const Options& options);

// Starts run_portfolio_engine on a thread of its own (the model by
// reference, the options by value). Throws std::system_error when no thread
// can be started.
using PortfolioLauncher = std::function<std::future<Result>(const Model&, const Options&)>;
std::future<Result> launch_portfolio_engine(const Model& model, const Options& options);

// solve_portfolio with the given launcher. Every check of a resumed
// checkpoint happens before the first launch. The portfolio checkpoint is
// written once every engine has written its own child checkpoint in this
// run (so whenever it exists, the children it names are whole); an earlier
// one at that path is kept only when this run would write it unchanged and
// its children exist, and is removed before the first launch otherwise.
// When anything fails once engines run (a launch, collecting an engine,
// verifying an answer, writing the portfolio checkpoint) the engines are
// told to stop and every launched one has finished before the error leaves.
Result run_portfolio(const Model& model, const Options& options, const PortfolioLauncher& launch);

}  // namespace movarek
