/*
 * Carries SNMP over Ethernet through per-link receive queues. Network callbacks enqueue datagrams,
 * stream pieces or single bytes as chunks in a byte ring, and each link's receive thread takes
 * them one chunk at a time. The thread reassembles BER SEQUENCE messages with ethernet_assemble
 * and passes each complete one to the link's deliver hook or SNMP agent, remembering the sender so
 * that ethernet_send answers it. Links live in a circular doubly linked list that is changed and
 * searched with interrupts masked. snmp_ethernet_net_drv builds a link inside an agent's memory
 * and routes the agent's sends through it.
 */
#include "comm/ethernet/ethernet_link.h"

#include <cstring>
#include <new>

#include "comm/network.h"
#include "comm/ppp/ppp_link.h"
#include "frame/trace/trace.h"
#include "ntcip/snmp/snmp_counters.h"
#include "frame/os/interrupts_masked.h"

namespace {

// Any link of the ring serves as the entry point; every walk stops after g_link_count links as
// well as at null.
ethernet_link* g_head = nullptr;
uint32_t g_link_count = 0;
// One counter for all Ethernet links paces their front-panel activity report.
uint8_t g_activity_count = 0;

void receive_thread_entry(ULONG) {
  // The thread knows only its own TX_THREAD, so it finds its link by comparing thread addresses; a
  // thread whose link is not listed returns and ends.
  TX_THREAD* self = tx_thread_identify();
  ethernet_link* link = nullptr;
  {
    interrupts_masked m;
    ethernet_link* l = g_head;
    for (uint32_t i = 0; l && i < g_link_count; ++i, l = l->next) {
      if (&l->receive_thread == self) {
        link = l;
        break;
      }
    }
  }
  if (!link) return;
  // Once a wait has run out (the LED is off) and no message is part-way in,
  // a time-out has nothing left to do: wait for the next piece.
  bool lapsed = false;
  for (;;) {
    // Example: once a slice passes with nothing received and no partial message, the next wait is
    // unbounded. Any arrival clears lapsed and returns to slices, so the idle limit can still
    // expire a half-received message.
    const bool quiet = lapsed && link->assembly.state == 0 && link->assembly.message_length == 0;
    lapsed = !ethernet_receive_step(link, quiet ? TX_WAIT_FOREVER : ETHERNET_WAIT_SLICE);
  }
}

void deliver(ethernet_link* link) {
  ethernet_assembly& a = link->assembly;
  // The length is kept before the reset, which zeroes message_length but leaves the message bytes
  // in place for the calls below.
  uint32_t length = a.message_length;
  ethernet_assembly_reset(&a);
  ++link->messages_received;
  // ethernet_send addresses its frames to reply_to, so this sends the answer to this message's
  // sender.
  link->reply_to = link->source;
  if (link->deliver) {
    link->deliver(link, a.message, length);
  } else if (snmp_agent* agent = link->agent) {
    // Only the agent path caps the length at SNMP_AGENT_BUFFER; a deliver hook gets the full
    // length.
    if (length > SNMP_AGENT_BUFFER) {
      monitor_printf("SNMP PACKET TOO LONG: %d\n", length);
      length = SNMP_AGENT_BUFFER;
    }
    // Stored most significant byte first, so address 0x0A000001 gives 10, 0, 0, 1.
    agent->last_sender_address[0] = static_cast<uint8_t>(link->source.address >> 24);
    agent->last_sender_address[1] = static_cast<uint8_t>(link->source.address >> 16);
    agent->last_sender_address[2] = static_cast<uint8_t>(link->source.address >> 8);
    agent->last_sender_address[3] = static_cast<uint8_t>(link->source.address);
    agent->last_sender_port = link->source.port;
    // Without a receive buffer the message is counted but not processed.
    if (agent->receive_buffer) {
      std::memcpy(agent->receive_buffer, a.message, length);
      snmp_agent_process(agent, agent->receive_buffer, length);
    }
  }
  // Yields to other threads of the same priority after each message.
  tx_thread_relinquish();
}

bool append(ethernet_assembly* a, uint8_t byte) {
  // An overflowing message is abandoned whole: the assembly is reset and the caller returns
  // ETHERNET_NOT_SNMP.
  if (a->message_length >= ETHERNET_MESSAGE_SIZE) {
    ethernet_assembly_reset(a);
    return false;
  }
  a->message[a->message_length++] = byte;
  return true;
}

// `refusal_counts`: a refused piece is counted and reported; a caller that
// will offer it again passes false.
UINT enqueue(ethernet_link* link, const uint8_t* data, uint32_t length, uint8_t kind, const ethernet_peer& from,
             bool refusal_counts = true) {
  // Null data with a nonzero length is refused as full; a length of 0 succeeds with nothing
  // queued.
  if (!link || (!data && length)) return ETHERNET_QUEUE_FULL;
  if (length == 0) return 0;
  uint32_t taken = 0;
  bool new_chunk = false;
  {
    interrupts_masked m;
    // Bytes sit in a ring of queue_capacity, and their chunk descriptors in a ring of
    // ETHERNET_CHUNKS.
    const uint32_t room = link->queue_capacity - link->count;
    ethernet_chunk* tail =
        link->chunk_count ? &link->chunks[(link->chunk_head + link->chunk_count - 1) % ETHERNET_CHUNKS] : nullptr;
    // Stream bytes from the same peer extend the newest chunk without needing a free descriptor,
    // so they are accepted even when the descriptor ring is full.
    const bool merge = kind == ETHERNET_STREAM && tail && tail->kind == ETHERNET_STREAM && tail->peer == from;
    if (merge || link->chunk_count < ETHERNET_CHUNKS) {
      // A datagram is stored whole or not at all, while a stream stores what fits. Example: with
      // 10 bytes free, a 25-byte stream stores 10 and drops 15, and a 25-byte datagram stores
      // none.
      if (kind == ETHERNET_DATAGRAM)
        taken = length <= room ? length : 0;
      else
        taken = length <= room ? length : room;
    }
    for (uint32_t i = 0; i < taken; ++i) {
      link->queue[link->write_index] = data[i];
      link->write_index = static_cast<uint16_t>((link->write_index + 1) % link->queue_capacity);
    }
    if (taken) {
      link->count = static_cast<uint16_t>(link->count + taken);
      link->bytes_received += taken;
      if (merge) {
        tail->length = static_cast<uint16_t>(tail->length + taken);
      } else {
        ethernet_chunk& c = link->chunks[(link->chunk_head + link->chunk_count) % ETHERNET_CHUNKS];
        c.length = static_cast<uint16_t>(taken);
        c.kind = kind;
        c.peer = from;
        ++link->chunk_count;
        new_chunk = true;
      }
    }
    // Only ethernet_message_receive passes false, and only with datagrams, which store nothing
    // when short, so its retries lose no bytes and count no drop.
    if (taken < length && !refusal_counts) return ETHERNET_QUEUE_FULL;
    link->bytes_dropped += length - taken;
  }
  // The semaphore is posted once per new chunk, so its count follows chunk_count; merged bytes
  // ride on the post already made.
  if (new_chunk) {
    UINT status = tx_semaphore_put(&link->arrived);
    if (status != TX_SUCCESS) monitor_printf_debug("---ethernet_byte_receive tx_sem put failed %02x\n", status);
  }
  if (taken < length) {
    monitor_printf("_nx_ethernet_byte_receive: error buffer full\n");
    return ETHERNET_QUEUE_FULL;
  }
  return 0;
}

void unlink(ethernet_link* link) {
  interrupts_masked m;
  // A link not in the list (next is null) or an empty list leaves everything as it is; unlinking
  // the last link empties the list.
  if (!g_head || !link->next) return;
  if (link->next == link) {
    g_head = nullptr;
  } else {
    link->previous->next = link->next;
    link->next->previous = link->previous;
    if (g_head == link) g_head = link->next;
  }
  link->next = link->previous = nullptr;
  --g_link_count;
}

}  // namespace

