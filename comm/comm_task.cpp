/*
 * Runs the communication task, a ThreadX task with two jobs. Its start brings up the NetX Ethernet
 * stack from environment addresses and NV settings. Its periodic step polls database flags, drains
 * its letter inbox, and runs the comm-loss, heartbeat, SNTP and trap work. InitNetwork carves one
 * allocation from the pool given to Create into the IP stack, ARP cache and thread areas in a
 * fixed order, then opens the SNMP, trap and real-time ports. Optional platform hooks come through
 * g_services, and each is tested before it is called. A stop letter suspends the serial endpoints'
 * dispatch threads and ends the step early; Lock and Unlock guard file writes with an event flag
 * that InitNetwork first marks free.
 */
#include "comm/comm_task.h"

#include <cstdio>
#include <cstring>

#include "comm/clients/trap_clients.h"
#include "comm/comm_services.h"
#include "comm/ethernet/host_driver.h"
#include "comm/network.h"
#include "comm/ports.h"
#include "database/database.h"
#include "database/objects.h"
#include "frame/trace/trace.h"
#include "frame/watchdog/watchdog_task.h"
#include "mon_api.h"
#include "ntcip/snmp/agent/request.h"

// Filled by parse_net_address; a text that fails to parse leaves its field at its former value,
// which is zero until the first success.
interface_settings_s interface_settings = {0, 0, 0, 0};
// The single task instance; the static Entry and Timer callbacks reach it by name, since they
// receive only a ULONG.
comm_task g_comm_task(&g_post_office);

namespace {

// Platform hooks; every field is tested before it is called, so an unset hook simply leaves its
// feature out.
comm_services g_services;

// Letter ids the inbox subscribes to, handed to m_Inbox.Subscribe as one list that ends with 0.
const uint32_t kSubscriptions[] = {97, 98, 99, 100, 105, 106, 107, 110, 115, 119, 67, 0};
// The stop and start letter ids and console texts handed to HandleControlLetter with every letter.
const task_letters_s kLetters = {MSG_COMM_STOP, MSG_WDT_COMM_START, "Suspending Communication task\n",
                                 "Resuming Communication task\n", "Communication"};

// The endpoints in their order of creation.
const struct {
  const char* name;
  uint8_t type;
} kEndpoints[NTCIP_ENDPOINTS] = {
    {"ccp_pmpp", NTCIP_LINK_PMPP},      {"ccp_ppp", NTCIP_LINK_PPP},       {"aux_pmpp", NTCIP_LINK_PMPP},
    {"aux_ppp", NTCIP_LINK_PPP},        {"modem_pmpp", NTCIP_LINK_PMPP},   {"modem_ppp", NTCIP_LINK_PPP},
    {"laptop_pmpp", NTCIP_LINK_PMPP},   {"laptop_ppp", NTCIP_LINK_PPP},    {"ethernet_pmpp", NTCIP_LINK_PMPP},
    {"ethernet_ppp", NTCIP_LINK_PPP},   {"ethernet_tcp", NTCIP_LINK_IP},   {"ethernet_udp", NTCIP_LINK_IP},
};
// The first eight entries of kEndpoints are the CCP, AUX, MODEM and laptop endpoints;
// StopDispatchThreads walks only these.
constexpr uint32_t kSerialEndpoints = 8;
constexpr uint32_t kModemPppParameters = 2;  // the MODEM port's parameter text

// Packs four octets most significant first, the same layout parse_ipv4 builds; used when no
// gateway text is given.
constexpr uint32_t kDefaultGateway = (172u << 24) | (16u << 16) | (192u << 8) | 14u;
constexpr uint8_t kEthernetDhcp = 2;
constexpr uint32_t kIpStack = 2048;
constexpr uint32_t kArpCache = 1024;
constexpr uint32_t kClientBuffer = 1500;
// Ethernet link modes of quorCommConfigFlowControl[4] and the speed value
// of ifSpeed that selects 100 Mb/s.
constexpr uint32_t kLinkHalf = 5;
constexpr uint32_t kLinkFull = 6;
constexpr uint32_t kSpeed100 = 838860800;

CDataBase* db() { return g_pDataBase; }

// Reads the non-volatile copy; 0 when no database exists, which callers such as SnmpPort treat as
// unset.
uint32_t nv_value(const db_object& o) {
  CDataBase* d = db();
  return d ? d->GetValue(o.offset, o.width, d->mib_nv, 0) : 0;
}

// Four decimal numbers 0..255 separated by '.', nothing after the fourth.
bool parse_ipv4(const char* text, uint32_t* out) {
  if (!text) return false;
  uint32_t value = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (*p < '0' || *p > '9') return false;
    uint32_t n = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + static_cast<uint32_t>(*p++ - '0');
      // Checked at every digit, so a part never exceeds 255 before it is shifted in and cannot
      // spill into the neighbouring octet.
      if (++digits > 3 || n > 255) return false;
    }
    value = (value << 8) | n;
    // A separator is consumed only after the first three parts; the fourth must be followed by the
    // terminator checked below.
    if (part < 3 && *p++ != '.') return false;
  }
  if (*p != '\0') return false;
  *out = value;
  return true;
}

