/*
 * Serves the device's web pages by supplying the HTTP server's authentication and request
 * callbacks, with page content drawn from local SNMP values. On a GET, the page's "pre" template
 * is read and each "$%oid,TYPE#$" token is replaced by its current value. The result is written as
 * a RAM file of the page's name, which the server then sends. On a POST, the body's "$*oid,type"
 * fields are set through the local SNMP setters before the page is rebuilt the same way. The
 * message list page is generated from the database, ten messages to a page with a pager. All of
 * this runs in the server's single thread, so the token record and some buffers are shared
 * statics.
 */
#include "comm/web/web_pages.h"

#include <cctype>
#include <cstdarg>
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "comm/comm_services.h"
#include "comm/comm_task.h"
#include "database/database.h"
#include "database/fs/fs_system.h"
#include "database/objects.h"
#include "display/activation/display_services.h"
#include "frame/buffer/gpbuffer.h"
#include "frame/trace/trace.h"
#include "frame/util/preview.h"
#include "mon_api.h"
#include "ntcip/snmp/local/snmp_local.h"

namespace {

// All bits set; passed as the access argument of every local SNMP set made here.
constexpr uint32_t kAllAccess = 0xFFFFFFFF;
// Includes the terminator, so at most 49 password bytes are kept.
constexpr uint32_t kPasswordSize = 50;
// answer_list_post reads at most this many query parameters, each cut to kParameterMax bytes and
// split into a key and a value of at most kKeyMax bytes each.
constexpr uint32_t kListParameters = 10;
constexpr uint32_t kParameterMax = 30;
constexpr uint32_t kKeyMax = 40;
constexpr uint32_t kPreviewMax = 300;

NX_HTTP_SERVER s_server;
// Nonzero while http_server_enable has started the server and not stopped it since.
int s_flag = 0;
// When set, http_server_setup starts listening as soon as the server is created.
int s_start_on_setup = 0;
// Static so that the pointers handed back by http_authentication_check stay valid until the
// request ends, as the callback requires; the same holds for the name and realm below.
char s_password[kPasswordSize];
char s_empty_name[1] = "";
char s_realm[] = "Quorvantis";

// One token of a template or one posted field.
struct token_record {
  char oid[WEB_OID_MAX + 1];
  // Three-letter type word plus terminator; set only for posted fields.
  char type[4];
  uint32_t integer;
  uint32_t length;
  uint8_t value[WEB_VALUE_MAX + 1];
  // SNMP_LOCAL_NOTIFY and SNMP_LOCAL_VALIDATE bits, taken from the letters after a posted field's
  // type word.
  uint8_t flags;
};
// Token work areas: both callbacks run in the server's one thread.
token_record s_token;

CDataBase* db() { return g_pDataBase; }

// Work buffer borrowed for the span of one callback.
struct work_buffer {
  // Null when the allocation failed; every caller checks it before use.
  void* p = nullptr;
  work_buffer() {
    // Takes WEB_BUFFER_SIZE bytes from the shared pool; the destructor returns them on every exit
    // path of a callback.
    if (!g_gpbuffer.Allocate(&p, WEB_BUFFER_SIZE)) p = nullptr;
  }
  ~work_buffer() {
    if (p) g_gpbuffer.Release(&p);
  }
  char* text() const { return static_cast<char*>(p); }
};

// Replaces the RAM file `name` with the bytes.
bool write_ram_file(const char* name, const void* data, uint32_t size) {
  if (!g_pFileSystemDriver) return false;
  // The delete result is ignored because the name may not exist yet.
  g_pFileSystemDriver->FileDelete(&g_fs_media, name);
  fs_file file;
  fs_file_init(&file);
  return g_pFileSystemDriver->FileCreateWithData(&g_fs_media, &file, name, WEB_RAM_FILE, data, size) == FS_SUCCESS;
}

// Where the type word of a token or field starts (its comma), among the
// words given; null when none comes before `end`.
const char* find_type(const char* text, const char* end, const char* const* words, uint32_t count) {
  // Each word keeps only its first match, and the earliest match over all words wins. In
  // "1,3,6,INT", the comma before INT is returned.
  const char* best = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t n = std::strlen(words[i]);
    for (const char* p = text; p + n <= end; ++p) {
      if (!strncasecmp(p, words[i], n)) {
        if (!best || p < best) best = p;
        break;
      }
    }
  }
  return best;
}

