// The four-lane build of the verifier's passes, compiled for AVX2 without
// fused multiply-adds (see CMakeLists.txt); verifier.cpp calls it only on a
// processor that has AVX2.
#include <immintrin.h>

#include "verify/verifier_lanes.hpp"
#include "verify/verifier_passes.hpp"

namespace movarek {

namespace {

// The predicates are those of the SSE2 comparisons, ordered and signalling
// except neq, which is unordered (true for NaN).
struct Avx2 {
  using V = __m256d;
  static constexpr int kWidth = 4;
  static V load(const double* p) { return _mm256_loadu_pd(p); }
  template <typename F>
  [[gnu::always_inline]] static V make(F&& f) {
    const double l0 = f(0), l1 = f(1), l2 = f(2);
    return _mm256_set_pd(f(3), l2, l1, l0);
  }
  static V broadcast(double v) { return _mm256_set1_pd(v); }
  static V zero() { return _mm256_setzero_pd(); }
  static V and_(V a, V b) { return _mm256_and_pd(a, b); }
  static V andnot(V m, V a) { return _mm256_andnot_pd(m, a); }
  static V or_(V a, V b) { return _mm256_or_pd(a, b); }
  static V le(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OS); }
  static V gt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GT_OS); }
  static V lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
  static V neq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
  static V eq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  static V max2(V a, V b) { return _mm256_max_pd(b, a); }
  static V min2(V a, V b) { return _mm256_min_pd(b, a); }
  static bool all_set(V m) { return _mm256_movemask_pd(m) == 15; }
  static bool all_ordered(V a) { return all_set(_mm256_cmp_pd(a, a, _CMP_ORD_Q)); }
};

}  // namespace

PassSums measure_passes_avx2(const PassInput<std::int32_t>& in) {
  return lanes::measure<Avx2>(in);
}

}  // namespace movarek