// Six hexadecimal numbers 0..255 separated by ':', nothing after the sixth.
bool parse_mac(const char* text, uint8_t mac[6]) {
  if (!text) return false;
  const char* p = text;
  // Each part takes one or two hex digits in either case, so "0:1a:FF:2:3:4" parses. On failure
  // the octets already stored stay in mac, and callers use mac only when true is returned.
  for (int part = 0; part < 6; ++part) {
    uint32_t n = 0;
    int digits = 0;
    for (;; ++p) {
      int v = -1;
      if (*p >= '0' && *p <= '9') v = *p - '0';
      else if (*p >= 'a' && *p <= 'f') v = *p - 'a' + 10;
      else if (*p >= 'A' && *p <= 'F') v = *p - 'A' + 10;
      if (v < 0) break;
      n = n * 16 + static_cast<uint32_t>(v);
      if (++digits > 2) return false;
    }
    // An empty part, as in "::", fails here.
    if (digits == 0) return false;
    mac[part] = static_cast<uint8_t>(n);
    if (part < 5 && *p++ != ':') return false;
  }
  return *p == '\0';
}

// Writes the volatile copy (mib_v) of the object; does nothing before the database exists.
void write_address(const db_object& o, uint32_t value) {
  if (CDataBase* d = db()) d->SetValue(o.offset, o.width, value, d->mib_v, 0);
}

}  // namespace

// Each call replaces every hook at once, including those left null in the new table.
void comm_set_services(const comm_services& services) { g_services = services; }
const comm_services& comm_get_services() { return g_services; }

// A link_up hook, when set, decides alone; otherwise the NetX instance must exist and report its
// link up.
bool comm_ethernet_link_up() {
  if (g_services.link_up) return g_services.link_up() == 1;
  return network_ip_created() && g_netx_ip.nx_ip_link_up == 1;
}

// Each of the four texts is handled on its own: a good one updates interface_settings and its MIB
// object, while a bad one only warns and leaves the former value. A null gateway text selects
// kDefaultGateway, but a malformed one leaves the gateway as it was. Always returns 1.
int parse_net_address(const char* mac_text, const char* address_text, const char* gateway_text,
                      const char* mask_text) {
  uint8_t mac[6];
  if (parse_mac(mac_text, mac)) {
    // The MAC goes to the host driver, to the platform hook if one is set, and to ifPhysAddress as
    // six raw bytes.
    ethernet_host_set_mac(mac);
    if (g_services.set_mac_address) g_services.set_mac_address(mac);
    if (CDataBase* d = db()) d->SetString(vol::ifPhysAddress.offset, vol::ifPhysAddress.width, mac, 6, d->mib_v, 0);
  } else {
    monitor_printf("Warning: Invalid MAC Address - Using Default\n\r");
  }
  uint32_t value = 0;
  if (parse_ipv4(address_text, &value)) {
    interface_settings.address = value;
    write_address(vol::ipAdEntAddr, value);
  } else {
    monitor_printf("Warning: Misformed IP addr - Using Default\n\r");
  }
  if (!gateway_text) {
    interface_settings.gateway = kDefaultGateway;
    write_address(vol::ipRouteDest, kDefaultGateway);
  } else if (parse_ipv4(gateway_text, &value)) {
    interface_settings.gateway = value;
    write_address(vol::ipRouteDest, value);
  } else {
    monitor_printf("Warning: Misformed GIP addr - No Gateway\n\r");
  }
  if (parse_ipv4(mask_text, &value)) {
    interface_settings.mask = value;
    write_address(vol::ipAdEntNetMask, value);
  } else {
    monitor_printf("Warning: Misformed Net Mask addr - Using Default\n\r");
  }
  return 1;
}

