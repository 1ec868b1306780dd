// The symbol the file-provider host looks up when it loads the extension.
extern "C" const char* quarro_files_extension_name();

extern "C" const char* quarro_files_extension_name() {
  return "Quarro_Files";
}
