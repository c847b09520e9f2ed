// Fuzz target: the state folder's "bench.conf" and "net.conf" as a user
// writes them. The first byte picks the file (even: bench.conf, odd:
// net.conf); the rest is its text. A text is read, or refused with a
// reason: "line N: ..." names a line the text has.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/bench.h"
#include "net_host.h"

namespace {

void check_error(bool ok, const std::string& error, const std::string& text) {
  if (ok) {
    if (!error.empty()) std::abort();
    return;
  }
  // A bad line is named; settings that clash say so without one.
  if (error.empty()) std::abort();
  if (error.rfind("line ", 0) != 0) return;
  const unsigned long line = std::strtoul(error.c_str() + 5, nullptr, 10);
  size_t lines = 1;
  for (char c : text) lines += c == '\n';
  if (line < 1 || line > lines) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  if (data[0] % 2 == 0) {
    bench_config bench;
    check_error(bench_parse(text, &bench, &error), error, text);
  } else {
    net_host_config net;
    check_error(net_host_parse_config(text, &net, &error), error, text);
  }
  return 0;
}