comm_task::comm_task(post_office* router)
    : CTaskBase("Communication", 8192, 2, 0, 1000, 200), m_Inbox(router, Events(), 1, Thread()) {
  // The first step takes the start as the last communication.
  g_comm_activity = 1;
}

int comm_task::Subscribe() { return m_Inbox.Subscribe(kSubscriptions); }

// Must run before the task starts, because InitNetwork allocates its network memory from this
// pool; the same pool is also handed to comm_set_thread_stack_pool.
int comm_task::Create(TX_BYTE_POOL* pool) {
  m_pStackPool = pool;
  comm_set_thread_stack_pool(pool);
  return CTaskBase::Create(pool, Entry, Timer);
}

// ThreadX entry and timer callbacks are plain functions taking a ULONG, so both forward to the
// global instance.
void comm_task::Entry(ULONG) { g_comm_task.Run("Communication", g_comm_task.m_Inbox.Router(), MSG_WDT_COMM_START); }

void comm_task::Timer(ULONG) { g_comm_task.TimerExpired(); }

// MSG_COMM_STARTED is published even when InitNetwork returned early and left the network down.
void comm_task::OnStart() {
  InitNetwork();
  if (post_office* router = m_Inbox.Router()) router->Publish(MSG_COMM_STARTED);
}

// A stored port of 0 means unset and selects COMM_SNMP_PORT; any other value is cast to 16 bits.
uint16_t comm_task::SnmpPort() {
  uint32_t port = nv_value(nv::quorHostIPPort);
  return port ? static_cast<uint16_t>(port) : COMM_SNMP_PORT;
}

bool comm_task::CreateEndpoints(uint8_t** cursor) {
  // A new start: what a former start in this process left is forgotten.
  m_uLastCommTimestamp = 0;
  m_uSavedGlobalTime = 0;
  m_iCommLossMinutes = 0;
  m_byFdotCommLoss = 0;
  m_bySntpActive = 0;
  m_byLocked = 0;
  m_uLastInterruptCount = 0;
  m_wSilentSteps = 0;
  m_bySoftResets = 0;
  m_uPreviousSpecialFeatures = 0;
  m_byCcpProtocolSeen = 0;
  g_comm_activity = 1;

  // Every endpoint is attempted in kEndpoints order even after one fails, and each advances the
  // shared cursor through the network memory. The result is false if any endpoint failed.
  bool all = true;
  for (uint32_t i = 0; i < NTCIP_ENDPOINTS; ++i) {
    CNTCIP* endpoint = &m_Endpoints[i];
    const char* name = kEndpoints[i].name;
    bool made = false;
    switch (kEndpoints[i].type) {
      case NTCIP_LINK_IP:
        made = CNTCIP::InitializeIP(endpoint, cursor, name, &g_netx_pool);
        break;
      case NTCIP_LINK_PMPP:
        made = CNTCIP::InitializePMPP(endpoint, cursor, name, &g_netx_pool);
        break;
      default: {
        // Only the MODEM port's PPP endpoint is given its parameter text.
        char text[64] = "";
        const char* parameters = nullptr;
        CDataBase* d = db();
        if (std::strcmp(name, "modem_ppp") == 0 && d) {
          const db_object o = nv::quorCommConfigParameters(kModemPppParameters);
          uint32_t n = 0;
          const uint8_t* p = d->GetString(o.offset, o.width, d->mib_nv, &n);
          // The text is cut to 63 bytes so the terminator always fits; an absent or empty value
          // still gives an empty string, not a null pointer.
          if (n >= sizeof text) n = sizeof text - 1;
          if (p && n) std::memcpy(text, p, n);
          text[n] = '\0';
          parameters = text;
        }
        made = CNTCIP::InitializePPP(endpoint, cursor, name, &g_netx_pool, parameters);
        break;
      }
    }
    if (!made) {
      monitor_printf("comm_task::CreateEndpoints: endpoint %s not created\n", name);
      all = false;
    }
  }
  if (!all) monitor_printf("Error: Initializing NTCIP Objects\n");
  return all;
}

void comm_task::Lock() {
  // Blocks until the flag is set. InitNetwork sets it first, so a Lock made before InitNetwork
  // waits for some Unlock.
  ULONG actual = 0;
  // Take and clear in one step: two takers never both find it free.
  if (tx_event_flags_get(Events(), COMM_FILE_LOCK_FLAG, TX_OR_CLEAR, &actual, TX_WAIT_FOREVER) == TX_SUCCESS)
    m_byLocked = 1;
}

