// Sanitized test programs never unload a library. Mesa unloads its GL driver when the last context closes;
// what the driver still held in its own globals then looks leaked to LeakSanitizer, from an "unknown module"
// that no suppression in lsan.supp can name. Defined in the program, this dlclose comes before libc's for
// every library that asks for it.
#if defined(__SANITIZE_ADDRESS__)

#include <dlfcn.h>

extern "C" __attribute__((visibility("default"), used)) int dlclose(void* handle) noexcept {
  (void)handle;
  return 0;
}

#endif
