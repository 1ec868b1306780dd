// Writing to a child's pipe without letting a closed reader raise SIGPIPE in this process.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace quarro::platform::process::detail {

// One write(2) with SIGPIPE held back on this thread; a closed reader gives -1 with errno EPIPE.
ssize_t writeWithoutSigpipe(int fd, std::string_view bytes);

}  // namespace quarro::platform::process::detail
