// The monitor's boot and the board's restarts: what the state folder keeps,
// the defragment asked for through the UART0 scratch register, the
// boot-loader installation, the start-up script, the restart actions, the
// hardware watchdog and the board clock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "monitor_fixture.h"
#include "rtos_host.h"
#include "tx_api.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string BootImage(const std::string& version, size_t body = 1000) {
  std::string img = "BOOTIMG1";
  uint32_t len = static_cast<uint32_t>(8 + 4 + 48 + body + 4);
  for (int s = 24; s >= 0; s -= 8) img += char(len >> s);
  std::string text = version;
  text.resize(48, '\0');
  img += text;
  for (size_t i = 0; i < body; ++i) img += char(i * 7);
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(img.data()), img.size()));
  for (int s = 24; s >= 0; s -= 8) img += char(crc >> s);
  return img;
}

using BootTest = MonitorTest;

TEST_F(BootTest, FilesEnvironmentAndImageSizeSurviveARestart) {
  config_.flash_size = 1u << 20;
  Boot();
  ASSERT_EQ(Add("CONFIG.XML", "<cfg/>", "p"), TFS_OKAY);
  ASSERT_EQ(mon_tfsadd("nv1.dat", nullptr, "i", nullptr, 4096), TFS_OKAY);
  uint8_t marker = 0x7F;
  ASSERT_EQ(mon_tfsipmod("nv1.dat", &marker, 0, 1), TFS_OKAY);
  ASSERT_EQ(mon_setenv("IPADD", "10.1.2.3"), 0);
  // A larger part keeps the image's files and gives the rest as erased
  // flash; a smaller one never cuts an image.
  for (uint32_t size : {2u << 20, 512u << 10}) {
    config_.flash_size = size;
    Restart();
    EXPECT_EQ(monitor::flash_size(), 2u << 20) << size;
    EXPECT_EQ(std::filesystem::file_size(Path(monitor::FLASH_FILE)), 2u << 20) << size;
    EXPECT_EQ(Data("CONFIG.XML"), "<cfg/>") << size;
    EXPECT_EQ(mon_tfsstat("CONFIG.XML")->flags, TFS_FLAG_P) << size;
    EXPECT_EQ(Data("nv1.dat")[0], '\x7F') << size;
    EXPECT_STREQ(mon_getenv("IPADD"), "10.1.2.3") << size;
  }
}

