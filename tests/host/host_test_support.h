// Fresh temporary folders and small file helpers for the host tests.
#pragma once

#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace tessarine::testing_support {

// The shared temporary folder, with its path as text.
class TempFolder : public test_support::TempFolder {
 public:
  TempFolder() : test_support::TempFolder("tessarine_host") {}
  std::string str() const { return path().string(); }
};

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

using test_support::read_text;

}  // namespace tessarine::testing_support