// Default hooks keep byte_output and frame_send from ever being null; null_frame_send returns 0,
// which sends ethernet_send to its byte fallback.
void null_byte_output(uint8_t) {}

int null_frame_send(const uint8_t*, uint32_t, const ethernet_peer*) { return 0; }

// Clears the counters only; the message buffer keeps its bytes.
void ethernet_assembly_reset(ethernet_assembly* a) {
  a->state = 0;
  a->message_length = 0;
  a->remaining = 0;
  a->length_bytes = 0;
}

// Feeds one byte to the reassembler. State 0 waits for tag 0x30, 1 reads the length byte, 2 reads
// long-form length bytes, and 3 counts the content down. Example: 30 03 02 01 05 returns PARTIAL
// for 30 and 03 and COMPLETE on the last of its three content bytes; 30 81 05 sets a content
// length of 5 if that is within ETHERNET_CONTENT_MAX.
ethernet_assembled ethernet_assemble(ethernet_assembly* a, uint8_t byte) {
  if (a->state == 3 && a->remaining == 0) ethernet_assembly_reset(a);  // the last byte ended a message
  switch (a->state) {
    case 0:
      // Any other byte is skipped without a change of state, so leading noise is passed over one
      // byte at a time.
      if (byte != 0x30) return ETHERNET_NOT_SNMP;
      append(a, byte);
      a->state = 1;
      return ETHERNET_PARTIAL;
    case 1:
      if (!append(a, byte)) return ETHERNET_NOT_SNMP;
      // Long form 0x8N announces N length bytes. 0x80, where N is 0, falls through with length 0
      // and completes at once, as does the short form 30 00.
      if (byte & 0x80) {
        a->length_bytes = byte & 0x7F;
        a->remaining = 0;
        a->state = 2;
        if (a->length_bytes != 0) return ETHERNET_PARTIAL;
      } else {
        a->remaining = byte;
      }
      break;
    case 2:
      if (!append(a, byte)) return ETHERNET_NOT_SNMP;
      a->remaining = (a->remaining << 8) | byte;
      // Checked at every byte, so that no length of any size can wrap.
      if (a->remaining > ETHERNET_CONTENT_MAX) {
        ethernet_assembly_reset(a);
        return ETHERNET_NOT_SNMP;
      }
      if (--a->length_bytes != 0) return ETHERNET_PARTIAL;
      break;
    default:
      if (!append(a, byte)) return ETHERNET_NOT_SNMP;
      // remaining is above 0 here, since a finished message was reset at the top.
      if (a->remaining > 0) --a->remaining;
      return a->remaining == 0 ? ETHERNET_COMPLETE : ETHERNET_PARTIAL;
  }
  // The length is complete: the content follows.
  a->state = 3;
  return a->remaining == 0 ? ETHERNET_COMPLETE : ETHERNET_PARTIAL;
}