// An image cut short (a copy that stopped, a full disk) is the flash with
// its missing bytes erased: the files before the cut stay whole, a file
// reaching past it stays a file with erased bytes at its end, and the free
// room is the whole part's.
TEST_F(BootTest, AnImageCutShortIsBroughtToTheFlashSizeAsErasedFlash) {
  config_.flash_size = 1u << 20;
  Boot();
  ASSERT_EQ(Add("CONFIG.XML", "<cfg/>", "p"), TFS_OKAY);
  const std::string journal(200000, 'j');
  ASSERT_EQ(Add("nv1.dat", journal, "i"), TFS_OKAY);
  const tfs_header* h = mon_tfsstat("nv1.dat");
  ASSERT_NE(h, nullptr);
  const uint32_t journal_at =
      static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(h) - monitor::flash_bytes()) + h->hdr_size;
  monitor::shutdown();
  const std::string image = Path(monitor::FLASH_FILE);
  std::string whole;
  {
    std::ifstream in(image, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(whole.size(), 1u << 20);
  // Each cut: how much of nv1.dat's data is left (-1: its header is cut,
  // so there is no such file) and whether CONFIG.XML is.
  struct cut {
    uint32_t length;
    int journal_kept;
    bool config;
  } cuts[] = {
      {journal_at + 200000 + 1000, 200000, true},
      {journal_at + 1000, 1000, true},
      {journal_at - 20, -1, true},
      {0, -1, false},
  };
  for (const cut& c : cuts) {
    std::ofstream(image, std::ios::binary | std::ios::trunc).write(whole.data(), c.length);
    Boot();
    EXPECT_EQ(monitor::flash_size(), 1u << 20) << c.length;
    EXPECT_EQ(std::filesystem::file_size(image), 1u << 20) << c.length;
    const uint8_t* flash = monitor::flash_bytes();
    for (uint32_t at = c.length; at < (1u << 20); at += 4093) ASSERT_EQ(flash[at], 0xFF) << c.length << " at " << at;
    EXPECT_EQ(Data("CONFIG.XML"), c.config ? "<cfg/>" : "<none>") << c.length;
    const std::string left = Data("nv1.dat");
    if (c.journal_kept < 0) {
      EXPECT_EQ(left, "<none>") << c.length;
    } else {
      ASSERT_EQ(left.size(), journal.size()) << c.length;
      const size_t kept = static_cast<size_t>(c.journal_kept);
      EXPECT_EQ(left.substr(0, kept), journal.substr(0, kept)) << c.length;
      EXPECT_EQ(left.find_first_not_of('\xFF', kept), std::string::npos) << c.length;
    }
    // Room for a file of nearly the whole part.
    EXPECT_EQ(Add("big.bin", std::string(600u << 10, 'b')), TFS_OKAY) << c.length;
    monitor::shutdown();
  }
}

TEST_F(BootTest, FreshBoardEnvironmentAndChanges) {
  Boot();
  EXPECT_STREQ(mon_getenv("ETHERADD"), "02:00:00:00:00:01");
  EXPECT_STREQ(mon_getenv("NETMASK"), "255.255.255.0");
  EXPECT_EQ(mon_getenv("NOSUCH"), nullptr);
  const char* before = mon_getenv("GIPADD");
  ASSERT_EQ(mon_setenv("GIPADD", "0.0.0.0"), 0);
  EXPECT_STREQ(before, "192.168.1.1");  // a text handed out stays valid
  EXPECT_EQ(mon_setenv("bad name", "x"), -1);
  EXPECT_EQ(mon_setenv("X", "line\nbreak"), -1);
  EXPECT_EQ(mon_setenv(nullptr, "x"), -1);
  ASSERT_EQ(mon_setenv("NETMASK", nullptr), 0);
  Restart();
  EXPECT_STREQ(mon_getenv("GIPADD"), "0.0.0.0");
  EXPECT_EQ(mon_getenv("NETMASK"), nullptr);
}

TEST_F(BootTest, StartupScriptRunsAtBoot) {
  Boot();
  ASSERT_EQ(Add("monrc", "set IPADD 172.16.1.5\r\nset NETMASK 255.255.0.0\r\nset ETHERADD 00:1A:2B:3C:4D:5E\r\n", "e"),
            TFS_OKAY);
  EXPECT_STREQ(mon_getenv("IPADD"), "192.168.1.20");
  Restart();
  EXPECT_STREQ(mon_getenv("IPADD"), "172.16.1.5");
  EXPECT_STREQ(mon_getenv("NETMASK"), "255.255.0.0");
  EXPECT_STREQ(mon_getenv("ETHERADD"), "00:1A:2B:3C:4D:5E");
}

TEST_F(BootTest, ScratchBitAsksTheNextBootToDefragment) {
  Boot();
  ASSERT_EQ(Add("a", std::string(5000, 'a')), TFS_OKAY);
  ASSERT_EQ(Add("b", "b"), TFS_OKAY);
  ASSERT_EQ(mon_tfsunlink("a"), TFS_OKAY);
  const int32_t dead = mon_tfsctrl(TFS_CTRL_DEAD, 0, 0);
  ASSERT_GT(dead, 0);

  // A restart without the bit keeps the dead space.
  monitor::set_scratch(0x40);
  mon_restart(0);
  Restart();
  EXPECT_EQ(mon_tfsctrl(TFS_CTRL_DEAD, 0, 0), dead);
  EXPECT_EQ(monitor::scratch(), 0x40);

  monitor::set_scratch(0x41);
  mon_restart(0);
  Restart();
  EXPECT_EQ(mon_tfsctrl(TFS_CTRL_DEAD, 0, 0), 0);
  EXPECT_EQ(Data("b"), "b");
  // The request is consumed; the other bits stay.
  EXPECT_EQ(monitor::scratch(), 0x40);
}

// A memory folder (the fuzz target's) is read and written as the host's
// folder is: from the same files, the same boots and changes leave the same
// files, byte for byte.
TEST_F(BootTest, AMemoryFolderIsReadAndWrittenAsTheHostFolder) {
  config_.flash_size = 8192;
  Boot();
  ASSERT_EQ(Add("a", std::string(3000, 'a')), TFS_OKAY);
  ASSERT_EQ(Add("monrc", "set GIPADD 10.0.0.1\n"), TFS_OKAY);
  ASSERT_EQ(mon_tfsunlink("a"), TFS_OKAY);
  ASSERT_EQ(Add("b", std::string(2000, 'b')), TFS_OKAY);
  monitor::shutdown();
  // An image cut inside b, an environment with lines to skip, and a state
  // that asks for a defragment.
  std::filesystem::resize_file(Path(monitor::FLASH_FILE), 4000);
  std::ofstream(Path(monitor::ENV_FILE)) << "IPADD=10.0.0.9\nbad name=1\nno value\nNETMASK=255.0.0.0";
  std::ofstream(Path(monitor::STATE_FILE)) << "version=boot monitor 9.9 (test)\nscratch=1\n";
  std::map<std::string, std::string> memory;
  for (const char* f : {monitor::FLASH_FILE, monitor::ENV_FILE, monitor::STATE_FILE}) memory[f] = ReadFile(Path(f));

  auto steps = [&] {
    std::string seen;
    Restart();
    EXPECT_EQ(mon_setenv("X", "1"), 0);
    EXPECT_EQ(Add("c", "c"), TFS_OKAY);
    EXPECT_EQ(mon_tfsctrl(TFS_CTRL_DEFRAG, 0, 0), TFS_OKAY);
    Restart();
    for (tfs_header* h = mon_tfsnext(nullptr); h; h = mon_tfsnext(h))
      seen += std::string(h->name) + "=" + Data(h->name).substr(0, 8) + ";";
    for (const char* v : {"IPADD", "NETMASK", "GIPADD", "X"})
      seen += std::string(mon_getenv(v) ? mon_getenv(v) : "-") + ";";
    seen += mon_version();
    monitor::shutdown();
    return seen;
  };
  const std::string on_host = steps();
  config_.memory_folder = &memory;
  EXPECT_EQ(steps(), on_host);
  EXPECT_NE(on_host.find("c=c;10.0.0.9;255.0.0.0;10.0.0.1;1;boot monitor 9.9 (test)"), std::string::npos) << on_host;
  for (const char* f : {monitor::FLASH_FILE, monitor::ENV_FILE, monitor::STATE_FILE})
    EXPECT_EQ(memory[f], ReadFile(Path(f))) << f;
  EXPECT_EQ(memory[monitor::FLASH_FILE].size(), 8192u);
}

TEST_F(BootTest, StoredBootLoaderBecomesTheMonitorAtARestartOfKind1) {
  config_.version = "Jan  3 2005 10:00:00, old monitor";
  Boot();
  EXPECT_STREQ(mon_version(), "Jan  3 2005 10:00:00, old monitor");
  const std::string image = BootImage("Nov 20 2006 09:41:07, new monitor");
  ASSERT_EQ(mon_tfsadd(monitor::BOOTLOADER_FILE, nullptr, nullptr, image.data(), uint32_t(image.size())), TFS_OKAY);

  // Kind 0 leaves the file where it is.
  mon_restart(0);
  Restart();
  EXPECT_STREQ(mon_version(), "Jan  3 2005 10:00:00, old monitor");

  mon_restart(1);
  EXPECT_EQ(monitor::last_restart(), monitor::restart_kind::bootloader);
  Restart();
  EXPECT_STREQ(mon_version(), "Nov 20 2006 09:41:07, new monitor");
  EXPECT_EQ(mon_tfsstat(monitor::BOOTLOADER_FILE), nullptr);
  Restart();
  EXPECT_STREQ(mon_version(), "Nov 20 2006 09:41:07, new monitor");
}

TEST_F(BootTest, DamagedBootLoaderIsRefused) {
  config_.version = "Jan  3 2005 10:00:00, old monitor";
  Boot();
  std::string image = BootImage("Nov 20 2006 09:41:07, new monitor");
  image[100] ^= 1;
  ASSERT_EQ(mon_tfsadd(monitor::BOOTLOADER_FILE, nullptr, nullptr, image.data(), uint32_t(image.size())), TFS_OKAY);
  mon_restart(1);
  Restart();
  EXPECT_STREQ(mon_version(), "Jan  3 2005 10:00:00, old monitor");
  EXPECT_NE(monitor::console_output().find("KB90521.BIN refused"), std::string::npos);
}

TEST_F(BootTest, RecordedRestartCallsTheHook) {
  std::vector<monitor::restart_kind> seen;
  config_.restart_hook = [&](monitor::restart_kind k) { seen.push_back(k); };
  Boot();
  mon_restart(0);
  mon_restart(1);
  mon_restart(7);
  EXPECT_EQ(seen, (std::vector<monitor::restart_kind>{monitor::restart_kind::application,
                                                      monitor::restart_kind::bootloader,
                                                      monitor::restart_kind::application}));
  EXPECT_EQ(monitor::restart_count(), 3u);
}

// The death tests fork here: no kernel runs, and the child writes into this
// test's state folder.
TEST_F(BootTest, ExitRestartEndsTheProcessAndReportsTheKind) {
  config_.on_restart = monitor::restart_action::exit;
  Boot();
  EXPECT_EXIT(mon_restart(1), ::testing::ExitedWithCode(monitor::RESTART_EXIT_STATUS + 1),
              "monitor: restart \\(bootloader\\)");
  EXPECT_NE(ReadFile(Path(monitor::STATE_FILE)).find("last_restart=bootloader"), std::string::npos);
}

TEST_F(BootTest, ExecRestartRunsTheProgramAgain) {
  config_.on_restart = monitor::restart_action::exec;
  // The program run again is this test program, asked to run nothing.
  config_.argv = {"monitor_tests", "--gtest_filter=NoSuchTest.Nothing"};
  Boot();
  EXPECT_EXIT(mon_restart(0), ::testing::ExitedWithCode(0), "");
}

// What the program run again finds open: the descriptors the restart keeps
// (the state folder's lock), and none of the others. The restart runs this
// test program on the test below, which looks at them.
TEST_F(BootTest, ExecRestartKeepsOnlyTheDescriptorsAskedFor) {
  const int kept = open(Path("kept").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  const int other = open(Path("other").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(kept, 0);
  ASSERT_GE(other, 0);
  config_.on_restart = monitor::restart_action::exec;
  config_.argv = {"monitor_tests", "--gtest_filter=ExecRestartHelper.AfterAnExecRestart"};
  config_.keep_descriptors = {kept};
  Boot();
  auto inode = [](int fd) {
    struct stat st {};
    fstat(fd, &st);
    return std::to_string(st.st_ino);
  };
  const std::string look = std::to_string(kept) + " " + inode(kept) + " " + std::to_string(other) + " " + inode(other);
  EXPECT_EXIT(
      {
        setenv("MONITOR_TEST_DESCRIPTORS", look.c_str(), 1);
        mon_restart(0);
      },
      ::testing::ExitedWithCode(0), "");
  close(kept);
  close(other);
}

TEST(ExecRestartHelper, AfterAnExecRestart) {
  const char* look = std::getenv("MONITOR_TEST_DESCRIPTORS");
  if (!look) GTEST_SKIP() << "run by ExecRestartKeepsOnlyTheDescriptorsAskedFor";
  int kept = -1, other = -1;
  unsigned long kept_inode = 0, other_inode = 0;
  ASSERT_EQ(std::sscanf(look, "%d %lu %d %lu", &kept, &kept_inode, &other, &other_inode), 4);
  struct stat st {};
  ASSERT_EQ(fstat(kept, &st), 0);
  EXPECT_EQ(st.st_ino, kept_inode);
  EXPECT_TRUE(fstat(other, &st) != 0 || st.st_ino != other_inode);
}

TEST_F(BootTest, BoardClockRunsFromTheHostAndReadsItAtEveryStart) {
  int64_t now = 1700000000;  // 2023-11-14 22:13:20 UTC, a Tuesday
  config_.host_time = [&] { return now; };
  Boot();
  uint32_t d[10];
  ASSERT_EQ(mon_clock_get(d), 0);
  EXPECT_EQ(std::vector<uint32_t>(d, d + 10), (std::vector<uint32_t>{20, 13, 22, 14, 10, 123, 2, 317, 0, 0}));
  // Set to 2030-01-01 00:00:00; an hour later it reads 01:00.
  uint32_t set[10] = {0, 0, 0, 1, 0, 130, 0, 0, 0, 0};
  ASSERT_EQ(mon_clock_set(set), 0);
  now += 3600;
  ASSERT_EQ(mon_clock_get(d), 0);
  EXPECT_EQ(d[2], 1u);
  EXPECT_EQ(d[3], 1u);
  EXPECT_EQ(d[4], 0u);
  EXPECT_EQ(d[5], 130u);
  // A start reads the host's clock again, to the second: 23:13:20.
  Restart();
  ASSERT_EQ(mon_clock_get(d), 0);
  EXPECT_EQ(std::vector<uint32_t>(d, d + 10), (std::vector<uint32_t>{20, 13, 23, 14, 10, 123, 2, 317, 0, 0}));
  uint32_t bad[10] = {0, 0, 25, 1, 0, 130, 0, 0, 0, 0};
  EXPECT_EQ(mon_clock_set(bad), -1);
  EXPECT_EQ(mon_clock_get(nullptr), -1);
}

TEST_F(BootTest, NumberedServices) {
  config_.board_temperature = -5;
  Boot();
  EXPECT_EQ(mon_service57(), -5);
  EXPECT_EQ(mon_service31(0, 18), 0);
  EXPECT_EQ(mon_service53(2, 9600, 8, 0), -1);
  EXPECT_EQ(mon_service53(0, 0, 8, 0), -1);
}

// ---- hardware watchdog on the kernel's manual clock

class HardwareWatchdogTest : public KernelMonitorTest {
 protected:
  void SetUp() override {
    KernelMonitorTest::SetUp();
    config_.watchdog_timeout_ms = 2000;
    config_.restart_hook = [this](monitor::restart_kind k) { kinds_.push_back(k); };
    Boot();
  }
  std::vector<monitor::restart_kind> kinds_;
};

TEST_F(HardwareWatchdogTest, RestartsTheBoardWhenNotServicedInTime) {
  EXPECT_FALSE(monitor::watchdog_enabled());
  rtos::advance(1000);
  EXPECT_FALSE(monitor::watchdog_poll());  // off at power-up
  EXPECT_EQ(mon_watchdog_enable(1), 0);
  for (int i = 0; i < 20; ++i) {
    rtos::advance(150);
    EXPECT_FALSE(monitor::watchdog_poll());
    mon_watchdog();
  }
  EXPECT_EQ(monitor::watchdog_kicks(), 20u);
  rtos::advance(200);
  EXPECT_FALSE(monitor::watchdog_poll());
  rtos::advance(1);
  EXPECT_TRUE(monitor::watchdog_poll());
  EXPECT_EQ(kinds_, std::vector<monitor::restart_kind>{monitor::restart_kind::watchdog});
  EXPECT_EQ(monitor::last_restart(), monitor::restart_kind::watchdog);
  EXPECT_FALSE(monitor::watchdog_enabled());
}

TEST_F(HardwareWatchdogTest, SwitchOffAndBack) {
  struct Row {
    int mode;
    int previous;
    bool after;
  } rows[] = {{1, 0, true}, {0, 1, false}, {0xFF, 0, true}, {0, 1, false}, {0, 0, false}, {0xFF, 0, false},
              {1, 0, true}};
  for (const Row& r : rows) {
    EXPECT_EQ(mon_watchdog_enable(r.mode), r.previous) << r.mode;
    EXPECT_EQ(monitor::watchdog_enabled(), r.after) << r.mode;
  }
  // While off, no time-out.
  mon_watchdog_enable(0);
  rtos::advance(1000);
  EXPECT_FALSE(monitor::watchdog_poll());
  // Switching on starts a fresh period.
  mon_watchdog_enable(1);
  rtos::advance(200);
  EXPECT_FALSE(monitor::watchdog_poll());
}

}  // namespace
