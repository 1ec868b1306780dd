/*
 * Builds a host session's surroundings from the app's own services, filling in those that have no
 * default in the struct.
 */
#include "streaming/host/HostSessionServices.hpp"

#include <unistd.h>

#include <iostream>

namespace quarro::app {

HostSessionServices HostSessionServices::standard() {
  HostSessionServices env;
  env.identity = [] { return HostIdentity::shared(); };
  env.transport = HostTransport::standard();
  env.deviceName = computerName();
  env.printLine = [](const std::string& line) { std::cout << line << std::endl; };
  return env;
}

std::string HostSessionServices::computerName() {
  // The last byte is never written, so the name stays zero-terminated.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') return name;
  return "Linux computer";
}

}  // namespace quarro::app