// The OID text between begin and end into the record, commas as dots.
bool take_oid(const char* begin, const char* end, token_record* t) {
  const size_t n = static_cast<size_t>(end - begin);
  // An empty OID, or one longer than WEB_OID_MAX, is refused and leaves the OID empty.
  if (n == 0 || n > WEB_OID_MAX) return false;
  for (size_t i = 0; i < n; ++i) t->oid[i] = begin[i] == ',' ? '.' : begin[i];
  t->oid[n] = '\0';
  return true;
}

uint32_t oid_length(const token_record& t) { return static_cast<uint32_t>(std::strlen(t.oid)); }

// Appends bytes to out within its room.
struct writer {
  char* out;
  uint32_t size;  // room including the terminator
  uint32_t used = 0;
  // Copies as much as fits, drops the rest, and re-terminates out. For example, with size 8 and 5
  // used, putting 10 bytes copies 2 and leaves used at 7. A full buffer or a zero size takes
  // nothing.
  void Put(const char* p, uint32_t n) {
    if (used + 1 >= size) return;
    if (n > size - 1 - used) n = size - 1 - used;
    std::memcpy(out + used, p, n);
    used += n;
    out[used] = '\0';
  }
  void Put(const char* p) { Put(p, static_cast<uint32_t>(std::strlen(p))); }
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[64];
    va_list args;
    va_start(args, format);
    // Each formatted piece is limited to the 64-byte local buffer, so a longer result is cut to 63
    // bytes. An error or empty result appends nothing.
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0) Put(text, static_cast<uint32_t>(n < static_cast<int>(sizeof text) ? n : sizeof text - 1));
  }
};

// The value of one output token.
void expand_token(const char* begin, const char* end, writer& w) {
  static const char* const kTypes[] = {",INT", ",STR", ",OCT", ",IP"};
  // The shared record is cleared so nothing from the previous token carries over.
  token_record& t = s_token;
  std::memset(&t, 0, sizeof t);
  const char* type = find_type(begin, end, kTypes, 4);
  // A token with no known type word, or with a bad OID, expands to nothing.
  if (!type || !take_oid(begin, type, &t)) return;
  const char* word = type + 1;
  if (!strncasecmp(word, "INT", 3)) {
    // Printed as a signed 32-bit number, so 0xFFFFFFFF shows as -1. IP values are printed the same
    // way, as a single decimal number.
    if (snmp_local_get_int(t.oid, oid_length(t), &t.integer)) w.Printf("%d", static_cast<int32_t>(t.integer));
  } else if (!strncasecmp(word, "IP", 2)) {
    if (snmp_local_get_ip(t.oid, oid_length(t), &t.integer)) w.Printf("%d", static_cast<int32_t>(t.integer));
  } else if (!strncasecmp(word, "STR", 3)) {
    if (snmp_local_get_octets(t.oid, oid_length(t), t.value, WEB_VALUE_MAX, &t.length)) {
      // Text stops at a zero byte, as a C string would.
      const void* nul = std::memchr(t.value, 0, t.length);
      w.Put(reinterpret_cast<const char*>(t.value),
            nul ? static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - t.value) : t.length);
    }
  } else if (!strncasecmp(word, "OCT", 3)) {
    // Written with its reported length, without stopping at a zero byte as STR does.
    if (snmp_local_get_octets_decoded(t.oid, oid_length(t), reinterpret_cast<char*>(t.value), WEB_VALUE_MAX + 1,
                                      &t.length))
      w.Put(reinterpret_cast<const char*>(t.value), t.length);
  }
}

bool same_oid(const uint32_t* a, uint32_t a_length, const uint32_t* b, uint32_t b_length) {
  // Equal only when the lengths and every sub-identifier match; a prefix does not count.
  return a_length == b_length && std::memcmp(a, b, a_length * sizeof *a) == 0;
}

