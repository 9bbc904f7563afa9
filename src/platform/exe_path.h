// Where the running executable lives.
#pragma once

#include <string>

namespace tessarine::platform {

// The folder of the running binary, from the system's record of it (not argv[0]); empty when unknown.
std::string executable_folder();

}  // namespace tessarine::platform
