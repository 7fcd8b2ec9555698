#include "agent/runtime/Version.hpp"
