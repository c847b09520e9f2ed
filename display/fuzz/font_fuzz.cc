// Fuzz target: arbitrary bytes as a font file read from the file system,
// loaded and then drawn glyph by glyph. The first byte picks the form of
// the rest: even, the zlib stream as stored; odd, the font file itself,
// compressed here, so that the search reaches the layout behind the stream.
// Each glyph byte is read once (one pixel of each eight rows of a column):
// the reads that can leave the glyph are all there, at an eighth of the
// cost, and the compression is quick and keeps its state for the run.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/font/orvel_font.h"
#include "frame/buffer/gpbuffer.h"
#include "frame/trace/trace.h"
#include "rtos_host.h"

namespace {
// Keeps the reads from being optimised away.
volatile uint32_t g_sink;

// The zlib stream of a font file; false when deflate refuses.
bool compress_image(std::vector<uint8_t>* image) {
  static z_stream z = [] {
    z_stream s{};
    // Level 1, least memory: the stream is as valid, and made fast.
    if (deflateInit2(&s, 1, Z_DEFLATED, 15, 1, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    return s;
  }();
  if (deflateReset(&z) != Z_OK) return false;
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(image->size())));
  z.next_in = image->data();
  z.avail_in = static_cast<uInt>(image->size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) return false;
  out.resize(z.total_out);
  image->swap(out);
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  trace_set_sink([](int, const char*) {});
  rtos::kernel_config c;
  c.memory_size = 2u << 20;
  rtos::kernel_start(c, [](void* mem) {
    uint8_t* cursor = static_cast<uint8_t*>(mem);
    g_gpbuffer.Create(&cursor, 1u << 20);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> image(data + 1, data + size);
  if ((data[0] & 1) && !compress_image(&image)) std::abort();
  static COrvelFont font;
  if (!font.LoadImage("fuzz.fnt", image.data(), static_cast<uint32_t>(image.size()))) return 0;
  const uint32_t height = font.GetHeight();
  uint32_t lit = font.GetCharSpacing() + font.GetLineSpacing();
  for (uint32_t c = 0; c < 256; ++c) {
    const uint32_t width = font.GetCharWidth(c);
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t y = 0; y < height; y += 8) lit += font.IsPixelSet(c, x, std::min(y + x % 8, height - 1));
  }
  // A pixel outside a glyph is never lit.
  if (font.IsPixelSet(65, font.GetCharWidth(65), 0) || font.IsPixelSet(65, 0, height)) std::abort();
  font.ReleaseBuffer();
  g_sink = lit;
  return 0;
}
