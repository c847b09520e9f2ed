// signctl-counter32: one SNMP SetRequest of a Counter32 value, as a central
// system sets the controller's clock (globalTime) or another counter, and
// its answer printed as snmpset prints one.
//
//   signctl-counter32 [-v 1|2c] [-c community] [-t seconds] host[:port] OID value
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Printed to stderr after a bad argument, and to stdout for -h or --help.
const char kUsage[] =
    "usage: signctl-counter32 [-v 1|2c] [-c community] [-t seconds] host[:port] OID value\n"
    "Sets the Counter32 object OID (numeric, e.g. 1.3.6.1.4.1.1206.4.2.6.3.1.0, globalTime)\n"
    "to value (0 to 4294967295) with one SNMP SetRequest, as a central system does.\n"
    "  -v   SNMP version, 1 or 2c (default 2c)\n"
    "  -c   write community (default Fernly)\n"
    "  -t   seconds to wait for the answer (default 2; three tries)\n";

using bytes = std::vector<uint8_t>;

// ---- encoding

void put_length(bytes& out, size_t n) {
  // BER short form for lengths below 128 is one byte. Longer lengths use the long form: 0x80 plus
  // the count of big-endian length bytes, then those bytes. For example, 300 gives 0x82 0x01 0x2C.
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
    return;
  }
  bytes be;
  // Inserting at the front puts the most significant byte first.
  for (; n; n >>= 8) be.insert(be.begin(), static_cast<uint8_t>(n));
  out.push_back(static_cast<uint8_t>(0x80 | be.size()));
  out.insert(out.end(), be.begin(), be.end());
}

