// The link engine: a small IPv4 stack for instances whose link driver
// carries their datagrams (the PPP and PMPP links). IPv4 with header
// checksums, fragmentation of what is sent and bounded reassembly of what is
// received, ICMP echo, UDP, and the passive TCP that a server port needs:
// connections are accepted, data flows both ways with retransmission, and
// either side may close.
//
// Datagrams from the driver and datagrams to send wait in queues; the
// instance's thread does the work (service), so no call of the stack blocks
// in the driver, and the driver is only called from that thread.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "nx_internal.h"

namespace nx_impl {

namespace {

constexpr uint32_t kIpHeader = 20;
constexpr uint32_t kTcpHeader = 20;
constexpr uint32_t kUdpHeader = 8;
// IPv4 protocol numbers, matched against header byte 9.
constexpr uint8_t kIcmp = 1, kTcp = 6, kUdp = 17;
constexpr ULONG kBroadcast = 0xFFFFFFFFu;
// Before the instance has an address, only UDP to this port is accepted when it is not addressed
// to us.
constexpr uint16_t kDhcpClientPort = 68;

// Reassembly: datagrams in progress and their size.
constexpr size_t kReassemblies = 4;
// The largest reassembled payload in bytes, and below it the most pieces kept per datagram.
constexpr uint32_t kReassemblyMax = 8192;
constexpr size_t kFragmentsMax = 64;

// TCP.
constexpr uint32_t kReceiveWindow = 4096;
// tcp_send refuses data beyond this many buffered bytes. A tcp_tx_ready event follows once the
// buffer falls below half, 8192.
constexpr uint32_t kSendBuffer = 16384;
constexpr uint32_t kDefaultMss = 536;
// The timeout doubles before each retransmission: 200, 400, then 800 at most. The ninth timeout
// aborts the connection, for a SYN-ACK 100+200+400+6×800 = 5500 ticks after it was first sent.
constexpr ULONG kInitialRto = 100;  // ticks
constexpr ULONG kMaximumRto = 800;
constexpr uint32_t kRetries = 8;
// Connections established but not yet reported, per listener. At this limit a new SYN is ignored.
constexpr size_t kPendingConnections = 4;
// Datagrams from the driver that wait for the instance's thread.
constexpr size_t kInputQueue = 16;

enum : uint8_t { FIN = 0x01, SYN = 0x02, RST = 0x04, PSH = 0x08, ACK = 0x10 };

// Network byte order: the bytes 0x12, 0x34 read as 0x1234.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t get32(const uint8_t* p) { return (uint32_t(get16(p)) << 16) | get16(p + 2); }
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v >> 16);
  put16(p + 2, v & 0xFFFF);
}

// Ones' complement sum, folded.
uint32_t sum16(uint32_t sum, const uint8_t* p, size_t n) {
  // An odd last byte is summed as the high half of a zero-padded word. Carries stay in the 32-bit
  // sum until fold.
  for (size_t i = 0; i + 1 < n; i += 2) sum += get16(p + i);
  if (n & 1) sum += uint32_t(p[n - 1]) << 8;
  return sum;
}
// Carries are added back until 16 bits remain, then complemented. Data that includes its own
// correct checksum therefore folds to 0, which is how every received checksum is checked here.
uint16_t fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xFFFF);
}
// The pseudo-header sum: both addresses as 16-bit halves, the protocol, and the length of the UDP
// or TCP part.
uint32_t pseudo_sum(ULONG src, ULONG dst, uint8_t proto, size_t length) {
  uint32_t s = 0;
  s += (src >> 16) + (src & 0xFFFF) + (dst >> 16) + (dst & 0xFFFF);
  s += proto;
  s += static_cast<uint32_t>(length);
  return s;
}

// Comparisons modulo 2^32: seq_lt(0xFFFFFFF0, 0x10) is true, as the difference is -32. due applies
// the same rule to ticks.
bool seq_lt(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
bool seq_le(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) <= 0; }
bool due(ULONG at, ULONG now) { return static_cast<int32_t>(now - at) >= 0; }

// Pieces may overlap or repeat. age records the last touch and picks the set to evict.
struct fragment_set {
  ULONG source = 0;
  uint16_t id = 0;
  uint8_t proto = 0;
  uint32_t total = 0;  // known once the last fragment came; 0 before
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> pieces;
  uint64_t age = 0;
};

// Only passive states: a connection is created by a SYN and erased when it ends.
enum class tcp_state { syn_received, established, close_wait, fin_wait, last_ack, closing };

