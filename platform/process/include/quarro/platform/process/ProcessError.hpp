// Why a child could not be started or followed.
#pragma once

#include <string>

namespace quarro::platform::process {

enum class ProcessErrorCode {
  notFound,             // no such program (or not on PATH)
  permissionDenied,     // the program exists but may not be run
  badWorkingDirectory,  // the working directory does not exist or is not a folder
  startFailed,          // any other reason the child could not start
  ioFailed,             // a pipe or wait failed while the child ran
  cancelled,            // the awaiting operation was cancelled; the child was terminated
};

struct ProcessError {
  ProcessErrorCode code;
  int errnum = 0;
  std::string message;  // names the program and the cause
};

}  // namespace quarro::platform::process
