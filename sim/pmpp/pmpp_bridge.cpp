/*
 * Bridges SNMP managers on a loopback UDP port to a controller's serial line, a pty or a loopback
 * TCP port. start() opens both ends and runs run() on a thread; each manager datagram goes out as
 * PMPP frames, either SNMP frames or IP frames carrying a UDP/IPv4 datagram built here when
 * station_ip is set, or, when radio_ip is set, as RDI transfers sent one at a time under an
 * acknowledgement handshake. Bytes read back are decoded, checked and reassembled, and the message
 * goes to the manager that wrote last. stop() wakes the thread through the pipe, joins it and
 * closes every descriptor.
 */
#include "sim/pmpp/pmpp_bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

int open_serial(const pmpp_bridge::options& o) {
  if (!o.pty_path.empty()) {
    // A pty path takes precedence over the TCP port; raw mode lets bytes pass unchanged, and a
    // failed tcsetattr is ignored.
    int fd = open(o.pty_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(o.tcp_port);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

constexpr uint32_t kCentral = 0x0A000009;  // 10.0.0.9, the central system's own
constexpr uint16_t kCentralPort = 1161;

// Big-endian: put32 writes the high half first.
void put16(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>((v >> 8) & 0xFF);
  s[at + 1] = static_cast<char>(v & 0xFF);
}
void put32(std::string& s, size_t at, uint32_t v) {
  put16(s, at, v >> 16);
  put16(s, at + 2, v & 0xFFFF);
}
uint32_t get16(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 8) | static_cast<uint8_t>(s[at + 1]);
}

// The Internet checksum (ones' complement sum of 16-bit words).
uint16_t inet_sum(const std::string& s, size_t at, size_t n, uint32_t sum = 0) {
  // Words are read big-endian and an odd last byte is padded with a zero low byte; over a header
  // holding its correct checksum the result is zero, which answer() tests.
  for (size_t i = 0; i + 1 < n; i += 2) sum += get16(s, at + i);
  if (n & 1) sum += static_cast<uint32_t>(static_cast<uint8_t>(s[at + n - 1])) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

uint32_t pseudo_sum(uint32_t src, uint32_t dst, size_t length) {
  // Pseudo-header: both addresses as 16-bit halves, protocol 17 and the UDP length; left unfolded
  // for inet_sum to fold.
  return (src >> 16) + (src & 0xFFFF) + (dst >> 16) + (dst & 0xFFFF) + 17 + static_cast<uint32_t>(length);
}

// An IPv4 datagram with one UDP datagram, from the central system.
std::string udp_datagram(uint32_t dst, uint16_t id, const std::string& data) {
  // 20-byte IPv4 header without options plus 8-byte UDP header; fields not set stay zero,
  // including both checksums while they are computed. A 30-byte message gives total length 58 and
  // UDP length 38.
  std::string d(28, '\0');
  d += data;
  d[0] = 0x45;
  put16(d, 2, static_cast<uint32_t>(d.size()));
  put16(d, 4, id);
  d[8] = 64;
  d[9] = 17;
  put32(d, 12, kCentral);
  put32(d, 16, dst);
  put16(d, 10, inet_sum(d, 0, 20));
  put16(d, 20, kCentralPort);
  put16(d, 22, 161);
  put16(d, 24, static_cast<uint32_t>(8 + data.size()));
  uint16_t c = inet_sum(d, 20, d.size() - 20, pseudo_sum(kCentral, dst, d.size() - 20));
  // A computed UDP checksum of zero is sent as 0xFFFF, since zero in that field means no checksum.
  put16(d, 26, c ? c : 0xFFFF);
  return d;
}

}  // namespace

bool pmpp_bridge::start(const options& o) {
  // Stopping first lets start() be called again; the state is reset before the new thread exists.
  // Any failure calls stop(), which closes whatever did open.
  stop();
  m_options = o;
  m_ip_bytes.clear();
  m_radio_out.clear();
  m_radio_wait = radio_wait::none;
  m_radio_answer.clear();
  m_radio_in = rdi::decoder();
  m_serial = open_serial(o);
  m_udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(o.udp_port);
  socklen_t len = sizeof a;
  if (m_serial < 0 || m_udp < 0 || bind(m_udp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(m_udp, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
    stop();
    return false;
  }
  // With udp_port 0 the system picks the port; getsockname reports it.
  m_udp_port = ntohs(a.sin_port);
  m_thread = std::thread([this] { run(); });
  return true;
}

void pmpp_bridge::stop() {
  if (m_thread.joinable()) {
    const char c = 0;
    if (write(m_wake[1], &c, 1) < 0) {
    }
    m_thread.join();
  }
  // Each descriptor is set to -1, so a second stop() finds nothing to close.
  for (int* fd : {&m_serial, &m_udp, &m_wake[0], &m_wake[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

bool pmpp_bridge::write_all(const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // A TCP serial end the controller closed must not end the process with
    // SIGPIPE; a pty is no socket and takes a plain write.
    ssize_t n = send(m_serial, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    // A pty fails send with ENOTSOCK and is written with write().
    if (n < 0 && errno == ENOTSOCK) n = write(m_serial, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

std::string pmpp_bridge::request_frames(const std::string& message) {
  // A broadcast goes to kAllStations, followed by a poll frame to the configured station so that
  // it answers.
  const unsigned to = m_options.broadcast ? pmpp::kAllStations : m_options.station;
  std::string out;
  if (!m_options.station_ip) {
    out = pmpp::SnmpFrame(to, false, message);
  } else {
    // A request fits one frame: managers' messages are far below its size.
    const std::string d = udp_datagram(m_options.station_ip, ++m_ip_id, message);
    out = pmpp::Frame(to, false, pmpp::kUi, std::string(1, static_cast<char>(pmpp::kIp)) + d);
  }
  if (m_options.broadcast) out += pmpp::PollFrame(m_options.station);
  return out;
}

bool pmpp_bridge::answer(const pmpp::frame& f, std::string* message) {
  const uint8_t ipi = f.info.empty() ? 0 : static_cast<uint8_t>(f.info[0]);
  // The first info byte names the protocol; a bad FCS, another station or the other protocol
  // counts in m_other.
  const uint8_t wanted = m_options.station_ip ? pmpp::kIp : pmpp::kSnmp;
  if (!f.fcs_ok || f.address != m_options.station || ipi != wanted) {
    ++m_other;
    return false;
  }
  if (!m_options.station_ip) {
    *message = f.info.substr(1);
    return true;
  }
  // A long datagram goes on in the next frames.
  m_ip_bytes += f.info.substr(1);
  if (m_ip_bytes.size() < 20) return false;
  const uint32_t total = get16(m_ip_bytes, 2);
  // A total below 20 cannot be IPv4; the buffer is dropped because the datagram's boundary is
  // lost.
  if (total < 20) {
    m_ip_bytes.clear();
    ++m_other;
    return false;
  }
  if (m_ip_bytes.size() < total) return false;
  const std::string d = m_ip_bytes.substr(0, total);
  // Bytes past this datagram stay for the next one.
  m_ip_bytes.erase(0, total);
  const size_t header = (static_cast<uint8_t>(d[0]) & 0x0F) * 4u;
  // Fragments are not put together here: managers' answers are short.
  const bool ok = total >= header + 8 && header >= 20 && inet_sum(d, 0, header) == 0 && d[9] == 17 &&
                  (get16(d, 6) & 0x3FFF) == 0 && get16(d, header) == 161 && get16(d, header + 2) == kCentralPort;
  if (!ok) {
    ++m_other;
    return false;
  }
  *message = d.substr(header + 8);
  return true;
}

// ---- the RDI radio mode

namespace {

constexpr const char* kRadioLid = "00001";
constexpr size_t kRadioData = 488;  // data bytes a transfer carries
constexpr auto kRadioWait = std::chrono::seconds(3);

}  // namespace

void pmpp_bridge::radio_request(const std::string& message) {
  // A request still under way is given up: its manager has asked again.
  m_radio_out.clear();
  m_radio_wait = radio_wait::none;
  // A 1000-byte message gives parts of 488, 488 and 24 numbered 0, 1, 2 with `more` set on the
  // first two; an empty message still gives one empty part.
  size_t at = 0;
  unsigned number = 0;
  do {
    rdi::datagram d;
    d.h.type = 2;
    d.h.source = kCentral;
    d.h.destination = m_options.radio_ip;
    d.h.number = number++;
    d.data = message.substr(at, kRadioData);
    at += d.data.size();
    d.h.more = at < message.size();
    d.source_port = kCentralPort;
    d.destination_port = 161;
    m_radio_out.push_back(rdi::Encode(d));
  } while (at < message.size());
  radio_send_next();
}

void pmpp_bridge::radio_send_next() {
  if (m_radio_out.empty()) {
    m_radio_wait = radio_wait::none;
    return;
  }
  // Each part is first announced by its encoded size; ack '0' releases the part and ack '1' moves
  // on to the next.
  m_radio_wait = radio_wait::ack0;
  m_radio_since = std::chrono::steady_clock::now();
  write_all(rdi::Xferb(kRadioLid, static_cast<unsigned>(m_radio_out.front().size())));
}

void pmpp_bridge::radio_expire() {
  // A controller that does not acknowledge (another address, a line in
  // another mode) leaves the manager to ask again.
  if (m_radio_wait != radio_wait::none && std::chrono::steady_clock::now() - m_radio_since > kRadioWait) {
    m_radio_out.clear();
    m_radio_wait = radio_wait::none;
  }
}

bool pmpp_bridge::radio_take(const std::string& bytes, std::string* message) {
  bool complete = false;
  for (const rdi::event& e : m_radio_in.feed(bytes)) {
    switch (e.what) {
      case rdi::event::ACK:
        // Acks that do not match the current wait are ignored; 'A' gives the whole request up.
        if (e.ack == '0' && m_radio_wait == radio_wait::ack0) {
          m_radio_wait = radio_wait::ack1;
          m_radio_since = std::chrono::steady_clock::now();
          write_all(m_radio_out.front());
        } else if (e.ack == '1' && m_radio_wait == radio_wait::ack1) {
          m_radio_out.pop_front();
          radio_send_next();
        } else if (e.ack == 'A') {
          m_radio_out.clear();
          m_radio_wait = radio_wait::none;
        }
        break;
      case rdi::event::XFERB:
        write_all(rdi::Ack('0'));
        break;
      case rdi::event::PACKET: {
        // Received and delivered.
        write_all(rdi::Ack('1') + rdi::Ack('2'));
        const rdi::datagram& d = e.packet;
        if (!e.checksum_ok || d.h.destination != kCentral || d.source_port != 161 ||
            d.destination_port != kCentralPort) {
          ++m_other;
          break;
        }
        // Part 0 starts a new answer; later parts are appended in arrival order without checking
        // their numbers.
        if (d.h.number == 0) m_radio_answer.clear();
        m_radio_answer += d.data;
        if (d.h.more) break;
        *message = m_radio_answer;
        m_radio_answer.clear();
        complete = true;
        break;
      }
      default:
        ++m_other;
        break;
    }
  }
  return complete;
}

void pmpp_bridge::run() {
  pmpp::decoder decoder;
  sockaddr_in manager{};
  bool have_manager = false;
  const bool radio = m_options.radio_ip != 0;
  // Answers go to the sender of the latest request; before any request they are only counted.
  auto to_manager = [&](const std::string& message) {
    if (!have_manager) {
      ++m_other;
      return;
    }
    ++m_answers;
    sendto(m_udp, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&manager), sizeof manager);
  };
  for (;;) {
    pollfd p[3] = {{m_wake[0], POLLIN, 0}, {m_udp, POLLIN, 0}, {m_serial, POLLIN, 0}};
    const bool waiting = radio && m_radio_wait != radio_wait::none;
    // Without a radio request under way poll waits with no timeout.
    if (poll(p, 3, waiting ? 200 : -1) < 0) continue;
    if (p[0].revents) return;
    if (radio) radio_expire();
    char buf[4096];
    if (p[1].revents & POLLIN) {
      socklen_t len = sizeof manager;
      ssize_t n = recvfrom(m_udp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&manager), &len);
      if (n > 0) {
        have_manager = true;
        ++m_requests;
        const std::string message(buf, static_cast<size_t>(n));
        if (radio)
          radio_request(message);
        else
          write_all(request_frames(message));
      }
    }
    if (p[2].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(m_serial, buf, sizeof buf);
      if (n <= 0) {
        // A pty without its other side reports a hang-up until it returns.
        if (p[2].revents & POLLHUP) usleep(10000);
        continue;
      }
      const std::string bytes(buf, static_cast<size_t>(n));
      std::string message;
      if (radio) {
        if (radio_take(bytes, &message)) to_manager(message);
        continue;
      }
      // The decoder lives across reads, so a frame split over two reads is still joined.
      for (const pmpp::frame& f : decoder.feed(bytes))
        if (answer(f, &message)) to_manager(message);
    }
  }
}

}  // namespace sim