// Before a posted activation code is set: the CRC of the message it names.
void activation_fixup(const char* oid, uint32_t length, uint8_t* bytes, uint32_t* count, uint32_t) {
  static const uint32_t kActivate[] = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 6, 3, 0};
  uint32_t name[SNMP_LOCAL_MAX_SUBIDS];
  uint32_t name_length = 0;
  if (!snmp_local_parse_oid(oid, length, name, &name_length)) return;
  // The OID must match this 13-part name exactly and the value must have at least 8 bytes;
  // otherwise the bytes stay unchanged.
  if (!same_oid(name, name_length, kActivate, 13) || *count < 8) return;
  char crc_oid[64];
  // Byte 3 and the big-endian pair in bytes 4 and 5 become the last two sub-identifiers. For
  // example, bytes 3, 0x01 and 0x02 give a name ending ".3.258".
  const int n = std::snprintf(crc_oid, sizeof crc_oid, "1.3.6.1.4.1.1206.4.2.3.5.8.1.5.%d.%d", bytes[3],
                              bytes[4] << 8 | bytes[5]);
  uint32_t crc = 0;
  if (!snmp_local_get_int(crc_oid, static_cast<uint32_t>(n), &crc)) return;
  // The low 16 bits of the CRC go into bytes 6 and 7, high byte first. When the CRC can't be read,
  // the bytes pass unchanged.
  bytes[6] = static_cast<uint8_t>(crc >> 8);
  bytes[7] = static_cast<uint8_t>(crc);
}

bool is_message_status(const char* oid) {
  static const uint32_t kColumn[] = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 5, 8, 1, 9};
  uint32_t name[SNMP_LOCAL_MAX_SUBIDS];
  uint32_t length = 0;
  if (!snmp_local_parse_oid(oid, static_cast<uint32_t>(std::strlen(oid)), name, &length) || length < 2) return false;
  // True when the OID is this 14-part column followed by exactly two more sub-identifiers.
  return same_oid(name, length - 2, kColumn, 14);
}

// Reads a whole file (at most size - 1 bytes) into buffer, zero-terminated.
bool read_file(const char* name, char* buffer, uint32_t size, uint32_t* length) {
  fs_file file;
  fs_file_init(&file);
  if (g_pFileSystemDriver->FileOpen(&g_fs_media, &file, name, FS_MODE_READ) != FS_SUCCESS) return false;
  g_pFileSystemDriver->FileSeek(&file, 0);
  uint32_t total = 0;
  bool ok = true;
  while (total < size - 1) {
    uint32_t got = 0;
    const fs_status st = g_pFileSystemDriver->FileRead(&file, buffer + total, size - 1 - total, &got);
    total += got;
    // Reading stops at end of file, at an empty read, or once size - 1 bytes are held. A longer
    // file is cut there and still counts as success.
    if (st == FS_END_OF_FILE || got == 0) break;
    if (st != FS_SUCCESS) {
      // Any other status gives false, but the bytes read so far are still terminated and their
      // length reported.
      ok = false;
      break;
    }
  }
  g_pFileSystemDriver->FileClose(&file);
  buffer[total] = '\0';
  *length = total;
  return ok;
}

bool file_exists(const char* name) { return mon_tfsstat(name) != nullptr; }

// The built-in copy written as a RAM file when the file system has none.
bool materialise_builtin(const char* name) {
  // An existing file is kept as it is, even if it differs from the built-in copy.
  if (file_exists(name)) return true;
  uint32_t size = 0;
  const char* text = web_builtin(name, &size);
  return text && write_ram_file(name, text, size);
}

void expand_page(const char* name) {
  char template_name[HTTP_RESOURCE_MAX + 8];
  // For example, "index.html" has the template "preindex.html"; the buffer fits a full resource
  // name plus the prefix.
  std::snprintf(template_name, sizeof template_name, "pre%s", name);
  monitor_printf_debug("get resource pre %s  %s\n", template_name, name);
  materialise_builtin(template_name);
  // Without a template nothing is written, and whatever file already has the page's name is what
  // gets sent.
  if (!file_exists(template_name)) return;
  work_buffer in;
  work_buffer out;
  if (!in.p || !out.p) return;
  uint32_t length = 0;
  // Both the template and the expanded page are cut to WEB_BUFFER_SIZE - 1 bytes.
  if (!read_file(template_name, in.text(), WEB_BUFFER_SIZE, &length)) return;
  const uint32_t written = web_expand(in.text(), out.text(), WEB_BUFFER_SIZE);
  monitor_printf_debug("Add the file  size %d\n", static_cast<int>(written));
  // Replaces the previous file of that name, so each GET shows current values.
  write_ram_file(name, out.text(), written);
}

const char* page_name(const char* resource) { return resource[0] == '/' ? resource + 1 : resource; }

