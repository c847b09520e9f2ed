// Fuzz target: what a telnet client sends the server, through the option
// negotiation and command stripping. The first byte seeds how the stream is
// cut into packets; the rest is the stream. Cut anywhere, it must give the
// same data and the same refusals as in one packet, and each option is
// refused at most once.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "nx_telnet.h"
#include "platform/net/src/nx_internal.h"

namespace {

struct result {
  std::vector<uint8_t> data, reply;
};

result run(const uint8_t* bytes, size_t size, uint32_t seed) {
  NX_TELNET_SERVER_CONNECTION c{};
  result r;
  for (size_t at = 0; at < size;) {
    size_t n = size - at;
    if (seed) {
      seed = seed * 1103515245u + 12345u;
      n = std::min<size_t>(n, 1 + (seed >> 16) % 7);
    }
    std::vector<uint8_t> packet(bytes + at, bytes + at + n);
    std::vector<uint8_t> data = nx_impl::telnet_strip(&c, packet, &r.reply);
    if (data.size() > packet.size()) std::abort();
    r.data.insert(r.data.end(), data.begin(), data.end());
    at += n;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const result whole = run(data + 1, size - 1, 0);
  const result cut = run(data + 1, size - 1, data[0] + 1u);
  if (whole.data != cut.data || whole.reply != cut.reply) std::abort();
  // Refusals only, three bytes each, one per option.
  if (whole.reply.size() % 3) std::abort();
  bool refused[256] = {};
  for (size_t i = 0; i < whole.reply.size(); i += 3) {
    const uint8_t* r = &whole.reply[i];
    if (r[0] != NX_TELNET_IAC || (r[1] != NX_TELNET_DONT && r[1] != NX_TELNET_WONT) || refused[r[2]]) std::abort();
    refused[r[2]] = true;
  }
  return 0;
}
