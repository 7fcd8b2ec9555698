// The operating system's cryptographically secure random numbers.
#pragma once

#include <memory>

#include "core/base/Random.hpp"

namespace panelwick {

// OpenSSL's generator, seeded by the kernel. Should it ever fail, the process ends rather
// than hand out predictable bytes.
std::unique_ptr<RandomSource> makeLinuxRandomSource();

}  // namespace panelwick
