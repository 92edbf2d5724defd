// The whole C++ interface of libpelmorix_c.
#pragma once

#include "movarek/advisor.hpp"
#include "movarek/bound_proofs.hpp"
#include "movarek/engines.hpp"
#include "movarek/export.hpp"
#include "movarek/formats.hpp"
#include "movarek/gpu.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/pdhg.hpp"
#include "movarek/result.hpp"
#include "movarek/solver.hpp"
#include "movarek/sparse.hpp"
#include "movarek/stop.hpp"