int ethernet_create(ethernet_link* link, const char* name, void* context, snmp_agent* agent, UINT priority,
                    TX_BYTE_POOL* stacks, ethernet_byte_output byte_output, ethernet_frame_send frame_send) {
  if (!link) return TX_PTR_ERROR;
  // The whole link is zeroed, next and previous included, so a link still in the list must be
  // destroyed first. A mutex or semaphore failure does not stop the later steps, and the first
  // failing status is returned.
  std::memset(static_cast<void*>(link), 0, sizeof *link);
  link->name = name;
  link->context = context;
  link->agent = agent;
  link->byte_output = byte_output ? byte_output : null_byte_output;
  link->frame_send = frame_send ? frame_send : null_frame_send;
  link->queue_capacity = ETHERNET_QUEUE_SIZE;
  link->led_bit = CommLED_RegisterAgent();

  int result = 0;
  UINT status = tx_mutex_create(&link->protection, "ETHERNET PROTECT MUTEX", TX_NO_INHERIT);
  if (status != TX_SUCCESS) {
    monitor_printf("ethernet_create: tx_mutex_create ETHERNET PROTECT MUTEX failed  %02x\n", status);
    result = static_cast<int>(status);
  }
  status = tx_semaphore_create(&link->arrived, "ETHERNET SERIAL BUFFER SEMAPHORE", 0);
  if (status != TX_SUCCESS) {
    monitor_printf("ethernet_create: tx_semaphore_create ETHERNET SERIAL BUFFER SEMAPHORE failed %02x\n", status);
    if (!result) result = static_cast<int>(status);
  }

  link->id = ETHERNET_LINK_ID;
  {
    interrupts_masked m;
    // New links go just before g_head, at the tail of the ring.
    if (!g_head) {
      g_head = link->next = link->previous = link;
    } else {
      link->next = g_head;
      link->previous = g_head->previous;
      g_head->previous->next = link;
      g_head->previous = link;
    }
    ++g_link_count;
  }

  void* stack = nullptr;
  // A missing pool counts as a failure, and a success with a null stack returns TX_NO_MEMORY;
  // either way the link stays listed without a thread.
  status = stacks ? tx_byte_allocate(stacks, &stack, ETHERNET_STACK_SIZE, TX_NO_WAIT) : TX_PTR_ERROR;
  if (status != TX_SUCCESS || !stack) {
    monitor_printf("nx_ethernet_receive_thread Allocation Error:%d! Ptr:%08x, Size:%d\n", status,
                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stack)), ETHERNET_STACK_SIZE);
    return result ? result : static_cast<int>(status ? status : TX_NO_MEMORY);
  }
  std::memset(stack, 0xEF, ETHERNET_STACK_SIZE);
  link->receive_stack = stack;
  // The link is listed before this thread is created with TX_AUTO_START, because the thread looks
  // itself up in the list at once.
  status = tx_thread_create(&link->receive_thread, "ETHERNET RECEIVE THREAD", receive_thread_entry, 0, stack,
                            ETHERNET_STACK_SIZE, priority, priority, TX_NO_TIME_SLICE, TX_AUTO_START);
  if (status != TX_SUCCESS) {
    monitor_printf("ethernet_create: nx_ethernet_rx_thread failed %02x\n", status);
    if (!result) result = static_cast<int>(status);
  }
  return result;
}