struct tcp_conn {
  uint64_t listener = 0;
  UINT local_port = 0;
  ULONG peer = 0;
  UINT peer_port = 0;
  tcp_state state = tcp_state::syn_received;
  // send[0] is the byte at snd_una. snd_nxt - snd_una counts the bytes sent, plus one once the FIN
  // went out.
  uint32_t snd_una = 0, snd_nxt = 0, rcv_nxt = 0;
  uint32_t peer_window = 0;
  uint32_t mss = kDefaultMss;
  std::vector<uint8_t> send;  // bytes from snd_una on: sent and unacknowledged, then unsent
  bool fin_queued = false;    // the stack closed: a FIN follows the data
  bool fin_sent = false;
  bool fin_received = false;
  std::vector<uint8_t> received;  // not yet handed to the stack
  bool reported = false;          // the stack knows the connection
  bool orphan = false;            // the stack has closed it
  // Set by resume; one data chunk is reported per credit.
  bool credit = false;            // the stack takes one more chunk
  bool closed_reported = false;
  bool want_tx_ready = false;
  ULONG rto = kInitialRto;
  ULONG retransmit_at = 0;
  // Whether retransmit_at is armed. retries counts timeouts since the last new acknowledgement.
  bool timer = false;
  uint32_t retries = 0;
};

struct listener {
  UINT port = 0;
  // One accepted connection is reported per resume.
  bool credit = false;
  std::deque<uint64_t> ready;  // established, not yet reported
};

class link_backend : public backend {
 public:
  explicit link_backend(ip* owner) : m_owner(owner) {}
  ~link_backend() override { stop(); }

  // ---- sockets

  UINT udp_open(UINT port, uint64_t* id) override {
    *id = m_next_id++;
    // UDP, listener and connection ids come from one counter, so close and resume find the kind by
    // lookup. Several ids may bind the same port; udp_in delivers to the lowest one only.
    m_udp[*id] = port;
    return NX_SUCCESS;
  }

  UINT udp_send(uint64_t id, ULONG address, UINT port, const std::vector<uint8_t>& data) override {
    auto it = m_udp.find(id);
    if (it == m_udp.end()) return NX_NOT_BOUND;
    // The IP total length field holds at most 65535, header included.
    if (data.size() + kUdpHeader > 65535 - kIpHeader) return NX_SIZE_ERROR;
    std::vector<uint8_t> udp(kUdpHeader + data.size());
    put16(&udp[0], it->second);
    put16(&udp[2], port);
    put16(&udp[4], static_cast<uint32_t>(udp.size()));
    std::memcpy(udp.data() + kUdpHeader, data.data(), data.size());
    uint16_t c = fold(sum16(pseudo_sum(own(), address, kUdp, udp.size()), udp.data(), udp.size()));
    // A computed 0 is sent as 0xFFFF, since a UDP checksum of 0 means none.
    put16(&udp[6], c ? c : 0xFFFF);
    send_ip(kUdp, address, udp);
    return NX_SUCCESS;
  }

  UINT tcp_listen(UINT port, uint64_t* id) override {
    *id = m_next_id++;
    // A SYN goes to the lowest-id listener on its port.
    listener& l = m_listeners[*id];
    l.port = port;
    return NX_SUCCESS;
  }

  // Only passive opens: a connect is never answered.
  UINT tcp_connect(UINT, ULONG, UINT, uint64_t*) override { return NX_NOT_SUCCESSFUL; }

  UINT tcp_send(uint64_t id, const std::vector<uint8_t>& data) override {
    auto it = m_conns.find(id);
    if (it == m_conns.end()) return NX_NOT_CONNECTED;
    tcp_conn& c = it->second;
    // No data is taken once the stack closed the connection or a FIN is queued.
    if (c.orphan || c.fin_queued || (c.state != tcp_state::established && c.state != tcp_state::close_wait))
      return NX_NOT_CONNECTED;
    // Data is accepted whole or not at all. want_tx_ready asks for a tcp_tx_ready once
    // acknowledgements free the space.
    if (c.send.size() + data.size() > kSendBuffer) {
      c.want_tx_ready = true;
      return NX_TX_QUEUE_FULL;
    }
    c.send.insert(c.send.end(), data.begin(), data.end());
    ip_wake(m_owner);
    return NX_SUCCESS;
  }

  void resume(uint64_t id) override {
    if (auto l = m_listeners.find(id); l != m_listeners.end()) {
      // The credit is only recorded here; tcp_service on the instance's thread delivers.
      l->second.credit = true;
    } else if (auto c = m_conns.find(id); c != m_conns.end()) {
      c->second.credit = true;
    }
    ip_wake(m_owner);
  }

  void close(uint64_t id) override {
    m_udp.erase(id);
    if (auto l = m_listeners.find(id); l != m_listeners.end()) {
      // Connections the stack was never told of are reset along with their listener.
      for (uint64_t c : l->second.ready) abort_conn(c);
      m_listeners.erase(l);
      return;
    }
    auto it = m_conns.find(id);
    if (it == m_conns.end()) return;
    tcp_conn& c = it->second;
    c.orphan = true;
    // Data already received but not handed over is discarded. Later data is acknowledged and
    // dropped, since the connection is an orphan.
    c.received.clear();
    // Before the handshake completes there is nothing to close gracefully, so the peer is reset.
    if (c.state == tcp_state::syn_received) {
      abort_conn(id);
      return;
    }
    // The FIN goes out after the buffered data. The connection stays until the FIN is acknowledged
    // or retransmission gives up.
    c.fin_queued = true;
    ip_wake(m_owner);
  }