// Builds one BER element as tag, length, content. The whole message is built from the inside out
// by nesting these calls.
bytes tlv(uint8_t tag, const bytes& content) {
  bytes out{tag};
  put_length(out, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// A non-negative integer in the fewest bytes, a leading 0 where the top
// bit is set.
bytes unsigned_content(uint32_t v) {
  bytes out;
  // The do-while makes 0 encode as the single byte 0x00 rather than as empty content.
  do {
    out.insert(out.begin(), static_cast<uint8_t>(v));
    v >>= 8;
  } while (v);
  // 200 is 0xC8, whose top bit would read as negative, so it becomes 0x00 0xC8. 4294967295 becomes
  // the five bytes 0x00 FF FF FF FF.
  if (out[0] & 0x80) out.insert(out.begin(), 0);
  return out;
}

// Joins sibling elements in list order so that one tlv call can wrap them in a SEQUENCE.
bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// "1.3.6..." into its arcs; false when it is no OID.
bool parse_oid(const std::string& text, std::vector<uint32_t>* arcs) {
  // A leading dot is accepted, as in ".1.3.6". An empty text leaves t empty, so the first arc is
  // empty and the OID is rejected.
  std::string t = text[0] == '.' ? text.substr(1) : text;
  size_t at = 0;
  // Using <= lets the loop run once more after a trailing dot, so "1.3." yields an empty arc and
  // fails.
  while (at <= t.size()) {
    const size_t dot = t.find('.', at);
    const std::string arc = t.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    // Capping an arc at ten digits keeps strtoull from overflowing before the 32-bit check.
    if (arc.empty() || arc.size() > 10 || arc.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long long v = std::strtoull(arc.c_str(), nullptr, 10);
    if (v > 0xFFFFFFFFull) return false;
    arcs->push_back(static_cast<uint32_t>(v));
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  // The OID needs 2 to 128 arcs, and the first arc must be 0 to 2. The second arc must be below 40
  // unless the first is 2, because both share one subidentifier.
  return arcs->size() >= 2 && (*arcs)[0] <= 2 && ((*arcs)[0] == 2 || (*arcs)[1] < 40) && arcs->size() <= 128;
}

bytes oid_content(const std::vector<uint32_t>& arcs) {
  bytes out;
  // Each value is written in base 128, with the high bit set on every byte but the last. For
  // example, 1206 becomes 0x89 0x36.
  auto arc = [&out](uint64_t v) {
    bytes b{static_cast<uint8_t>(v & 0x7F)};
    for (v >>= 7; v; v >>= 7) b.insert(b.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
    out.insert(out.end(), b.begin(), b.end());
  };
  // The first two arcs become one value, so 1.3 gives 43 (0x2B). It is computed in 64 bits because
  // 2*40 plus a 32-bit arc can exceed 32 bits.
  arc(uint64_t(arcs[0]) * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) arc(arcs[i]);
  return out;
}

// ---- decoding: every read checked against the end of what came

struct reader {
  // p is the cursor and end is one past the last byte. next() moves p past one element and hands
  // back a reader over just its content, so nested elements get the same bounds checks.
  const uint8_t* p;
  const uint8_t* end;
  // The next element: its tag and content; false when it does not fit.
  bool next(uint8_t* tag, reader* content) {
    // At least a tag byte and a first length byte must remain.
    if (end - p < 2) return false;
    *tag = *p++;
    size_t n = *p++;
    if (n & 0x80) {
      const size_t k = n & 0x7F;
      // Only long-form lengths of 1 to 4 bytes are accepted. The indefinite form (0x80) and longer
      // counts fail.
      if (k == 0 || k > 4 || static_cast<size_t>(end - p) < k) return false;
      n = 0;
      for (size_t i = 0; i < k; ++i) n = n << 8 | *p++;
    }
    // The content must fit in what is left, or the element is rejected.
    if (static_cast<size_t>(end - p) < n) return false;
    *content = {p, p + n};
    p += n;
    return true;
  }
  // Reads an INTEGER of 1 to 8 content bytes, taking the sign from the first byte. 0xFF 0x01 gives
  // -1*256+1 = -255, and 0x00 0xC8 gives 200.
  bool integer(int64_t* v) {
    uint8_t tag;
    reader c;
    if (!next(&tag, &c) || tag != 0x02 || c.p == c.end || c.end - c.p > 8) return false;
    int64_t x = static_cast<int8_t>(*c.p);
    for (const uint8_t* q = c.p + 1; q < c.end; ++q) x = x * 256 + *q;
    *v = x;
    return true;
  }
};

// Turns OID content back into dotted text, the reverse of oid_content.
std::string oid_text(reader c) {
  std::string out;
  uint64_t v = 0;
  bool first = true;
  for (; c.p < c.end; ++c.p) {
    v = v << 7 | (*c.p & 0x7F);
    // Past this bound the next shift could overflow, so the whole OID prints as "?".
    if (v > 0xFFFFFFFFull * 40) return "?";
    if (*c.p & 0x80) continue;
    if (first) {
      // The first subidentifier is split into two arcs: below 80 the first arc is v/40, otherwise
      // it is 2 and the rest goes to the second arc. So 43 gives "1.3" and 100 gives "2.20".
      const uint64_t a = v < 80 ? v / 40 : 2;
      out = std::to_string(a) + "." + std::to_string(v - a * 40);
      first = false;
    } else {
      out += "." + std::to_string(v);
    }
    v = 0;
  }
  return out;
}

const char* error_name(int64_t status) {
  static const char* const kNames[] = {"noError", "tooBig", "noSuchName", "badValue", "readOnly", "genErr",
                                       "noAccess", "wrongType", "wrongLength", "wrongEncoding", "wrongValue",
                                       "noCreation", "inconsistentValue", "resourceUnavailable", "commitFailed",
                                       "undoFailed", "authorizationError", "notWritable", "inconsistentName"};
  // Indexed by SNMP error-status value; anything outside 0 to 18 is reported as "unknown error".
  return status >= 0 && status < 19 ? kNames[status] : "unknown error";
}

// The answer to request `id`: 0 when it reports no error (and prints the
// varbind), 1 when it reports one, -1 when it is not that answer.
int report(const bytes& answer, int64_t id) {
  // Expects SEQUENCE{version, community, 0xA2 response PDU{request id, error status, error index,
  // varbind list}}. Any mismatch, including another request id, returns -1 so that main keeps
  // listening.
  reader r{answer.data(), answer.data() + answer.size()};
  uint8_t tag;
  reader message, pdu, list, varbind, name, value;
  int64_t version, request, status, index;
  if (!r.next(&tag, &message) || tag != 0x30 || !message.integer(&version)) return -1;
  reader community;
  if (!message.next(&tag, &community) || tag != 0x04 || !message.next(&tag, &pdu) || tag != 0xA2) return -1;
  if (!pdu.integer(&request) || request != id || !pdu.integer(&status) || !pdu.integer(&index)) return -1;
  if (!pdu.next(&tag, &list) || tag != 0x30) return -1;
  // The error is reported before the varbinds are read, so an error answer with an empty list
  // still counts as an answer.
  if (status != 0) {
    std::printf("Error in packet.\nReason: %s (%lld)\n", error_name(status), static_cast<long long>(status));
    return 1;
  }
  if (!list.next(&tag, &varbind) || tag != 0x30 || !varbind.next(&tag, &name) || tag != 0x06 ||
      !varbind.next(&tag, &value))
    return -1;
  uint64_t v = 0;
  // The value's content is read as an unsigned big-endian number. Tag 0x41 is Counter32; other
  // tags print their type byte.
  for (const uint8_t* q = value.p; q < value.end && q - value.p < 9; ++q) v = v << 8 | *q;
  if (tag == 0x41)
    std::printf("%s = Counter32: %llu\n", oid_text(name).c_str(), static_cast<unsigned long long>(v));
  else
    std::printf("%s = (type 0x%02X) %llu\n", oid_text(name).c_str(), tag, static_cast<unsigned long long>(v));
  return 0;
}

int usage(const char* why) {
  if (why) std::fprintf(stderr, "signctl-counter32: %s\n", why);
  std::fputs(kUsage, stderr);
  // Exit status 2 marks a usage error, apart from 1 for an agent error, a timeout or a socket
  // failure.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // This holds the BER version field, where 0 means SNMPv1 and 1 means SNMPv2c.
  int version = 1;  // 2c
  std::string community = "Fernly";
  int seconds = 2;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Checked before argv[++i] below, so reading the option's value never goes past argc.
    if ((a == "-v" || a == "-c" || a == "-t") && i + 1 >= argc) return usage(("no value after " + a).c_str());
    if (a == "-v") {
      const std::string v = argv[++i];
      if (v != "1" && v != "2c") return usage("the version is 1 or 2c");
      version = v == "1" ? 0 : 1;
    } else if (a == "-c") {
      community = argv[++i];
    } else if (a == "-t") {
      seconds = std::atoi(argv[++i]);
      if (seconds < 1 || seconds > 60) return usage("the wait is 1 to 60 seconds");
    } else if (a.size() > 1 && a[0] == '-' && a.find_first_not_of("0123456789", 1) != std::string::npos) {
      return usage(("unknown option " + a).c_str());
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 3) return usage(nullptr);

  // The agent.
  std::string host = rest[0];
  unsigned long port = 161;
  // An "udp:" prefix is accepted in front of the host and dropped.
  if (host.rfind("udp:", 0) == 0) host = host.substr(4);
  if (const size_t colon = host.rfind(':'); colon != std::string::npos) {
    const std::string p = host.substr(colon + 1);
    // An empty or non-numeric port becomes 0, which the range check on the next lines rejects.
    port = p.empty() || p.find_first_not_of("0123456789") != std::string::npos ? 0 : std::strtoul(p.c_str(), nullptr, 10);
    host = host.substr(0, colon);
    if (port == 0 || port > 65535) return usage("the port is 1 to 65535");
  }
  sockaddr_in agent{};
  agent.sin_family = AF_INET;
  agent.sin_port = htons(static_cast<uint16_t>(port));
  // Only a dotted IPv4 address works; no name lookup is done.
  if (inet_pton(AF_INET, host.c_str(), &agent.sin_addr) != 1) return usage("the host is an IPv4 address");

  std::vector<uint32_t> arcs;
  if (!parse_oid(rest[1], &arcs)) return usage(("no numeric OID: " + rest[1]).c_str());
  const std::string& text = rest[2];
  // The ten-digit limit comes first, so strtoull never overflows. 4294967296 has ten digits and is
  // caught by the comparison.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::strtoull(text.c_str(), nullptr, 10) > 0xFFFFFFFFull)
    return usage(("no Counter32 value (0 to 4294967295): " + text).c_str());
  const uint32_t value = static_cast<uint32_t>(std::strtoull(text.c_str(), nullptr, 10));

  std::mt19937 random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // The id is kept to 31 bits so its INTEGER encoding is non-negative and compares equal to
  // report's signed reading.
  const int64_t id = random() & 0x7FFFFFFF;
  // Builds varbind SEQUENCE{OID, Counter32}, then SetRequest 0xA3{id, error status 0, error index
  // 0, list}, then the message SEQUENCE{version, community, PDU}.
  const bytes varbind = tlv(0x30, cat({tlv(0x06, oid_content(arcs)), tlv(0x41, unsigned_content(value))}));
  const bytes pdu = tlv(0xA3, cat({tlv(0x02, unsigned_content(static_cast<uint32_t>(id))), tlv(0x02, {0}),
                                   tlv(0x02, {0}), tlv(0x30, varbind)}));
  const bytes message = tlv(0x30, cat({tlv(0x02, {static_cast<uint8_t>(version)}),
                                       tlv(0x04, bytes(community.begin(), community.end())), pdu}));

  // Connecting the UDP socket fixes its destination and makes the kernel deliver only datagrams
  // from that address and port.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&agent), sizeof agent) != 0) {
    std::perror("signctl-counter32");
    return 1;
  }
  // Each try resends the same bytes with the same id, so a late answer to an earlier try still
  // matches.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (send(fd, message.data(), message.size(), 0) < 0) {
      std::perror("signctl-counter32");
      return 1;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      // The remaining time is recomputed after every ignored datagram, so foreign datagrams cannot
      // stretch a try beyond the set seconds.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      // 65536 bytes holds any UDP payload.
      bytes answer(65536);
      const ssize_t n = recv(fd, answer.data(), answer.size(), 0);
      // A receive error or empty read ends this try, and the request is sent again.
      if (n <= 0) break;
      answer.resize(static_cast<size_t>(n));
      const int r = report(answer, id);
      // Only a matching answer ends the program, with report's 0 or 1 as the exit status.
      if (r >= 0) return r;
    }
  }
  std::printf("Timeout: No Response from %s.\n", rest[0].c_str());
  return 1;
}