void ethernet_destroy(ethernet_link* link) {
  if (!link || link->id != ETHERNET_LINK_ID) return;
  // Unlinking first keeps ethernet_find away from the link. The thread is terminated before its
  // stack is released, and setting id to 0 makes a second destroy do nothing.
  unlink(link);
  if (link->receive_stack) {
    tx_thread_terminate(&link->receive_thread);
    tx_thread_delete(&link->receive_thread);
    tx_byte_release(link->receive_stack);
    link->receive_stack = nullptr;
  }
  tx_semaphore_delete(&link->arrived);
  tx_mutex_delete(&link->protection);
  link->id = 0;
}

// Empties the list without touching the links, so their next and previous keep old values; a later
// ethernet_destroy skips unlinking because g_head is null.
void ethernet_forget_links() {
  interrupts_masked m;
  g_head = nullptr;
  g_link_count = 0;
}

// Passing null for a hook restores its default.
void ethernet_set_hooks(ethernet_link* link, ethernet_byte_output byte_output, ethernet_frame_send frame_send) {
  if (!link) return;
  link->byte_output = byte_output ? byte_output : null_byte_output;
  link->frame_send = frame_send ? frame_send : null_frame_send;
}

// Every 250 of timeout adds one receive step to the idle limit in ethernet_receive_step; for
// example, 1000 adds 4.
void ethernet_set_timeout(ethernet_link* link, uint32_t timeout) {
  if (link) link->inter_char_timeout = timeout;
}