void comm_task::Unlock() {
  // m_byLocked is cleared before the flag is set, so a waiter woken by the flag cannot have its
  // own lock mark cleared afterwards.
  m_byLocked = 0;
  tx_event_flags_set(Events(), COMM_FILE_LOCK_FLAG, TX_OR);
}

void comm_task::InitNetwork() {
  m_uSavedGlobalTime = 0;
  // dmsTimeCommLoss is read here and read again in Process whenever the database raises
  // COMM_DB_COMM_LOSS_TIME.
  m_iCommLossMinutes = static_cast<int32_t>(nv_value(nv::dmsTimeCommLoss));
  tx_event_flags_set(Events(), COMM_FILE_LOCK_FLAG, TX_OR);  // the file-write lock starts free

  monitor_printf_debug("Initializing Ethernet\n");
  const uint32_t features = nv_value(nv::quorFeatureSet);
  // The cell-modem thread starts before the network_allowed check, so it runs even when the wired
  // network is not set up.
  if (features & FEATURE_CELL_MODEM) {
    monitor_printf("starting up ethernet modem interface thread\n");
    if (g_services.modem_task_create) g_services.modem_task_create(m_pStackPool, &g_netx_ip, &g_netx_pool);
  }
  // This return comes before the panel and watchdog are touched, so nothing needs restoring.
  if (g_services.network_allowed && !g_services.network_allowed()) return;

  // The panel LCD stays suspended and the watchdog disabled for the whole setup; both exits below
  // restore them.
  const bool panel = g_services.panel_present && g_services.panel_present();
  if (panel && g_services.panel_lcd_suspend) g_services.panel_lcd_suspend(1);
  if (g_pWatchdog) g_pWatchdog->Disable();

  if (g_services.set_link_mode) {
    const uint32_t mode = nv_value(nv::quorCommConfigFlowControl(PORT_INDEX_ETHERNET));
    // ifSpeed chooses between the two speed codes only for the half and full modes; any other
    // stored mode passes 100 for both.
    const uint32_t speed = nv_value(nv::ifSpeed) == kSpeed100 ? 101 : 102;
    if (mode == kLinkHalf)
      g_services.set_link_mode(speed, 10, 0);
    else if (mode == kLinkFull)
      g_services.set_link_mode(speed, 20, 0);
    else
      g_services.set_link_mode(100, 100, 0);
  }

  // Each text goes through parse_net_address; a null GIPADD selects the default gateway, and other
  // bad texts only warn.
  parse_net_address(mon_getenv("ETHERADD"), mon_getenv("IPADD"), mon_getenv("GIPADD"), mon_getenv("NETMASK"));
  interface_settings.sntp_server = nv_value(nv::quorNTPIPAddress);

  void* memory = nullptr;
  // Without a pool, which happens when Create was never called, the allocation is treated as
  // failed.
  UINT status = m_pStackPool ? tx_byte_allocate(m_pStackPool, &memory, COMM_NETWORK_MEMORY, TX_NO_WAIT)
                             : static_cast<UINT>(TX_PTR_ERROR);
  if (status != TX_SUCCESS || !memory) {
    monitor_printf("Ethernet Allocation Error:%d Ptr:%08x, Size:%d\n", status,
                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(memory)), COMM_NETWORK_FILL);
    // Nothing below can run without its stacks: the network stays down.
    monitor_printf(" - tx_byte_allocate: comm_network_memory\t\t[FAIL]\n");
    if (g_pWatchdog) g_pWatchdog->Enable();
    if (panel && g_services.panel_lcd_suspend) g_services.panel_lcd_suspend(0);
    return;
  }
  std::memset(memory, 0xEF, COMM_NETWORK_FILL);
  m_pNetworkMemory = static_cast<uint8_t*>(memory);
  uint8_t* cursor = m_pNetworkMemory;

  // Under DHCP the stack starts with address 0 and a 24-bit mask and no static gateway; the DHCP
  // hook supplies the rest.
  uint32_t address = interface_settings.address;
  uint32_t mask = interface_settings.mask;
  const bool dhcp = nv_value(nv::quorEthernetMode) == kEthernetDhcp;
  if (dhcp) {
    address = 0;
    mask = 0xFFFFFF00;
  }
  // The cursor hands out consecutive parts of the one allocation. The IP stack, the ARP cache, the
  // TCP, UDP and trap threads, and the web setup take theirs in that order, so all of them
  // together must fit COMM_NETWORK_MEMORY.
  status = nx_ip_create(&g_netx_ip, "NetX IP Instance 0", address, mask, &g_netx_pool,
                        g_services.ip_driver ? g_services.ip_driver : ethernet_host_driver, cursor,
                        kIpStack, 1);
  cursor += kIpStack;
  // A failed nx_ip_create is only reported; the rest of the setup still runs on that instance.
  if (status != NX_SUCCESS) monitor_printf("nx_ip_create: failure:0x%02X!!\n", status);
  nx_arp_enable(&g_netx_ip, cursor, kArpCache);
  cursor += kArpCache;
  nx_udp_enable(&g_netx_ip);
  nx_tcp_enable(&g_netx_ip);
  if (features & FEATURE_ICMP) nx_icmp_enable(&g_netx_ip);
  if (dhcp) {
    if (g_services.dhcp_start) g_services.dhcp_start(&g_netx_ip);
  } else if (interface_settings.gateway) {
    nx_ip_gateway_address_set(&g_netx_ip, interface_settings.gateway);
  }

  g_ntcip_ip.SetTrapAddress(nv_value(nv::quorRemoteIPAddress));
  g_ntcip_ip.SetTrapPort(static_cast<uint16_t>(nv_value(nv::quorRemoteIPPort)));
  // Under DHCP this is 0, the same address passed to nx_ip_create.
  g_ntcip_ip.SetAddress(address);
  CNTCIP::AssignIpAddresses();

  tcp_thread_initialize(&g_netx_ip, &cursor, &g_netx_pool);
  udp_thread_initialize(&g_netx_ip, &cursor, &g_netx_pool);
  trap_clients_create(&g_netx_ip, &cursor, &g_netx_pool);

  m_bySntpActive = 0;
  // SNTP runs only when the server address, the feature bit and the hook are all present;
  // m_bySntpActive gates sntp_step in Process.
  if (interface_settings.sntp_server && (features & FEATURE_SNTP) && g_services.sntp_start)
    m_bySntpActive = g_services.sntp_start(&g_netx_ip, interface_settings.sntp_server) ? 1 : 0;

  for (const char* name : {"ethernet_pmpp", "ethernet_ppp", "ethernet_tcp", "ethernet_udp"})
    CNTCIP::Configure(name, COMM_PORT_NONE);

  if (g_services.web_setup) g_services.web_setup(&g_netx_ip, &g_netx_pool, &cursor);

  // The SNMP port is opened on the TCP server and the UDP listener, alongside the fixed second
  // SNMP, trap and real-time data ports. Each driver is released after use, and a driver that
  // cannot be attained is skipped.
  const uint16_t snmp_port = SnmpPort();
  void* entry = nullptr;
  if (AttainPort(COMM_DRIVER_TCP_SERVER, &entry)) {
    auto* server = static_cast<CTCP_Server*>(entry);
    server->Open(snmp_port, 0);
    server->Open(COMM_SECOND_SNMP_PORT, 0);
    ReleaseDriver(COMM_DRIVER_TCP_SERVER);
  }
  if (AttainPort(COMM_DRIVER_TRAP_SERVER, &entry)) {
    static_cast<CTCP_Server*>(entry)->Open(TRAP_PORT, 0);
    ReleaseDriver(COMM_DRIVER_TRAP_SERVER);
  }
  if (AttainPort(COMM_DRIVER_UDP_SERVER, &entry)) {
    auto* server = static_cast<CUDP_Server*>(entry);
    server->Listen(snmp_port);
    server->Listen(REAL_TIME_DATA_PORT);
    ReleaseDriver(COMM_DRIVER_UDP_SERVER);
  }
  ApplyPortProtocols();

  if (g_pWatchdog) g_pWatchdog->Enable();
  if (panel && g_services.panel_lcd_suspend) g_services.panel_lcd_suspend(0);
  // Published only on this full path, never on the early returns above.
  if (post_office* router = m_Inbox.Router()) router->Publish(MSG_NETWORK_UP);
}