  uint16_t host_port(net_proto, UINT) override { return 0; }
  bool serving(net_proto proto, UINT port) override {
    if (proto == net_proto::udp) {
      for (const auto& [id, bound] : m_udp)
        if (bound == port) return true;
    } else {
      for (const auto& [id, l] : m_listeners)
        if (l.port == port) return true;
    }
    return false;
  }
  void map_source(net_proto, ULONG*, UINT*) override {}

  void stop() override {
    // ARP state is forgotten only on the first stop. After it input refuses datagrams, service
    // does nothing, and every id is unknown.
    if (!m_stopped) arp_forget(m_owner);
    m_stopped = true;
    for (NX_PACKET* p : m_in) nx_packet_release(p);
    m_in.clear();
    m_out.clear();
    m_conns.clear();
    m_listeners.clear();
    m_udp.clear();
    m_fragments.clear();
  }
  void join() override {}

  bool input(NX_PACKET* packet) override {
    // Datagrams wait for the instance's thread, which a link driver holds
    // until its link is up: the queue is bounded so that they cannot take
    // the whole pool meanwhile.
    if (m_stopped || m_in.size() >= kInputQueue) return false;
    m_in.push_back(packet);
    ip_wake(m_owner);
    return true;
  }

  ULONG next_wait() override {
    ULONG best = TX_WAIT_FOREVER;
    // Queued datagrams mean no wait; otherwise the nearest retransmit deadline, or forever.
    if (!m_out.empty()) return 0;
    const ULONG now = tx_time_get();
    for (auto& [id, c] : m_conns) {
      if (!c.timer) continue;
      int32_t until = static_cast<int32_t>(c.retransmit_at - now);
      best = std::min<ULONG>(best, until <= 0 ? 0 : static_cast<ULONG>(until));
    }
    return best;
  }

  void service() override {
    if (m_stopped) return;
    // Inbound datagrams come before tcp_service and flush, so replies they cause go out in the
    // same pass.
    if (m_owner->cb->nx_ip_mapping_needed) arp_service(m_owner);
    while (!m_in.empty()) {
      NX_PACKET* p = m_in.front();
      m_in.pop_front();
      // The bytes are copied out so the pool packet goes back at once.
      std::vector<uint8_t> bytes = chain_bytes(p);
      nx_packet_release(p);
      datagram_in(bytes);
    }
    tcp_service();
    flush();
  }

 private:
  ULONG own() const { return m_owner->cb->nx_ip_address; }
  ULONG mtu() const {
    ULONG m = m_owner->cb->nx_ip_driver_mtu;
    // Below 68, the IPv4 minimum, 576 is used instead.
    return m >= 68 ? m : 576;
  }

  // ---- IPv4 out

  void send_ip(uint8_t proto, ULONG dst, const std::vector<uint8_t>& payload) {
    const uint16_t id = m_ip_id++;
    // Fragment payloads must be multiples of 8 bytes. With an MTU of 576 that is 552, so a
    // 1000-byte payload goes as 552 bytes at offset field 0 with more-fragments set, then 448
    // bytes at offset field 69.
    const uint32_t chunk = ((mtu() - kIpHeader) / 8) * 8;
    uint32_t offset = 0;
    // do-while, so an empty payload still sends one header-only datagram.
    do {
      const uint32_t n = std::min<uint32_t>(chunk, static_cast<uint32_t>(payload.size()) - offset);
      const bool more = offset + n < payload.size();
      std::vector<uint8_t> d(kIpHeader + n);
      // Version 4 with a 5-word header and no options. The checksum field is still zero when the
      // header is summed, since the vector starts zeroed.
      d[0] = 0x45;
      put16(&d[2], static_cast<uint32_t>(d.size()));
      put16(&d[4], id);
      put16(&d[6], (more ? 0x2000u : 0u) | (offset / 8));
      d[8] = 128;
      d[9] = proto;
      put32(&d[12], own());
      put32(&d[16], dst);
      put16(&d[10], fold(sum16(0, d.data(), kIpHeader)));
      if (n) std::memcpy(d.data() + kIpHeader, payload.data() + offset, n);
      m_out.push_back(std::move(d));
      offset += n;
    } while (offset < payload.size());
    ip_wake(m_owner);
  }