UINT ethernet_datagram_receive(ethernet_link* link, const uint8_t* data, uint32_t length, const ethernet_peer& from) {
  return enqueue(link, data, length, ETHERNET_DATAGRAM, from);
}

UINT ethernet_stream_receive(ethernet_link* link, const uint8_t* data, uint32_t length, const ethernet_peer& from) {
  return enqueue(link, data, length, ETHERNET_STREAM, from);
}

UINT ethernet_message_receive(ethernet_link* link, const uint8_t* data, uint32_t length, const ethernet_peer& from,
                              ULONG wait) {
  // A stream's message waits for room rather than being lost: its sender
  // sends nothing more until it is answered.
  for (ULONG waited = 0; waited < wait && length <= ETHERNET_QUEUE_SIZE; ++waited) {
    // Retries once per tick, up to wait times, without counting refusals. A message larger than
    // the whole queue skips the loop, and a wait of 0 means a single counted attempt.
    if (enqueue(link, data, length, ETHERNET_DATAGRAM, from, false) == 0) return 0;
    tx_thread_sleep(1);
  }
  return enqueue(link, data, length, ETHERNET_DATAGRAM, from);
}

// Each byte is a stream piece from the default peer, so consecutive bytes join the newest chunk.
UINT _nx_ethernet_byte_receive(ethernet_link* link, uint8_t byte) {
  return enqueue(link, &byte, 1, ETHERNET_STREAM, ethernet_peer{});
}

bool ethernet_receive_step(ethernet_link* link, ULONG wait) {
  // idle counts steps since the last chunk; it is zeroed when a chunk arrives or when the limit
  // expires a partial message.
  ++link->idle;
  // Returns false only when the wait ran out, and true for a chunk and also for a post that found
  // no chunk.
  if (tx_semaphore_get(&link->arrived, wait) != TX_SUCCESS) {
    CommLED_Indicate(link->led_bit, 0);
    uint32_t limit = ETHERNET_IDLE_LIMIT + (link->inter_char_timeout ? link->inter_char_timeout / 250 : 0);
    if (link->idle >= limit) {
      monitor_printf_debug("nx_ethernet_time_out\n");
      link->idle = 0;
      ethernet_assembly_reset(&link->assembly);
    }
    return false;
  }
  ethernet_chunk chunk{};
  {
    interrupts_masked m;
    if (link->chunk_count == 0) return true;
    // The chunk's bytes are copied into work while interrupts are masked, which frees queue space
    // for producers before assembly runs.
    chunk = link->chunks[link->chunk_head];
    link->chunk_head = static_cast<uint8_t>((link->chunk_head + 1) % ETHERNET_CHUNKS);
    --link->chunk_count;
    for (uint32_t i = 0; i < chunk.length; ++i) {
      link->work[i] = link->queue[link->read_index];
      link->read_index = static_cast<uint16_t>((link->read_index + 1) % link->queue_capacity);
    }
    link->count = static_cast<uint16_t>(link->count - chunk.length);
  }
  link_activity_paced(&g_activity_count, chunk.length);
  CommLED_Indicate(link->led_bit, 1);
  link->idle = 0;

  // A datagram starts afresh; so does a stream whose bytes come from
  // another connection than the open message's.
  if (chunk.kind == ETHERNET_DATAGRAM || !(chunk.peer == link->source)) ethernet_assembly_reset(&link->assembly);
  link->source = chunk.peer;
  // A datagram is a message from its first byte, or none.
  const uint32_t length = chunk.kind == ETHERNET_DATAGRAM && chunk.length && link->work[0] != 0x30 ? 0 : chunk.length;
  // A stream chunk may complete several messages; deliver resets the assembly after each one.
  for (uint32_t i = 0; i < length; ++i) {
    if (ethernet_assemble(&link->assembly, link->work[i]) != ETHERNET_COMPLETE) continue;
    deliver(link);
    if (chunk.kind == ETHERNET_DATAGRAM) break;  // one message per datagram
  }
  // An unfinished datagram never carries over into the next chunk.
  if (chunk.kind == ETHERNET_DATAGRAM) ethernet_assembly_reset(&link->assembly);
  return true;
}