void answer_get(CHAR* resource) {
  monitor_printf("get resource %s\n", resource);
  // The resource buffer holds HTTP_RESOURCE_MAX + 1 bytes, so every name copied into it here fits.
  if (std::strcmp(resource, "/") == 0) std::strcpy(resource, "/index.html");
  const char* name = page_name(resource);
  // The style sheet and list page are matched without regard to case, but they are not lowercased.
  // Both are regenerated in full instead of being expanded from a template.
  if (!strcasecmp(name, "quorstyle.css") || !strcasecmp(name, "list.html")) {
    monitor_printf_debug("Save %s to disk\n", name);
    if (!strcasecmp(name, "list.html")) {
      // A GET always shows list page 0; other pages arrive by POST.
      web_build_list(0);
      std::strcpy(resource, "/list.html");
    } else {
      uint32_t size = 0;
      const char* css = web_builtin("quorstyle.css", &size);
      if (css) write_ram_file("quorstyle.css", css, size);
      std::strcpy(resource, "/quorstyle.css");
    }
    return;
  }
  // Other names are lowercased in place, so the server sends the lowercased file that expand_page
  // writes.
  for (char* p = resource; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  expand_page(page_name(resource));
}

void answer_list_post(const http_request* request) {
  char parameter[kParameterMax + 1];
  uint32_t page = 0;
  for (UINT i = 0; i < kListParameters; ++i) {
    // Stops at the first missing parameter or after kListParameters.
    if (nx_http_server_query_get(request, i, parameter, sizeof parameter) != NX_SUCCESS) break;
    char key[kKeyMax + 1] = "";
    char value[kKeyMax + 1] = "";
    const char* eq = std::strchr(parameter, '=');
    const size_t key_length = eq ? static_cast<size_t>(eq - parameter) : std::strlen(parameter);
    // A parameter without '=' gets an empty value.
    std::snprintf(key, sizeof key, "%.*s", static_cast<int>(key_length), parameter);
    if (eq) std::snprintf(value, sizeof value, "%s", eq + 1);
    monitor_printf_debug("Found key=%s, value=%s\n", key, value);
    // Only a "page" key in first position counts, matching the "list.html?page=n" the list page's
    // script posts. strtoul gives 0 for text that is not a number.
    if (i == 0 && !strcasecmp(key, "page")) page = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
  }
  web_build_list(page);
}

void write_button(writer& w, const char* label, uint32_t page, bool enabled) {
  char text[200];
  // Text longer than 199 bytes is cut by snprintf.
  std::snprintf(text, sizeof text,
                "<input type=\"button\" value=\"%s\" onclick=\"load_page(%u)\"%s />\n", label, page,
                enabled ? "" : " disabled=\"disabled\"");
  w.Put(text);
}

}  // namespace

// For example, "A=$%1,3,INT#$." becomes "A=5." when that integer is 5. Returns the bytes written,
// without the terminator, which is at most size - 1.
uint32_t web_expand(const char* in, char* out, uint32_t size) {
  writer w{out, size};
  if (size) out[0] = '\0';
  const char* p = in;
  for (;;) {
    const char* token = std::strstr(p, "$%");
    if (!token) {
      w.Put(p);
      break;
    }
    w.Put(p, static_cast<uint32_t>(token - p));
    // The search starts after the opening pair, so "$%#$" is an empty token and expands to
    // nothing.
    const char* end = std::strstr(token + 2, "#$");
    if (!end) {
      // An unclosed token is no token.
      w.Put(token);
      break;
    }
    expand_token(token + 2, end, w);
    p = end + 2;
  }
  return w.used;
}