  // The queued datagrams to the driver, from the instance's thread. Each is
  // taken off the queue before the driver is called: the driver may wait,
  // and others may queue meanwhile.
  void flush() {
    while (!m_out.empty() && !m_stopped) {
      // The pool is looked up for each datagram; without it the whole queue is dropped.
      pool* p = find<pool>(m_owner->cb->nx_ip_default_pool);
      if (!p) {
        m_out.clear();
        return;
      }
      const std::vector<uint8_t>& d = m_out.front();
      NX_PACKET* head = nullptr;
      NX_PACKET* last = nullptr;
      size_t off = 0;
      bool starved = false;
      // Packets are chained, each filled to its data_end, until the datagram's bytes are all
      // copied.
      while (off < d.size() || !head) {
        NX_PACKET* packet = pool_take(p, NX_PHYSICAL_HEADER);
        if (!packet) {
          starved = true;
          break;
        }
        size_t n = std::min<size_t>(d.size() - off, packet->nx_packet_data_end - packet->nx_packet_append_ptr);
        std::memcpy(packet->nx_packet_append_ptr, d.data() + off, n);
        packet->nx_packet_append_ptr += n;
        off += n;
        if (last)
          last->nx_packet_next = packet;
        else
          head = packet;
        last = packet;
      }
      // The partial chain goes back to the pool. The instance is listed once among the pool's
      // starved owners, and the datagram stays at the front of the queue for a later pass.
      if (starved) {
        // The datagram waits for a released packet.
        if (head) nx_packet_release(head);
        if (std::find(p->starved.begin(), p->starved.end(), m_owner) == p->starved.end()) p->starved.push_back(m_owner);
        return;
      }
      head->nx_packet_length = static_cast<ULONG>(d.size());
      const ULONG destination = get32(&d[16]);
      m_out.pop_front();
      // When mapping is needed, the ARP path takes the packet instead of a direct send.
      if (m_owner->cb->nx_ip_mapping_needed) {
        arp_send_datagram(m_owner, head, destination);
        // The call may end in the instance's deletion, after which nothing here may be touched.
        if (m_owner->dead) return;
        continue;
      }
      NX_IP_DRIVER request{};
      request.nx_driver_command = NX_DRIVER_SEND;
      request.nx_driver_ip = m_owner->cb;
      request.nx_driver_packet = head;
      m_owner->cb->nx_ip_driver_entry(&request);
      if (m_owner->dead) return;
    }
  }

  // ---- IPv4 in

  void datagram_in(std::vector<uint8_t>& d) {
    if (d.size() < kIpHeader || (d[0] >> 4) != 4) return;
    // The header length field counts 4-byte words. The total length cuts off link padding. The
    // header checksum must fold to 0.
    const uint32_t header = (d[0] & 0x0F) * 4u;
    if (header < kIpHeader || header > d.size()) return;
    const uint32_t total = get16(&d[2]);
    if (total < header || total > d.size()) return;
    d.resize(total);
    if (fold(sum16(0, d.data(), header)) != 0) return;
    const ULONG src = get32(&d[12]);
    const ULONG dst = get32(&d[16]);
    const uint8_t proto = d[9];
    // Without an address yet, a DHCP server may answer to the address it
    // offers: such datagrams are the client's, and nobody else's.
    const bool for_us = dst == own() || dst == kBroadcast;
    // With no address yet, UDP not addressed to us is kept until its port is checked below.
    if (!for_us && (own() != 0 || proto != kUdp)) return;
    const uint16_t flags = get16(&d[6]);
    std::vector<uint8_t> payload(d.begin() + header, d.end());
    // 0x3FFF is the more-fragments bit plus the 13-bit offset; don't-fragment is ignored.
    if (flags & 0x3FFF) {  // more fragments, or an offset
      if (!reassemble(src, get16(&d[4]), proto, (flags & 0x1FFF) * 8u, (flags & 0x2000) != 0, payload)) return;
    }
    // The port is checked only after reassembly, since a later fragment lacks the UDP header.
    if (!for_us && (payload.size() < kUdpHeader || get16(&payload[2]) != kDhcpClientPort)) return;
    switch (proto) {
      case kIcmp:
        icmp_in(src, payload);
        break;
      case kUdp:
        udp_in(src, dst, payload);
        break;
      case kTcp:
        tcp_in(src, dst, payload);
        break;
      default:
        break;
    }
  }

