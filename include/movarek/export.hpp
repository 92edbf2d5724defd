// Symbol export of libpelmorix_c. Everything is hidden by default; the public
// C++ interface is marked MOVAREK_API and so is exported from the shared library.
#pragma once

#define MOVAREK_API __attribute__((visibility("default")))
