// The web pages of the running program in a real browser: headless Chromium
// (Debian's package) opens each page with the administrator community as
// its password and its rendered text is checked; then the message page's
// form is filled in and submitted as a person does, and the sign runs the
// message.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "display/tests/sign_picture_rows.h"
#include "frame/util/base64.h"
#include "tests/signctl_process.h"

namespace {

using namespace signctl_test;

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr auto kPageBound = std::chrono::seconds(60);

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The string value of the first `"key":"..."` of a JSON text; empty when
// there is none.
std::string StringField(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\":\"");
  if (at == std::string::npos) return "";
  std::string out;
  for (at += key.size() + 4; at < json.size() && json[at] != '"'; ++at) {
    if (json[at] != '\\' || at + 1 >= json.size()) {
      out += json[at];
      continue;
    }
    const char e = json[++at];
    if (e == 'n') out += '\n';
    else if (e == 't') out += '\t';
    else if (e == 'u' && at + 4 < json.size()) {
      const unsigned code = static_cast<unsigned>(std::stoul(json.substr(at + 1, 4), nullptr, 16));
      out += code < 0x80 ? static_cast<char>(code) : '?';
      at += 4;
    } else if (e != 'r') {
      out += e;
    }
  }
  return out;
}

// Chromium driven over its DevTools pipe (its descriptors 3 and 4):
// commands are JSON texts ended by a zero byte, each answered by a message
// with its id; events come in between.
class headless_browser {
 public:
  ~headless_browser() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  bool Start() {
    char folder[] = "/tmp/signctl-chromium-XXXXXX";
    if (!mkdtemp(folder)) return false;
    folder_ = folder;
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return false;
    // The child's ends above 4 first, so that neither dup onto 3 or 4
    // overwrites the other's source.
    for (int* fd : {&to[0], &from[1]}) {
      const int high = fcntl(*fd, F_DUPFD_CLOEXEC, 10);
      close(*fd);
      *fd = high;
    }
    const std::vector<std::string> args = {kChromium,
                                           "--headless",
                                           "--no-sandbox",
                                           "--disable-gpu",
                                           "--disable-quic",
                                           "--no-first-run",
                                           "--disable-background-networking",
                                           "--disable-component-update",
                                           "--disable-sync",
                                           "--disable-dev-shm-usage",
                                           "--user-data-dir=" + folder_ + "/profile",
                                           "--remote-debugging-pipe",
                                           "about:blank"};
    std::vector<char*> argv = ArgvOf(args);
    std::vector<char*> envp = EnvironmentWith({});
    const std::string log = folder_ + "/chromium.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 3);
    posix_spawn_file_actions_adddup2(&actions, from[1], 4);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(to[0]);
    close(from[1]);
    to_ = to[1];
    from_ = from[0];
    if (rc != 0) {
      pid_ = -1;
      return false;
    }
    // A page of its own, attached in flat mode: its session's commands carry
    // the session id.
    const std::string target = StringField(Call("Target.createTarget", "{\"url\":\"about:blank\"}"), "targetId");
    if (target.empty()) return false;
    session_ = StringField(Call("Target.attachToTarget", "{\"targetId\":" + Quoted(target) + ",\"flatten\":true}"),
                           "sessionId");
    return !session_.empty() && !Call("Page.enable", "{}", true).empty() &&
           !Call("Network.enable", "{}", true).empty();
  }

  // Every request of the page carries this header.
  bool SendHeader(const std::string& name, const std::string& value) {
    return !Call("Network.setExtraHTTPHeaders", "{\"headers\":{" + Quoted(name) + ":" + Quoted(value) + "}}", true)
                .empty();
  }

  // Opens the address and waits for the page to load; its rendered text.
  std::string Open(const std::string& url) {
    Call("Page.navigate", "{\"url\":" + Quoted(url) + "}", true);
    return WaitForLoad() ? Text() : "";
  }
  // Runs a script in the page; a script that submits a form waits for the
  // answer's page. Its rendered text then.
  std::string Submit(const std::string& script) {
    Evaluate(script);
    return WaitForLoad() ? Text() : "";
  }
  std::string Text() { return Evaluate("document.body ? document.body.innerText : ''"); }
  std::string Log() {
    std::ifstream in(folder_ + "/chromium.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string Evaluate(const std::string& script) {
    return StringField(
        Call("Runtime.evaluate", "{\"expression\":" + Quoted(script) + ",\"returnByValue\":true}", true), "value");
  }

  // The answer to a command; empty when none came in time.
  std::string Call(const std::string& method, const std::string& params, bool in_page = false) {
    const int id = ++last_id_;
    std::string command = "{\"id\":" + std::to_string(id) + ",\"method\":" + Quoted(method) + ",\"params\":" + params;
    if (in_page) command += ",\"sessionId\":" + Quoted(session_);
    command += "}";
    command.push_back('\0');
    if (write(to_, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return "";
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    return Wait([&](const std::string& m) { return m.compare(0, prefix.size(), prefix) == 0; });
  }

  bool WaitForLoad() {
    return !Wait([&](const std::string& m) {
              return m.find("\"method\":\"Page.loadEventFired\"") != std::string::npos &&
                     m.find(session_) != std::string::npos;
            }).empty();
  }

  // The first message, kept or new, that `match` takes (it is dropped).
  template <class F>
  std::string Wait(F match) {
    const auto deadline = std::chrono::steady_clock::now() + kPageBound;
    for (;;) {
      for (auto it = messages_.begin(); it != messages_.end(); ++it)
        if (match(*it)) {
          std::string m = *it;
          messages_.erase(it);
          return m;
        }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char buf[65536];
      const ssize_t n = read(from_, buf, sizeof buf);
      if (n <= 0) return "";
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i]) {
          partial_ += buf[i];
        } else {
          messages_.push_back(partial_);
          partial_.clear();
        }
      }
    }
  }