  // Collects a fragment; true with the whole payload once every piece came.
  bool reassemble(ULONG src, uint16_t id, uint8_t proto, uint32_t offset, bool more, std::vector<uint8_t>& payload) {
    // A piece ending past 8192 bytes is dropped without touching any set.
    if (offset + payload.size() > kReassemblyMax) return false;
    fragment_set* set = nullptr;
    for (fragment_set& f : m_fragments)
      if (f.source == src && f.id == id && f.proto == proto) set = &f;
    if (!set) {
      // With four datagrams in progress, the least recently touched is evicted.
      if (m_fragments.size() >= kReassemblies) {
        auto oldest = std::min_element(m_fragments.begin(), m_fragments.end(),
                                       [](const fragment_set& a, const fragment_set& b) { return a.age < b.age; });
        m_fragments.erase(oldest);
      }
      m_fragments.emplace_back();
      set = &m_fragments.back();
      set->source = src;
      set->id = id;
      set->proto = proto;
    }
    set->age = ++m_age;
    if (set->pieces.size() >= kFragmentsMax) return false;
    // Only the last fragment gives the total, so completeness is checked only once it has arrived.
    if (!more) set->total = offset + static_cast<uint32_t>(payload.size());
    set->pieces.emplace_back(offset, payload);
    if (!set->total) return false;
    // Whole when the pieces cover 0 .. total without a gap.
    std::vector<uint8_t> whole(set->total);
    std::vector<bool> have(set->total, false);
    // Later pieces overwrite overlapping bytes; bytes past the total are ignored. Pieces at 0 (552
    // bytes) and 552 (448 bytes) with total 1000 cover every byte.
    for (auto& [at, bytes] : set->pieces) {
      for (size_t k = 0; k < bytes.size() && at + k < set->total; ++k) {
        whole[at + k] = bytes[k];
        have[at + k] = true;
      }
    }
    if (std::find(have.begin(), have.end(), false) != have.end()) return false;
    payload.swap(whole);
    // The set is erased by its position, as a pointer into the vector.
    m_fragments.erase(m_fragments.begin() + (set - m_fragments.data()));
    return true;
  }

  void icmp_in(ULONG src, const std::vector<uint8_t>& p) {
    // The checksum covers the whole ICMP message.
    if (!m_owner->icmp || p.size() < 8 || fold(sum16(0, p.data(), p.size())) != 0) return;
    if (p[0] != 8) return;  // echo requests only
    ++m_owner->cb->nx_ip_icmp_packets_received;
    std::vector<uint8_t> reply(p);
    // The reply echoes the request with type 0. Its checksum is recomputed with the field zeroed
    // first.
    reply[0] = 0;
    reply[2] = reply[3] = 0;
    put16(&reply[2], fold(sum16(0, reply.data(), reply.size())));
    send_ip(kIcmp, src, reply);
    ++m_owner->cb->nx_ip_icmp_packets_sent;
  }

  void udp_in(ULONG src, ULONG dst, const std::vector<uint8_t>& p) {
    // The UDP length field bounds the payload. A checksum of 0 means none was sent. Failures are
    // counted.
    const uint32_t length = p.size() < kUdpHeader ? 0 : get16(&p[4]);
    if (length < kUdpHeader || length > p.size() ||
        (get16(&p[6]) != 0 && fold(sum16(pseudo_sum(src, dst, kUdp, length), p.data(), length)) != 0)) {
      ++m_owner->cb->nx_ip_udp_invalid_packets;
      return;
    }
    const UINT port = get16(&p[2]);
    // Only the lowest id bound to the port gets the datagram; with none it is dropped silently.
    for (auto& [id, bound] : m_udp) {
      if (bound != port) continue;
      event e(ev_kind::udp_datagram);
      e.id = id;
      e.address = src;
      e.port = get16(&p[0]);
      e.data.assign(p.begin() + kUdpHeader, p.begin() + length);
      std::vector<event> v;
      v.push_back(std::move(e));
      deliver(m_owner, std::move(v));
      return;
    }
  }

  // ---- TCP

  uint64_t find_conn(ULONG peer, UINT peer_port, UINT local_port) {
    // 0 means none found; issued ids start at 1.
    for (auto& [id, c] : m_conns)
      if (c.peer == peer && c.peer_port == peer_port && c.local_port == local_port) return id;
    return 0;
  }

  void segment_out(ULONG peer, UINT peer_port, UINT local_port, uint32_t seq, uint32_t ack, uint8_t flags,
                   uint32_t window, const uint8_t* data, size_t n, bool mss_option = false) {
    // The MSS option makes the header 24 bytes and offers mtu − 40, 1460 for an MTU of 1500.
    const uint32_t header = kTcpHeader + (mss_option ? 4 : 0);
    std::vector<uint8_t> s(header + n);
    put16(&s[0], local_port);
    put16(&s[2], peer_port);
    put32(&s[4], seq);
    put32(&s[8], ack);
    s[12] = static_cast<uint8_t>((header / 4) << 4);
    s[13] = flags;
    // The window field holds 16 bits, so larger values are capped.
    put16(&s[14], std::min<uint32_t>(window, 65535));
    if (mss_option) {
      s[20] = 2;
      s[21] = 4;
      put16(&s[22], static_cast<uint32_t>(mtu() - kIpHeader - kTcpHeader));
    }
    if (n) std::memcpy(s.data() + header, data, n);
    put16(&s[16], fold(sum16(pseudo_sum(own(), peer, kTcp, s.size()), s.data(), s.size())));
    send_ip(kTcp, peer, s);
  }