// Each field name ends at a double quote, and its value follows after any CR and LF bytes. For
// example, with `$*1,3,6,int,nv"` followed by "\r\n\r\n-12", the OID is 1.3.6, both notify and
// validate are set, and -12 is stored. Returns the number of successful sets.
uint32_t web_apply_fields(const char* body, uint32_t length) {
  static const char* const kTypes[] = {",int", ",str", ",oct"};
  const char* end = body + length;
  const char* p = body;
  uint32_t applied = 0;
  for (;;) {
    const char* field = nullptr;
    // Bounded by end, since the body need not be zero-terminated.
    for (const char* q = p; q + 1 < end; ++q)
      if (q[0] == '$' && q[1] == '*') {
        field = q;
        break;
      }
    if (!field) break;
    token_record& t = s_token;
    std::memset(&t, 0, sizeof t);
    const char* name = field + 2;
    const char* quote = static_cast<const char*>(std::memchr(name, '"', end - name));
    const char* name_end = quote ? quote : end;
    const char* type = find_type(name, name_end, kTypes, 3);
    // Scanning resumes after the name even when the field is skipped, so the same field is never
    // parsed twice.
    p = name_end;
    if (!type || !take_oid(name, type, &t)) continue;
    std::snprintf(t.type, sizeof t.type, "%.3s", type + 1);
    // Characters after the three-letter word up to the quote are flags; letters other than n and v
    // are ignored.
    for (const char* f = type + 4; f < name_end; ++f) {
      if (*f == 'n' || *f == 'N') t.flags |= SNMP_LOCAL_NOTIFY;
      if (*f == 'v' || *f == 'V') t.flags |= SNMP_LOCAL_VALIDATE;
    }
    const char* v = name_end;
    if (v < end) ++v;  // the quote
    while (v < end && (*v == '\r' || *v == '\n')) ++v;
    if (!strcasecmp(t.type, "int")) {
      char digits[16] = "";
      uint32_t n = 0;
      // At most 15 characters are taken: an optional sign, then digits. Any other character ends
      // the number, and no digits give 0.
      if (v < end && (*v == '-' || *v == '+')) digits[n++] = *v++;
      while (v < end && n < sizeof digits - 1 && *v >= '0' && *v <= '9') digits[n++] = *v++;
      t.integer = static_cast<uint32_t>(std::strtol(digits, nullptr, 10));
      p = v;
      monitor_printf_debug("INT %s, value:%d\n", t.oid, static_cast<int32_t>(t.integer));
      if (snmp_local_set_int(t.oid, oid_length(t), t.integer, t.flags, kAllAccess)) ++applied;
      // The message table is processed after any int write to this column, whether or not the set
      // succeeded.
      if (is_message_status(t.oid)) display_process_message_table();
      continue;
    }
    // Types other than int, str and oct are skipped.
    if (strcasecmp(t.type, "str") != 0 && strcasecmp(t.type, "oct") != 0) continue;
    const char* stop = end;
    // A text value runs to the next "\r\n--" or to the end of the body, and it is cut to
    // WEB_VALUE_MAX bytes.
    for (const char* q = v; q + 4 <= end; ++q)
      if (q[0] == '\r' && q[1] == '\n' && q[2] == '-' && q[3] == '-') {
        stop = q;
        break;
      }
    t.length = static_cast<uint32_t>(stop - v);
    if (t.length > WEB_VALUE_MAX) t.length = WEB_VALUE_MAX;
    std::memcpy(t.value, v, t.length);
    p = stop;
    if (!strcasecmp(t.type, "str")) {
      monitor_printf_debug("STR %s, string w/length:%d\n", t.oid, static_cast<int>(t.length));
      if (snmp_local_set_octets(t.oid, oid_length(t), t.value, t.length, t.flags, kAllAccess)) ++applied;
    } else {
      monitor_printf_debug("OCT %s, octets w/length:%d\n", t.oid, static_cast<int>(t.length));
      // The value passes through activation_fixup as part of this set.
      if (snmp_local_set_octets_encoded(t.oid, oid_length(t), reinterpret_cast<const char*>(t.value), t.length,
                                        t.flags, kAllAccess, activation_fixup))
        ++applied;
    }
  }
  return applied;
}

