// Uses the exported C++ interface through the umbrella header only.
#include <movarek/movarek.hpp>

#include <iostream>

int main() {
  movarek::Model model;
  model.A = movarek::Sparse::build(0, 0, {});
  model.validate();
  std::cout << model.fingerprint() << "\n";
  return model.fingerprint() == "367bc4b9599f0a18" ? 0 : 1;
}