  uint32_t window_of(const tcp_conn& c) const {
    // What is left of the 4096-byte window after undelivered data; 0 when full.
    return c.received.size() >= kReceiveWindow ? 0 : kReceiveWindow - static_cast<uint32_t>(c.received.size());
  }

  void ack_now(tcp_conn& c) {
    segment_out(c.peer, c.peer_port, c.local_port, c.snd_nxt, c.rcv_nxt, ACK, window_of(c), nullptr, 0);
  }

  void reset_reply(ULONG src, UINT src_port, UINT dst_port, const std::vector<uint8_t>& p, size_t data) {
    // A RST never answers a RST. With ACK set the reset carries their acknowledgement as its
    // sequence; otherwise it acknowledges what they sent. A bare SYN with seq 1000 gets RST|ACK
    // with ack 1001.
    const uint8_t flags = p[13];
    if (flags & RST) return;
    if (flags & ACK)
      segment_out(src, src_port, dst_port, get32(&p[8]), 0, RST, 0, nullptr, 0);
    else
      segment_out(src, src_port, dst_port, 0,
                  get32(&p[4]) + static_cast<uint32_t>(data) + ((flags & SYN) ? 1 : 0) + ((flags & FIN) ? 1 : 0),
                  RST | ACK, 0, nullptr, 0);
  }

  void tell(ev_kind kind, uint64_t id, std::vector<uint8_t> data = {}, uint64_t conn = 0, ULONG address = 0,
            UINT port = 0) {
    event e(kind);
    e.id = id;
    e.conn = conn;
    e.address = address;
    e.port = port;
    e.data = std::move(data);
    std::vector<event> v;
    v.push_back(std::move(e));
    deliver(m_owner, std::move(v));
  }

  // Ends a connection at once: the peer gets a reset, the stack a close.
  void abort_conn(uint64_t id) {
    auto it = m_conns.find(id);
    if (it == m_conns.end()) return;
    tcp_conn& c = it->second;
    // The reset is sent even for an orphan, since the peer still holds the connection.
    segment_out(c.peer, c.peer_port, c.local_port, c.snd_nxt, c.rcv_nxt, RST | ACK, 0, nullptr, 0);
    if (c.reported && !c.orphan && !c.closed_reported) tell(ev_kind::tcp_closed, id);
    // Removing it from ready queues keeps tcp_service from reporting it.
    for (auto& [lid, l] : m_listeners) {
      auto r = std::find(l.ready.begin(), l.ready.end(), id);
      if (r != l.ready.end()) l.ready.erase(r);
    }
    m_conns.erase(it);
  }