void comm_task::ReloadPorts() {
  // The NTCIP objects are rebuilt with a null cursor before the protocols are applied again.
  InitializeNTCIPObjects(nullptr);
  ApplyPortProtocols();
}

void comm_task::StopDispatchThreads() {
  // Only the eight serial endpoints are touched. An agent no longer found under its name is
  // skipped, and only threads whose entry is set are suspended.
  for (uint32_t i = 0; i < kSerialEndpoints; ++i) {
    snmp_agent* agent = m_Endpoints[i].Agent();
    if (CNTCIP::FindEndpoint(agent->name) < 0) continue;
    if (agent->udp_entry) tx_thread_suspend(&agent->udp_thread);
    if (agent->tcp_entry) tx_thread_suspend(&agent->tcp_thread);
  }
}

bool comm_task::ProcessLetters() {
  letter_s* letter = nullptr;
  // Drains every waiting letter in one step; every letter except the stop letter is released at
  // the bottom of the loop.
  while (m_Inbox.Receive(&letter)) {
    const uint32_t id = letter->Id();
    if (id == MSG_COMM_STOP) {
      // The dispatch threads are suspended before the stop letter is handed over. The false return
      // makes Process skip the rest of its step.
      StopDispatchThreads();
      HandleControlLetter(&m_Inbox, letter, kLetters);  // gives the letter back and ends the thread
      return false;
    }
    // Only letters that HandleControlLetter does not take as control letters reach the switch.
    if (!HandleControlLetter(&m_Inbox, letter, kLetters)) {
      switch (id) {
        case MSG_CHG_NV95229:
          CheckPortConfigApply();
          break;
        case MSG_PORT_SETTINGS_CHANGED:
          ReloadPorts();
          break;
        case MSG_DHCP_RENEW:
          monitor_printf("calling nx_dhcp_force_renew\n");
          if (g_services.dhcp_force_renew) {
            const uint32_t status = g_services.dhcp_force_renew();
            if (status != 0) {
              monitor_printf("nx_dhcp_force_renew failed:%X, try to restart DHCP\n", status);
              if (g_services.dhcp_restart) g_services.dhcp_restart();
            }
          }
          break;
        case MSG_FEATURE_SET_CHANGED: {
          const uint32_t features = nv_value(nv::quorFeatureSet);
          // The stop-web bit is cleared in NV before the web is stopped, so one setting of the bit
          // acts once.
          if (features & FEATURE_STOP_WEB) {
            if (CDataBase* d = db())
              d->SetValue(nv::quorFeatureSet.offset, nv::quorFeatureSet.width, features & ~FEATURE_STOP_WEB, d->mib_nv,
                          0);
            if (g_services.web_stop) g_services.web_stop();
          }
          break;
        }
        case MSG_PORT_CLAIM: {
          // The AUX endpoints give the port up before the device takes it.
          SelectAuxProtocol(0);
          // The reply goes out only after SelectAuxProtocol(0) has returned, so the claimant finds
          // the port already given up.
          letter_s reply(MSG_PORT_CLAIM_REPLY);
          if (post_office* router = m_Inbox.Router()) router->Reply(letter, &reply);
          break;
        }
        case MSG_SPECIAL_FEATURES_CHANGED:
          ApplySnmpOptions();
          break;
        default:
          break;
      }
    }
    m_Inbox.Release(letter);
  }
  return true;
}