  std::string folder_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int last_id_ = 0;
  std::string session_;
  std::string partial_;
  std::deque<std::string> messages_;
};

std::string Snmp(const std::vector<std::string>& args) {
  const run_result r = RunProgram(args);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

bool Lit(const std::vector<std::string>& rows) {
  for (const std::string& r : rows)
    if (r.find('#') != std::string::npos) return true;
  return false;
}

TEST(WebBrowser, EachPageOpensAndTheMessageFormRunsAMessage) {
  if (access(kChromium, X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
  for (const char* tool : {"/usr/bin/snmpset", "/usr/bin/snmpget"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";

  signctl_process controller;
  const uint16_t web_port = FreePort();
  controller.SetBench("sign factory\nweb on\n");
  controller.MapPort(80, web_port);
  ASSERT_TRUE(controller.Start()) << controller.Output();
  const std::string site = "http://127.0.0.1:" + std::to_string(web_port) + "/";
  EXPECT_NE(controller.Output().find("bench: web pages on " + site + "\n"), std::string::npos)
      << controller.Output();

  // A message to run from the page: changeable message 1.
  const std::string agent = controller.Agent(), m = "1.3.6.1.4.1.1206.4.2.3.5.8.1";
  Snmp({"/usr/bin/snmpset", "-v2c", "-c", "Fernly", agent, m + ".9.3.1", "i", "6"});
  Snmp({"/usr/bin/snmpset", "-v2c", "-c", "Fernly", agent, m + ".3.3.1", "s", "WEB", m + ".4.3.1", "s", "tmc"});
  Snmp({"/usr/bin/snmpset", "-v2c", "-c", "Fernly", agent, m + ".9.3.1", "i", "7"});
  ASSERT_EQ(Snmp({"/usr/bin/snmpget", "-v2c", "-c", "fernly", "-Oqv", agent, m + ".9.3.1"}), "4\n");
  ASSERT_FALSE(Lit(sign_picture_rows(controller.Folder() + "/sign.png"))) << "the sign starts blank";

  headless_browser browser;
  ASSERT_TRUE(browser.Start()) << browser.Log();
  char credentials[64];
  uint32_t length = 0;
  const std::string user_password = ":quillfeathers";  // no user name; the administrator community
  base64_encode(user_password.data(), static_cast<uint32_t>(user_password.size()), credentials, sizeof credentials,
                &length);
  ASSERT_TRUE(browser.SendHeader("Authorization", "Basic " + std::string(credentials, length)));

  const struct {
    const char* page;
    std::vector<std::string> texts;
  } pages[] = {
      {"", {"QUORVANTIS", "Sign Status", "Running Message:\tBlank", "Control Mode:\tCentral",
            "Firmware Rev:\t1.9.4588.42", "Sign Address:\t1", "Brightness:\tAuto"}},
      {"message.html", {"Messaging", "Message #", "Status", "Quick"}},
      {"quick.html", {"Quick Message", "Page One:", "Page Two:"}},
      {"diag.html", {"Sign Diagnostics", "Pixel Test", "Uptime"}},
      {"view.html", {"View Message"}},
      {"list.html", {"Message List", "1) WEB"}},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    const std::string text = browser.Open(site + p.page);
    for (const std::string& t : p.texts) EXPECT_NE(text.find(t), std::string::npos) << t << " in:\n" << text;
  }

  // The message page's form, as a person fills it in: message 1, Run.
  ASSERT_NE(browser.Open(site + "message.html").find("Message #"), std::string::npos);
  const std::string answer = browser.Submit(
      "document.getElementById('number').value = '1';"
      "document.querySelector('input[type=submit]').click();");
  EXPECT_NE(answer.find("Sign Status"), std::string::npos) << "answered with the status page:\n" << answer;
  // The sign runs changeable message 1 and shows it, and the status page
  // says so.
  std::vector<std::string> rows;
  for (int i = 0; i < 100 && !Lit(rows); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rows = sign_picture_rows(controller.Folder() + "/sign.png");
  }
  EXPECT_TRUE(Lit(rows)) << "the message on the sign";
  EXPECT_EQ(Snmp({"/usr/bin/snmpget", "-v2c", "-c", "fernly", "-Oqv", "-Ox", agent, "1.3.6.1.4.1.1206.4.2.3.6.5.0"})
                .substr(0, 9),
            "\"03 00 01") << "dmsMsgTableSource: memory type 3, message 1";
  const std::string status = browser.Open(site);
  EXPECT_NE(status.find("Running Message:\tChangeable 1"), std::string::npos) << status;
}

}  // namespace