  void tcp_in(ULONG src, ULONG dst, const std::vector<uint8_t>& p) {
    if (!m_owner->tcp || p.size() < kTcpHeader) return;
    // The checksum covers the pseudo-header and the whole segment.
    if (fold(sum16(pseudo_sum(src, dst, kTcp, p.size()), p.data(), p.size())) != 0) return;
    const uint32_t header = (p[12] >> 4) * 4u;
    if (header < kTcpHeader || header > p.size()) return;
    const UINT src_port = get16(&p[0]);
    const UINT dst_port = get16(&p[2]);
    const uint32_t seq = get32(&p[4]);
    const uint32_t ack = get32(&p[8]);
    const uint8_t flags = p[13];
    const uint32_t window = get16(&p[14]);
    const size_t data = p.size() - header;

    uint64_t id = find_conn(src, src_port, dst_port);
    if (!id) {
      // Only a bare SYN starts a connection; anything else unmatched gets a reset.
      if ((flags & (SYN | ACK | RST)) == SYN) {
        for (auto& [lid, l] : m_listeners) {
          if (l.port != dst_port) continue;
          // A full pending queue drops the SYN with no reset.
          if (l.ready.size() >= kPendingConnections) return;  // the peer tries again
          accept_syn(lid, src, src_port, dst_port, seq, window, p, header);
          return;
        }
      }
      reset_reply(src, src_port, dst_port, p, data);
      return;
    }
    tcp_conn& c = m_conns[id];
    // A reset is taken without a sequence check, and the stack hears of the close only if it knew
    // the connection.
    if (flags & RST) {
      if (c.reported && !c.orphan && !c.closed_reported) tell(ev_kind::tcp_closed, id);
      for (auto& [lid, l] : m_listeners) {
        auto r = std::find(l.ready.begin(), l.ready.end(), id);
        if (r != l.ready.end()) l.ready.erase(r);
      }
      m_conns.erase(id);
      return;
    }
    if (flags & SYN) {
      // The peer did not see the SYN-ACK: it goes again.
      if (c.state == tcp_state::syn_received)
        segment_out(c.peer, c.peer_port, c.local_port, c.snd_una, c.rcv_nxt, SYN | ACK, window_of(c), nullptr, 0, true);
      return;
    }
    // Segments without ACK carry nothing to act on after the handshake.
    if (!(flags & ACK)) return;
    c.peer_window = window;

    if (c.state == tcp_state::syn_received) {
      // The handshake completes only when the ACK covers the SYN-ACK, iss + 1. The connection then
      // waits for its listener's next credit.
      if (ack != c.snd_nxt) {
        reset_reply(src, src_port, dst_port, p, data);
        return;
      }
      c.snd_una = ack;
      c.state = tcp_state::established;
      c.timer = false;
      c.retries = 0;
      c.rto = kInitialRto;
      m_listeners[c.listener].ready.push_back(id);
    } else if (seq_lt(c.snd_una, ack) && seq_le(ack, c.snd_nxt)) {
      uint32_t acked = ack - c.snd_una;
      // With 10 bytes sent and then the FIN, snd_una = 100 and snd_nxt = 111: ack 111 gives 11, of
      // which 10 are buffer bytes.
      if (c.fin_sent && ack == c.snd_nxt) --acked;  // the FIN's sequence number
      acked = std::min<uint32_t>(acked, static_cast<uint32_t>(c.send.size()));
      c.send.erase(c.send.begin(), c.send.begin() + acked);
      c.snd_una = ack;
      c.retries = 0;
      c.rto = kInitialRto;
      // The timer runs only while something is unacknowledged.
      c.timer = c.snd_una != c.snd_nxt;
      if (c.timer) c.retransmit_at = tx_time_get() + c.rto;
      if (c.want_tx_ready && c.send.size() < kSendBuffer / 2 && c.reported && !c.orphan) {
        c.want_tx_ready = false;
        tell(ev_kind::tcp_tx_ready, id);
      }
      // Our FIN is acknowledged: the stack closed the connection long ago,
      // and nothing of it needs keeping.
      if (c.fin_sent && c.snd_una == c.snd_nxt) {
        m_conns.erase(id);
        return;
      }
    }

    // Data and FIN in order only; anything else is answered with the ACK
    // that says what is expected.
    bool answer = false;
    if (data || (flags & FIN)) {
      // Out-of-order data is dropped and answered with the expected sequence.
      if (seq != c.rcv_nxt) {
        ack_now(c);
        return;
      }
      // Bytes beyond the window are not taken, and rcv_nxt does not cover them, so the peer sends
      // them again. The FIN counts only if every byte was taken.
      size_t take = std::min<size_t>(data, window_of(c));
      // An orphan's data is acknowledged but discarded.
      if (!c.orphan) c.received.insert(c.received.end(), p.begin() + header, p.begin() + header + take);
      c.rcv_nxt += static_cast<uint32_t>(take);
      answer = true;
      if ((flags & FIN) && take == data && !c.fin_received) {
        c.fin_received = true;
        c.rcv_nxt += 1;
        if (c.state == tcp_state::established)
          c.state = tcp_state::close_wait;
        else if (c.state == tcp_state::fin_wait)
          c.state = tcp_state::closing;
      }
    }
    if (answer) ack_now(c);
  }

  void accept_syn(uint64_t lid, ULONG src, UINT src_port, UINT dst_port, uint32_t seq, uint32_t window,
                  const std::vector<uint8_t>& p, uint32_t header) {
    tcp_conn c;
    c.listener = lid;
    c.local_port = dst_port;
    c.peer = src;
    c.peer_port = src_port;
    c.rcv_nxt = seq + 1;
    // Each accept moves the initial sequence by 64000 plus the current tick count.
    m_iss += 64000 + tx_time_get();
    c.snd_una = m_iss;
    c.snd_nxt = m_iss + 1;
    c.peer_window = window;
    c.mss = kDefaultMss;
    // Options: 0 ends the list, 1 is a one-byte no-op, others carry a length byte. A bad length
    // stops the walk with the MSS found so far.
    for (uint32_t i = kTcpHeader; i + 1 < header;) {
      const uint8_t kind = p[i];
      if (kind == 0) break;
      if (kind == 1) {
        ++i;
        continue;
      }
      const uint8_t len = p[i + 1];
      if (len < 2 || i + len > header) break;
      if (kind == 2 && len == 4) c.mss = get16(&p[i + 2]);
      i += len;
    }
    // The peer's MSS is held between 64 and mtu − 40.
    c.mss = std::max<uint32_t>(64, std::min<uint32_t>(c.mss, mtu() - kIpHeader - kTcpHeader));
    c.timer = true;
    c.retransmit_at = tx_time_get() + c.rto;
    const uint64_t id = m_next_id++;
    // The SYN-ACK uses snd_una as its sequence; snd_nxt already counts the SYN.
    segment_out(src, src_port, dst_port, c.snd_una, c.rcv_nxt, SYN | ACK, window_of(c), nullptr, 0, true);
    m_conns[id] = std::move(c);
  }