int ethernet_send(ethernet_link* link, const uint8_t* bytes, uint32_t length) {
  if (!link || (!bytes && length)) return 0;
  // The mutex serialises senders because they all share link->frame.
  tx_mutex_get(&link->protection, TX_WAIT_FOREVER);
  int sent = 0;
  // A message larger than ETHERNET_FRAME_SIZE, or one whose frame_send fails, goes out through
  // byte_output instead, and the call still returns 0.
  if (length <= ETHERNET_FRAME_SIZE) {
    std::memcpy(link->frame, bytes, length);
    link->frame_length = length;
    sent = link->frame_send ? link->frame_send(link->frame, length, &link->reply_to) : 0;
  }
  if (sent) {
    ++link->frames_transmitted;
  } else {
    monitor_printf("failed to transmit packet on ethernet\n");
    for (uint32_t i = 0; i < length; ++i) {
      link->byte_output(bytes[i]);
      ++link->bytes_output;
    }
  }
  tx_mutex_put(&link->protection);
  return sent ? 1 : 0;
}

ethernet_link* ethernet_find(const char* agent_name) {
  if (!agent_name) return nullptr;
  interrupts_masked m;
  ethernet_link* l = g_head;
  // Returns the first listed link whose agent name matches within SNMP_AGENT_NAME_SIZE; links
  // without an agent are skipped.
  for (uint32_t i = 0; l && i < g_link_count; ++i, l = l->next)
    if (l->agent && std::strncmp(l->agent->name, agent_name, SNMP_AGENT_NAME_SIZE) == 0) return l;
  return nullptr;
}

ethernet_link* ethernet_link_of(snmp_agent* agent) {
  if (!agent) return nullptr;
  // transport_area may hold another transport's data, so the id decides whether it is an Ethernet
  // link.
  auto* link = static_cast<ethernet_link*>(agent->transport_area);
  return link && link->id == ETHERNET_LINK_ID ? link : nullptr;
}

int snmp_ethernet_net_drv(snmp_agent* agent, uint32_t, uint32_t operation, uint8_t* buffer, uint32_t* length) {
  if (!agent) return 1;
  switch (operation) {
    case SNMP_NET_INITIALISE: {
      // The link is built inside the agent's own buffer, which must be large enough to hold it,
      // and length reports the bytes used. ethernet_create's result is not passed back.
      if (!buffer || !length || agent->memory_size < sizeof(ethernet_link)) return 1;
      auto* link = new (buffer) ethernet_link();
      agent->transport_area = link;
      *length = sizeof(ethernet_link);
      ethernet_create(link, "SNMP OVER ethernet", nullptr, agent, ETHERNET_PRIORITY, comm_thread_stack_pool(),
                      null_byte_output, null_frame_send);
      return 0;
    }
    case SNMP_NET_SEND: {
      ethernet_link* link = ethernet_link_of(agent);
      if (!link || !buffer || !length) return 1;
      if (!ethernet_send(link, buffer, *length)) return 1;
      // Counted only for frames sent whole, since ethernet_send returns 1 only then.
      snmp_counter_add(snmp_counter::snmpOutPkts);
      return 0;
    }
    // Receiving runs on the link's own thread, so these operations have nothing to do.
    case SNMP_NET_OPEN:
    case SNMP_NET_RECEIVE:
    case SNMP_NET_CLOSE:
      return 0;
    default:
      return 1;
  }
}
