#include "agent/Version.hpp"
