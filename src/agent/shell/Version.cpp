#include "agent/shell/Version.hpp"
