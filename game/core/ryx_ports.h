// The game layer's --port options (NdsConfig::ports), read by each feature's
// options function at the layer's start.
#pragma once

#include <climits>
#include <cstdlib>
#include <string>

#include "machine/config.h"

namespace ryx {

// The value of the port key name, or null when it was not given.
inline std::string const* port(char const* name) {
  auto it = g_cfg.ports.find(name);
  return it == g_cfg.ports.end() ? nullptr : &it->second;
}

inline bool port_given(char const* name) { return port(name) != nullptr; }

// A boolean key: true when given, unless its value is "off".
inline bool port_on(char const* name) {
  std::string const* v = port(name);
  return v && *v != "off";
}

// A decimal number as atoi reads it (leading spaces, a sign, digits; 0 for
// no number), saturated to the int range instead of overflowing.
inline int read_int(std::string const& text) {
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

}  // namespace ryx