// Returns 1 when list.html was written. Returns 0 when there is no database or buffer, or when the
// write fails.
int web_build_list(uint32_t page) {
  CDataBase* d = db();
  if (!d) return 0;
  work_buffer buffer;
  if (!buffer.p) return 0;
  writer w{buffer.text(), WEB_BUFFER_SIZE};
  buffer.text()[0] = '\0';
  // The listed slots, in table order.
  static uint16_t listed[WEB_MESSAGE_SLOTS];
  uint32_t count = 0;
  const uint32_t sign_type = d->GetValue(nv::dmsSignType.offset, nv::dmsSignType.width, d->mib_nv, 0);
  // For these two sign types, messages whose text contains "[ms11,g," are left off the list.
  const bool skip_graphics = sign_type == 4 || sign_type == 132;
  for (uint32_t s = 0; s < WEB_MESSAGE_SLOTS; ++s) {
    const db_object status = nv::dmsMessageStatus(s);
    // Only slots whose status value is 4 are listed.
    if (d->GetValue(status.offset, status.width, d->mib_nv, 0) != 4) continue;
    if (skip_graphics) {
      uint32_t n = 0;
      const uint8_t* text = d->GetString(nv::dmsMessageMultiString(s).offset, 4, d->mib_nv, &n);
      const std::string_view multi(reinterpret_cast<const char*>(text ? text : reinterpret_cast<const uint8_t*>("")),
                                   text ? n : 0);
      if (multi.find("[ms11,g,") != std::string_view::npos) continue;
    }
    listed[count++] = static_cast<uint16_t>(s);
  }
  w.Put(
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<html>\n<head>\n"
      "<title>Quorvantis, Inc.</title>\n"
      "<meta http-equiv=\"Pragma\" content=\"no-cache\" />\n"
      "<meta http-equiv=\"Cache-Control\" content=\"no-cache\" />\n"
      "<meta http-equiv=\"Expires\" content=\"0\" />\n"
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"quorstyle.css\" />\n"
      "<script type=\"text/javascript\">\n"
      "function load_page(n) {\n"
      "  var f = document.getElementById(\"pos\");\n"
      "  f.action = \"list.html?page=\" + n;\n"
      "  f.submit();\n"
      "}\n"
      "</script>\n</head>\n<body>\n"
      "<div class=\"banner\">QUORVANTIS</div>\n"
      "<a href=\"message.html\">Messaging</a>\n"
      "<h2>Message List</h2>\n<font class=\"list\">\n");
  static char preview[kPreviewMax + 1];
  // Page p shows listed entries p*10 to p*10+9, and a page past the end shows none. Slots without
  // text are skipped, so a page may show fewer than ten.
  for (uint32_t i = page * 10; i < count && i < page * 10 + 10; ++i) {
    const uint32_t s = listed[i];
    uint32_t n = 0;
    const uint8_t* text = d->GetString(nv::dmsMessageMultiString(s).offset, 4, d->mib_nv, &n);
    if (!text || n == 0) continue;
    static char multi[WEB_VALUE_MAX + 1];
    if (n > WEB_VALUE_MAX) n = WEB_VALUE_MAX;
    std::memcpy(multi, text, n);
    multi[n] = '\0';
    multi_to_preview_text(multi, preview, sizeof preview);
    w.Put("<a href=\"message.html?run=");
    // Message links number slots from 1, while pager labels start at 0.
    w.Printf("%u", s + 1);
    w.Put("\">");
    w.Printf("%u) ", s + 1);
    w.Put(preview);
    w.Put("</a><br />\n");
  }
  w.Put("</font>\n");

  // The pager.
  const uint32_t pages = count / 10 + (count % 10 ? 1 : 0);
  const uint32_t c = page;
  uint32_t first = 0;
  uint32_t last = 0;  // one past
  bool first_on = true;
  bool last_on = true;
  const uint32_t low = pages > 5 ? pages - 5 : 0;
  const uint32_t five = pages < 5 ? pages : 5;
  // Page 0 and pages below 4 show the first five buttons. The last page and pages within four of
  // it show the last five. Any other page shows itself with two buttons on each side; with 20
  // pages and page 10, the buttons are 8 to 12.
  if (c == 0) {
    first_on = false;
    first = 0;
    last = five;
    last_on = pages > 1;
  } else if (pages > 0 && c == pages - 1) {
    first_on = pages > 1;
    first = low;
    last = pages;
    last_on = false;
  } else if (c < 4) {
    first = 0;
    last = five;
    last_on = pages > 1;
  } else if (c + 4 > pages - 1 || pages == 0) {
    first_on = pages > 1;
    first = low;
    last = pages;
  } else {
    first = c - 2;
    last = c + 3;
  }
  // load_page sets this form's action to "list.html?page=n" before submitting, which
  // answer_list_post reads back.
  w.Put("<form id=\"pos\" method=\"post\" action=\"list.html\">\n<input type=\"hidden\" name=\"first\" value=\"1\" />\n");
  write_button(w, "First", 0, first_on);
  for (uint32_t k = first; k < last; ++k) {
    char label[12];
    std::snprintf(label, sizeof label, "%u", k);
    // The current page's button is disabled.
    write_button(w, label, k, k != c);
  }
  write_button(w, "Last", pages ? pages - 1 : 0, last_on);
  w.Put("</form>\n<input type=\"button\" value=\"Reload Page\" onclick=\"window.location.reload()\" />\n"
        "</body>\n</html>\n");
  return write_ram_file("list.html", buffer.text(), w.used) ? 1 : 0;
}

