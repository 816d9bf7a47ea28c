#include "platform/file_io.h"
#include "platform/output_file.h"

// Both systems' saves go through OutputFile (a temporary moved into place),
// so the whole-file write needs no form of its own per system.
namespace kvo::platform {

FileResult writeWholeFile(const char* path, std::string_view data, bool replace) {
  OutputFile file;
  if (const FileResult created = file.create(path, replace); created != FileResult::Ok) return created;
  if (const FileResult written = file.write(data); written != FileResult::Ok) return written;
  return file.commit();
}

}  // namespace kvo::platform