int comm_task::Process() {
  // The order matters: the base step and transfer work run first, then the database flags, then
  // the letters. A stop letter returns before any timing or network work.
  CTaskBase::Process();
  if (g_services.transfer_step) g_services.transfer_step();

  ULONG bits = 0;
  // Both database flags are polled without waiting and cleared as they are read, so each change is
  // handled once.
  if (tx_event_flags_get(&g_database_flags, COMM_DB_TRANSFER_STATE, TX_OR_CLEAR, &bits, TX_NO_WAIT) == TX_SUCCESS &&
      g_services.transfer_state_written)
    g_services.transfer_state_written();
  if (tx_event_flags_get(&g_database_flags, COMM_DB_COMM_LOSS_TIME, TX_OR_CLEAR, &bits, TX_NO_WAIT) == TX_SUCCESS)
    m_iCommLossMinutes = static_cast<int32_t>(nv_value(nv::dmsTimeCommLoss));

  if (!ProcessLetters()) return 0;
  CheckPortConfigApply();

  uint32_t t = 0;
  // The global time is read once and shared by the activity, comm-loss and heartbeat checks; it is
  // 0 when no database exists.
  if (CDataBase* d = db()) t = d->GetTimeValue(nv::globalTime.offset, nv::globalTime.width, d->mib_nv, DB_GLOBAL_TIME);
  NoteActivity(t);
  CheckFdotCommLoss(t);
  CheckCommLoss(t);
  CheckHeartbeat(t);

  if (m_bySntpActive && g_services.sntp_step) g_services.sntp_step();

  // Nothing is expected on the client: what comes is read and dropped.
  static uint8_t drain[kClientBuffer];
  while (trap_udp_client_receive(drain, sizeof drain)) {
  }

  SuperviseEthernet();
  CNTCIP::ProcessTraps();
  return 0;
}
