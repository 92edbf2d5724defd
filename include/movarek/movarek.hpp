// The whole C++ interface of libpelmorix_c.
#pragma once

#include "movarek/certificate.hpp"
#include "movarek/documents.hpp"
#include "movarek/export.hpp"
#include "movarek/formats.hpp"
#include "movarek/gpu.hpp"
#include "movarek/model.hpp"
#include "movarek/options.hpp"
#include "movarek/presolve.hpp"
#include "movarek/result.hpp"
#include "movarek/sparse.hpp"
#include "movarek/stop.hpp"
#include "movarek/verify.hpp"
