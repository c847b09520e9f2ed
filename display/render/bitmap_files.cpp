// The bitmap files that [ms11,g,X,Y,name] tags draw, found and read in the
// flash file system. A file is read where it lies: its header and data stay
// in place until the flash is compacted, which only a restart does, so the
// bytes outlive the draw even when the file is replaced meanwhile.
#include "display/multi/multi_hooks.h"
#include "display/render/render.h"
#include "display/render/render_hooks.h"
#include "mon_api.h"

namespace {

const tfs_header* stored_file(const char* name) { return name && name[0] ? mon_tfsstat(name) : nullptr; }

bool stored_file_exists(const char* name) { return stored_file(name) != nullptr; }

bool stored_file_contents(const char* name, const uint8_t** data, uint32_t* size) {
  const tfs_header* h = stored_file(name);
  if (!h || !data || !size) return false;
  *data = reinterpret_cast<const uint8_t*>(h) + h->hdr_size;
  *size = h->data_size;
  return true;
}

}  // namespace

void render_install_file_hooks() {
  g_multi_hooks.file_exists = &stored_file_exists;
  g_render_hooks.file_contents = &stored_file_contents;
}