  // Reports, sends and retransmits what each connection has due.
  void tcp_service() {
    const ULONG now = tx_time_get();
    // Established connections to their listeners, one per credit.
    for (auto& [lid, l] : m_listeners) {
      // Stale entries are skipped without using the credit.
      while (l.credit && !l.ready.empty()) {
        const uint64_t id = l.ready.front();
        l.ready.pop_front();
        auto it = m_conns.find(id);
        if (it == m_conns.end()) continue;
        l.credit = false;
        it->second.reported = true;
        tell(ev_kind::tcp_accepted, lid, {}, id, it->second.peer, it->second.peer_port);
      }
    }
    std::vector<uint64_t> ended;
    for (auto& [id, c] : m_conns) {
      if (c.reported && !c.orphan) {
        if (c.credit && !c.received.empty()) {
          // At most 1460 bytes go out per credit.
          const size_t n = std::min<size_t>(c.received.size(), 1460);
          std::vector<uint8_t> chunk(c.received.begin(), c.received.begin() + n);
          // If the window was shut before this chunk, an ACK tells the peer it has opened.
          const bool was_closed = window_of(c) == 0;
          c.received.erase(c.received.begin(), c.received.begin() + n);
          c.credit = false;
          tell(ev_kind::tcp_data, id, std::move(chunk));
          if (was_closed) ack_now(c);  // the window opens again
        }
        // The close is reported only after every received byte has been delivered.
        if (c.fin_received && c.received.empty() && !c.closed_reported) {
          c.closed_reported = true;
          tell(ev_kind::tcp_closed, id);
        }
      }
      // Retransmission: everything from the oldest unacknowledged byte.
      if (c.timer && due(c.retransmit_at, now)) {
        // Aborts are collected and done after the loop, since abort_conn erases from m_conns.
        if (++c.retries > kRetries) {
          ended.push_back(id);
          continue;
        }
        c.rto = std::min(c.rto * 2, kMaximumRto);
        c.retransmit_at = now + c.rto;
        if (c.state == tcp_state::syn_received) {
          segment_out(c.peer, c.peer_port, c.local_port, c.snd_una, c.rcv_nxt, SYN | ACK, window_of(c), nullptr, 0,
                      true);
          continue;
        }
        // Everything from snd_una is sent again, the FIN included, by send_pending below.
        c.snd_nxt = c.snd_una;
        c.fin_sent = false;
      }
      if (c.state == tcp_state::syn_received) continue;
      send_pending(c, now);
    }
    for (uint64_t id : ended) abort_conn(id);
  }

  void send_pending(tcp_conn& c, ULONG now) {
    uint32_t in_flight = c.snd_nxt - c.snd_una;
    // The FIN takes a sequence number but no buffer byte.
    if (c.fin_sent) --in_flight;
    // A zero window still lets one byte through, so the peer's reopened window is learnt.
    const uint32_t window = std::max<uint32_t>(c.peer_window, 1);
    while (in_flight < c.send.size() && in_flight < window) {
      const uint32_t n =
          std::min<uint32_t>({c.mss, static_cast<uint32_t>(c.send.size()) - in_flight, window - in_flight});
      segment_out(c.peer, c.peer_port, c.local_port, c.snd_nxt, c.rcv_nxt, ACK | PSH, window_of(c),
                  c.send.data() + in_flight, n);
      c.snd_nxt += n;
      in_flight += n;
      if (!c.timer) {
        c.timer = true;
        c.retransmit_at = now + c.rto;
      }
    }
    // The FIN goes only after every buffered byte has been sent.
    if (c.fin_queued && !c.fin_sent && in_flight == c.send.size()) {
      segment_out(c.peer, c.peer_port, c.local_port, c.snd_nxt, c.rcv_nxt, FIN | ACK, window_of(c), nullptr, 0);
      c.snd_nxt += 1;
      c.fin_sent = true;
      c.state = c.fin_received ? tcp_state::last_ack : tcp_state::fin_wait;
      if (!c.timer) {
        c.timer = true;
        c.retransmit_at = now + c.rto;
      }
    }
  }

  ip* m_owner;
  bool m_stopped = false;
  // Starts at 1, so 0 never names a socket.
  uint64_t m_next_id = 1;
  uint16_t m_ip_id = 1;
  uint32_t m_iss = 0x1000;
  uint64_t m_age = 0;
  std::map<uint64_t, UINT> m_udp;
  std::map<uint64_t, listener> m_listeners;
  std::map<uint64_t, tcp_conn> m_conns;
  std::deque<NX_PACKET*> m_in;
  std::deque<std::vector<uint8_t>> m_out;
  std::vector<fragment_set> m_fragments;
};

}  // namespace

// ip_thread_entry calls this when the driver says it carries the instance's datagrams.
std::unique_ptr<backend> make_link_backend(ip* owner) { return std::make_unique<link_backend>(owner); }

}  // namespace nx_impl