// Every request gets an empty user name, with the stored admin community name as the password. The
// buffer is cleared first, so the password is always terminated and no tail of a longer earlier
// value remains.
UINT http_authentication_check(NX_HTTP_SERVER*, UINT, CHAR*, CHAR** name, CHAR** password, CHAR** realm) {
  std::memset(s_password, 0, sizeof s_password);
  if (CDataBase* d = db()) {
    uint32_t n = 0;
    const uint8_t* text = d->GetString(nv::communityNameAdmin.offset, 4, d->mib_nv, &n);
    if (text) std::memcpy(s_password, text, n < kPasswordSize - 1 ? n : kPasswordSize - 1);
  }
  *name = s_empty_name;
  *password = s_password;
  *realm = s_realm;
  return NX_HTTP_BASIC_AUTHENTICATE;
}

// A POST to list.html only rebuilds the posted list page. Any other POST applies its fields first
// and is then answered like a GET, so the returned page shows the new values.
UINT http_request_notify(NX_HTTP_SERVER*, UINT request_type, CHAR* resource, http_request* request) {
  if (request_type == NX_HTTP_SERVER_POST_REQUEST) {
    monitor_printf_debug("--Post Request\n");
    if (!strcasecmp(resource, "/list.html")) {
      answer_list_post(request);
      std::strcpy(resource, "/list.html");
      return NX_SUCCESS;
    }
    if (request->content_length)
      web_apply_fields(reinterpret_cast<const char*>(request->content), request->content_length);
  }
  answer_get(resource);
  return NX_SUCCESS;
}

void http_server_setup(NX_IP* ip, uint8_t** cursor, NX_PACKET_POOL* pool) {
  // The stack is carved from *cursor, which advances by HTTP_STACK_SIZE even when creation fails.
  const UINT status = nx_http_server_create(&s_server, "HTTP Server", ip, *cursor, HTTP_STACK_SIZE, pool,
                                            http_authentication_check, http_request_notify);
  *cursor += HTTP_STACK_SIZE;
  if (status != NX_SUCCESS) monitor_printf("nx_http_server_create failed:0x%02X\n", status);
  CDataBase* d = db();
  if (!d) return;
  // The port must be set before nx_http_server_start, which the enable below may call.
  s_server.port = d->GetValue(nv::quorHostHttpPort.offset, nv::quorHostHttpPort.width, d->mib_nv, 0);
  if (s_start_on_setup && status == NX_SUCCESS) http_server_enable(1);
  const uint32_t features = d->GetValue(nv::quorFeatureSet.offset, nv::quorFeatureSet.width, d->mib_nv, 0);
  // The bit is cleared in the stored feature set, so the stop happens once.
  if (features & FEATURE_STOP_WEB) {
    d->SetValue(nv::quorFeatureSet.offset, nv::quorFeatureSet.width, features & ~FEATURE_STOP_WEB, d->mib_nv, 0);
    http_server_enable(0);
  }
}

// Acts only on a change of state.
void http_server_enable(int flag) {
  if (flag && !s_flag) {
    const UINT status = nx_http_server_start(&s_server);
    if (status != NX_SUCCESS) {
      // Not listening: a later request may try again.
      monitor_printf("http_server_enable: start failed:0x%02X\n", status);
      return;
    }
  } else if (!flag && s_flag) {
    nx_http_server_stop(&s_server);
  }
  s_flag = flag;
}

int http_server_enabled() { return s_flag; }

void http_server_start_on_setup(int flag) { s_start_on_setup = flag; }

NX_HTTP_SERVER* http_server_instance() { return &s_server; }

void http_server_teardown() {
  // Deletes only a created server; both flags are reset so a later setup starts from the off
  // state.
  if (s_server.created) nx_http_server_delete(&s_server);
  s_flag = 0;
  s_start_on_setup = 0;
}

void web_install_services() {
  http_server_forget(&s_server);
  comm_services s = comm_get_services();
  // Reorders the arguments into http_server_setup's order, with the cursor before the pool.
  s.web_setup = [](NX_IP* ip, NX_PACKET_POOL* pool, uint8_t** cursor) { http_server_setup(ip, cursor, pool); };
  s.web_stop = [] { http_server_enable(0); };
  comm_set_services(s);
}
