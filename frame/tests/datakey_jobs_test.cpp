// The data-key jobs against the board's key model: save, scan and install
// round trips, damaged and hostile keys, pulled keys and failing erases, and
// the single worker.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "board_fixture.h"
#include "frame/datakey/datakey_jobs.h"

namespace {

using J = CDataKeyJobs;

// Flash files in memory.
class FakeFlash : public DataKeyFlash {
 public:
  // Holds one file as Load hands it back: its bytes, its flags and its time; Create always stores
  // a time of 0.
  struct File {
    std::vector<uint8_t> data;
    uint32_t flags = 0;
    uint32_t time = 0;
  };
  // Keyed by file name; the tests seed and inspect this map directly instead of going through the
  // interface.
  std::map<std::string, File> files;
  // Name given back by FirmwareFile; an empty name makes FirmwareFile report failure.
  std::string firmware = "SIGN.EXE";
  // When set, every Create fails; the last part of FailuresEndInTheirStates uses this to reach
  // WRITE_ERROR.
  bool fail_create = false;
  // The one work buffer TakeBlock lends out, J::BLOCK bytes plus 64 more, all preset to 0xA5 so a
  // test can see which bytes a job wrote.
  std::vector<uint8_t> block = std::vector<uint8_t>(J::BLOCK + 64, 0xA5);
  // Count of blocks on loan; the tests expect 0 after each job to show the block came back, and
  // set it to 1 to force NO_MEMORY.
  int blocks_out = 0;
  // Net count of Quiet(true) minus Quiet(false) calls; 0 after a job means each quiet period was
  // ended.
  int quiet = 0;

  bool FirmwareFile(std::string* name) override {
    *name = firmware;
    return !firmware.empty();
  }
  bool Exists(const std::string& name) override { return files.count(name) != 0; }
  // Copies the stored bytes, flags and time out, so later changes to the map do not reach the
  // caller's copy.
  bool Load(const std::string& name, std::vector<uint8_t>* data, uint32_t* flags, uint32_t* time) override {
    auto it = files.find(name);
    if (it == files.end()) return false;
    *data = it->second.data;
    *flags = it->second.flags;
    *time = it->second.time;
    return true;
  }
  // Replaces any file of the same name, so an install over an existing file needs no Remove first.
  bool Create(const std::string& name, uint32_t flags, const uint8_t* data, uint32_t size) override {
    if (fail_create) return false;
    files[name] = {std::vector<uint8_t>(data, data + size), flags, 0};
    return true;
  }
  bool Remove(const std::string& name) override { return files.erase(name) != 0; }
  // Only one block exists: a second request while it is out gets nullptr.
  uint8_t* TakeBlock() override {
    if (blocks_out) return nullptr;
    ++blocks_out;
    return block.data();
  }
  // The pointer is ignored; only the loan count drops.
  void ReleaseBlock(uint8_t*) override { --blocks_out; }
  void Quiet(bool on) override { quiet += on ? 1 : -1; }
};

// Deterministic test bytes, each the low byte of (i * seed) >> 3; for example, i = 8 and seed = 7
// give 56 >> 3 = 7.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * seed) >> 3);
  return v;
}

// A record as a foreign writer might lay it down: any declared size.
std::vector<uint8_t> Record(const char* name, const std::vector<uint8_t>& data, uint32_t next, uint32_t declared) {
  // Builds a compressed record by hand, so the declared size and the next link can disagree with
  // the real data: the body is zlib level 9, its CRC covers the compressed bytes, and the header
  // follows at the front.
  std::vector<uint8_t> body(compressBound(data.size()));
  uLongf n = body.size();
  compress2(body.data(), &n, data.data(), data.size(), 9);
  body.resize(n);
  DataKeyRecord h;
  h.body_size = static_cast<uint32_t>(n);
  h.flags = 0x8040;
  h.body_crc = data_key_crc32(body.data(), h.body_size, 0);
  std::snprintf(h.name, sizeof(h.name), "%s", name);
  std::snprintf(h.info, sizeof(h.info), "7.7");
  h.size = declared;
  h.header_crc = h.ComputeHeaderCrc();
  h.next = next;
  std::vector<uint8_t> out(DataKeyRecord::HEADER);
  h.Encode(out.data());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Each test starts a board with a 1 MB key inserted, and a flash holding a 300000-byte firmware
// image and a 5000-byte configuration.
class DataKeyJobsTest : public BoardTest {
 protected:
  void SetUp() override {
    board::board_config c;
    c.datakey.inserted = true;
    c.datakey.size = 1u << 20;
    StartBoard(c);
    key().set_timing(1, 5);
    flash.files["SIGN.EXE"] = {Pattern(300000, 7), 0x400540, 0x12345678};
    flash.files["CONFIG.XML"] = {Pattern(5000, 3), 0x400000, 42};
  }
  board::datakey_memory& key() { return board::datakey_key(); }
  // The jobs run inside a kernel thread; ASSERT_TRUE fails the test if the thread could not be
  // run.
  void InThread(const std::function<void()>& fn) { ASSERT_TRUE(rtos::run_in_thread(fn)); }
  void Save() { InThread([&] { jobs.SaveToKey(); }); }
  void Check() { InThread([&] { jobs.KeyCheck(); }); }
  // Reads a big-endian word from key memory; for example, the bytes 00 00 01 2C give 300.
  uint32_t Get32(uint32_t at) {
    auto b = key().peek(at, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  }

  CDataKeyMedium medium;
  FakeFlash flash;
  // Declared after medium and flash, so both are built before jobs receives pointers to them.
  CDataKeyJobs jobs{&medium, &flash};
};

TEST_F(DataKeyJobsTest, SaveScanAndInstallRoundTrip) {
  Save();
  EXPECT_EQ(jobs.GetState(), J::SUCCESS);
  EXPECT_EQ(flash.blocks_out, 0);
  // Two records: firmware at 0, CONFIG.XML at the next page boundary, last.
  uint32_t body = Get32(4), next = Get32(24);
  // The second record starts at the first 256-byte boundary at or past body + 220; for example,
  // body = 100000 gives 100475 & ~255 = 100352.
  EXPECT_EQ(next, (body + 475) & ~255u);
  EXPECT_EQ(Get32(8), 0x400540u | 0x8040u);  // the CRC flag is never stored
  EXPECT_EQ(Get32(20), 0x12345678u);
  // An erased link of 0xFFFFFFFF in the second record marks it as the last.
  EXPECT_EQ(Get32(next + 24), 0xFFFFFFFFu);

  // The state is set back to NO_KEY before each scan, which is how these tests get a fresh table
  // from Check.
  jobs.SetState(J::NO_KEY);
  Check();
  ASSERT_EQ(jobs.GetState(), J::RECORDS);
  ASSERT_EQ(jobs.Table().size(), 2u);
  EXPECT_EQ(jobs.Table()[1].offset, next);
  EXPECT_TRUE(jobs.HasFirmware());
  EXPECT_TRUE(jobs.HasConfig());
  EXPECT_FALSE(jobs.HasHex());
  EXPECT_EQ(jobs.KeyVersion(), "1.9.4588.42");

  // Install the configuration over a changed one.
  std::vector<uint8_t> config = flash.files["CONFIG.XML"].data;
  flash.files["CONFIG.XML"].data = {1, 2, 3};
  jobs.SetState(J::RECORDS);
  InThread([&] { jobs.UpdateConfig(); });
  EXPECT_EQ(jobs.GetState(), J::SUCCESS);
  EXPECT_EQ(flash.files["CONFIG.XML"].data, config);
  EXPECT_EQ(flash.files["CONFIG.XML"].flags, 0x408000u);  // the key's own flag cleared

  // Firmware: the existing configuration is folded back with flag "p".
  std::vector<uint8_t> firmware = flash.files["SIGN.EXE"].data;
  flash.files["SIGN.EXE"].data = {9};
  // The flash's configuration changes before the firmware install; afterwards it must be the same
  // three bytes with only FLAG_P set, and no CONFIG.BAK may remain.
  flash.files["CONFIG.XML"] = {{4, 5, 6}, 0, 0};
  jobs.SetState(J::RECORDS);
  InThread([&] { jobs.UpdateFirmware(); });
  EXPECT_EQ(jobs.GetState(), J::SUCCESS);
  EXPECT_EQ(flash.files["SIGN.EXE"].data, firmware);
  EXPECT_EQ(flash.files["CONFIG.XML"].data, (std::vector<uint8_t>{4, 5, 6}));
  EXPECT_EQ(flash.files["CONFIG.XML"].flags, uint32_t(DataKeyRecord::FLAG_P));
  EXPECT_FALSE(flash.Exists("CONFIG.BAK"));
  EXPECT_EQ(flash.quiet, 0);
  EXPECT_EQ(flash.blocks_out, 0);
}

TEST_F(DataKeyJobsTest, FailedFirmwareInstallStillFoldsTheBackupBack) {
  Save();
  jobs.SetState(J::NO_KEY);
  Check();
  flash.files["CONFIG.XML"] = {{4, 5, 6}, 0, 0};
  // Writes a zero byte at key offset 300, inside the firmware record's body, so the body CRC fails
  // during the install.
  key().poke(300, {0x00});  // inside the firmware body
  InThread([&] { jobs.UpdateFirmware(); });
  EXPECT_EQ(jobs.GetState(), J::CRC_ERROR);
  EXPECT_EQ(flash.files["CONFIG.XML"].data, (std::vector<uint8_t>{4, 5, 6}));
  EXPECT_FALSE(flash.Exists("CONFIG.BAK"));
}

TEST_F(DataKeyJobsTest, DamagedKeys) {
  struct Row {
    const char* what;
    uint32_t where;  // 0xFFFFFFFF: erase the whole key
    uint8_t state;
    size_t records;
  } rows[] = {
      {"erased", 0xFFFFFFFF, J::EMPTY, 0},
      {"first header", 40, J::EMPTY, 0},
      {"second header", 0, J::RECORDS, 1},  // offset filled in below
  };
  // Every row erases the whole key to 0xFF first, so nothing from the previous row survives.
  for (Row r : rows) {
    SCOPED_TRACE(r.what);
    key().poke(0, std::vector<uint8_t>(key().size(), 0xFF));
    if (r.where != 0xFFFFFFFF) {
      Save();
      // A where of 0 stands for byte 40 of the second record's header, found through the link at
      // offset 24.
      uint32_t at = r.where ? r.where : Get32(24) + 40;
      // Flips the lowest bit of one byte.
      key().poke(at, {static_cast<uint8_t>(key().peek(at, 1)[0] ^ 1)});
    }
    jobs.SetState(J::NO_KEY);
    Check();
    EXPECT_EQ(jobs.GetState(), r.state);
    EXPECT_EQ(jobs.Table().size(), r.records);
    // In no row does the configuration survive: either no record is left, or only the firmware
    // record before the damaged header is.
    EXPECT_FALSE(jobs.HasConfig());
  }
}

TEST_F(DataKeyJobsTest, InflateNeverWritesPastTheDeclaredSize) {
  std::vector<uint8_t> data = Pattern(4000, 5);
  // Both declared sizes are smaller than the 4000 bytes the body really inflates to.
  for (uint32_t declared : {1000u, 3999u}) {
    SCOPED_TRACE(declared);
    key().poke(0, std::vector<uint8_t>(key().size(), 0xFF));
    std::vector<uint8_t> record = Record("CONFIG.XML", data, 0xFFFFFFFF, declared);
    key().poke(0, record);
    // Refills the block with 0xA5 so each row checks only its own writes.
    std::fill(flash.block.begin(), flash.block.end(), 0xA5);
    jobs.SetState(J::NO_KEY);
    Check();
    ASSERT_EQ(jobs.GetState(), J::RECORDS);
    InThread([&] { jobs.UpdateConfig(); });
    EXPECT_EQ(jobs.GetState(), J::COMPRESSION_ERROR);
    // Behind the file lies the compressed body, read there and never
    // overwritten by the output.
    EXPECT_TRUE(std::equal(record.begin() + DataKeyRecord::HEADER, record.end(), flash.block.begin() + declared));
    // The failed install leaves the existing 5000-byte configuration in place.
    EXPECT_EQ(flash.files["CONFIG.XML"].data.size(), 5000u);
  }
  // A record that claims the whole block is refused outright.
  key().poke(0, std::vector<uint8_t>(key().size(), 0xFF));
  // Declares J::BLOCK bytes, which leaves no room behind the file; the job must fail without
  // taking a block.
  key().poke(0, Record("CONFIG.XML", data, 0xFFFFFFFF, J::BLOCK));
  jobs.SetState(J::NO_KEY);
  Check();
  InThread([&] { jobs.UpdateConfig(); });
  EXPECT_EQ(jobs.GetState(), J::COMPRESSION_ERROR);
  EXPECT_EQ(flash.blocks_out, 0);
}

TEST_F(DataKeyJobsTest, ScanIsBoundedAndNeedsIncreasingOffsets) {
  std::vector<uint8_t> data = Pattern(100, 3);
  struct Row {
    const char* what;
    std::vector<uint32_t> nexts;  // records at 0, 0x1000, 0x2000, ...
    size_t records;
  } rows[] = {
      {"loops to itself", {0}, 1},
      {"runs backwards", {0x1000, 0}, 2},
      {"into its own body", {0x10}, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    key().poke(0, std::vector<uint8_t>(key().size(), 0xFF));
    // Record i is written at i * 0x1000 with the link given in its row.
    for (size_t i = 0; i < r.nexts.size(); ++i) key().poke(i * 0x1000, Record("A.HEX", data, r.nexts[i], 100));
    jobs.SetState(J::NO_KEY);
    Check();
    EXPECT_EQ(jobs.GetState(), J::RECORDS);
    EXPECT_EQ(jobs.Table().size(), r.records);
  }
  // A damaged record after a good one, its size running past 4 GB and its
  // next record itself: the end must not wrap back onto it (the scan spun
  // on it for ever).
  DataKeyRecord damaged;
  damaged.body_size = 0xFFFFFF00;
  damaged.next = 0x1000;
  // A plain 32-bit sum of 0x1000 and 0xFFFFFF00 would wrap to 0xF00, below the record's own start;
  // End must not.
  ASSERT_GT(damaged.End(0x1000), 0x1000u);
  key().poke(0, std::vector<uint8_t>(key().size(), 0xFF));
  key().poke(0, Record("A.HEX", data, 0x1000, 100));
  std::vector<uint8_t> header(DataKeyRecord::HEADER);
  damaged.Encode(header.data());
  key().poke(0x1000, header);
  jobs.SetState(J::NO_KEY);
  Check();
  EXPECT_EQ(jobs.GetState(), J::RECORDS);
  EXPECT_EQ(jobs.Table().size(), 1u);
  // A long well-formed chain fills the table and stops.
  key().poke(0, std::vector<uint8_t>(key().size(), 0xFF));
  // Chains MAX_RECORDS + 5 records 0x400 apart, each linking to the next, so only the table limit
  // stops the scan.
  for (uint32_t i = 0; i < J::MAX_RECORDS + 5; ++i) key().poke(i * 0x400, Record("A.HEX", data, (i + 1) * 0x400, 100));
  jobs.SetState(J::NO_KEY);
  Check();
  EXPECT_EQ(jobs.Table().size(), J::MAX_RECORDS);
  EXPECT_TRUE(jobs.HasHex());
}

TEST_F(DataKeyJobsTest, HexUpdateClearsFlagP) {
  key().poke(0, Record("SIGNS.HEX", Pattern(700, 9), 0xFFFFFFFF, 700));
  Check();
  InThread([&] { jobs.UpdateHexFiles(); });
  EXPECT_EQ(jobs.GetState(), J::SUCCESS);
  EXPECT_EQ(flash.files["SIGNS.HEX"].data, Pattern(700, 9));
  EXPECT_EQ(flash.files["SIGNS.HEX"].flags, 0x8000u);
}

TEST_F(DataKeyJobsTest, FailuresEndInTheirStates) {
  struct Row {
    const char* what;
    std::function<void()> arrange;
    uint8_t state;
  } rows[] = {
      {"no config", [&] { flash.files.erase("CONFIG.XML"); }, J::NOT_FOUND},
      {"key pulled while writing", [&] { board::datakey().remove_after(2000); }, J::REMOVED},
      {"erase never ends", [&] { key().set_stuck_busy(true); }, J::REMOVED},
      {"no block", [&] { flash.blocks_out = 1; }, J::NO_MEMORY},
  };
  // SetUp does not reset flash: it refills the two seeded files, but blocks_out and quiet carry
  // over, so blocks_out is cleared before the board is rebuilt.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.arrange();
    Save();
    EXPECT_EQ(jobs.GetState(), r.state);
    EXPECT_EQ(flash.quiet, 0);
    flash.blocks_out = 0;
    TearDown();
    SetUp();
  }
  Save();
  jobs.SetState(J::NO_KEY);
  Check();
  // Set after the loop, so only the install at the end sees the failing Create.
  flash.fail_create = true;
  InThread([&] { jobs.UpdateConfig(); });
  EXPECT_EQ(jobs.GetState(), J::WRITE_ERROR);
}

TEST_F(DataKeyJobsTest, PullingTheKeyNeverStartsASecondWorker) {
  Save();
  jobs.SetState(J::NO_KEY);
  Check();
  ASSERT_EQ(jobs.GetState(), J::RECORDS);
  ASSERT_TRUE(jobs.StartWorker(J::UPDATE_CONFIG));
  // While the first worker lives, a second start is refused.
  EXPECT_FALSE(jobs.StartWorker(J::SAVE));
  rtos::advance(3);  // the worker is powering the key
  board::datakey().remove();
  // With the key pulled, Check shows NO_KEY even though the worker is still running.
  Check();
  EXPECT_EQ(jobs.GetState(), J::NO_KEY);
  board::datakey().insert(&key());
  Check();
  // No rescan while the old worker lives, so nothing to start.
  EXPECT_EQ(jobs.GetState(), J::NO_KEY);
  EXPECT_FALSE(jobs.StartWorker(J::SAVE));
  // Waits up to 200 steps of 10 ticks; the check relies on each finished state comparing at or
  // above SUCCESS.
  for (int i = 0; i < 200 && jobs.GetState() < J::SUCCESS; ++i) rtos::advance(10);
  EXPECT_GE(jobs.GetState(), J::SUCCESS);
  rtos::advance(2);
  // StopWorker reaps the finished worker; only then does Check scan the key again and find
  // records.
  EXPECT_TRUE(jobs.StopWorker());
  EXPECT_FALSE(jobs.WorkerAlive());
  Check();
  EXPECT_EQ(jobs.GetState(), J::RECORDS);
  ASSERT_TRUE(jobs.StartWorker(J::UPDATE_CONFIG));
  for (int i = 0; i < 200 && jobs.GetState() < J::SUCCESS; ++i) rtos::advance(10);
  EXPECT_EQ(jobs.GetState(), J::SUCCESS);
  rtos::advance(2);
  EXPECT_TRUE(jobs.StopWorker());
}

}  // namespace

namespace {

TEST_F(DataKeyJobsTest, ASaveCutShortByAPulledKeyShowsItsEndAndLeavesNoRecord) {
  board::datakey().remove_after(2000);
  ASSERT_TRUE(jobs.StartWorker(J::SAVE));
  for (int i = 0; i < 2000 && jobs.GetState() < J::SUCCESS; ++i) {
    rtos::advance(10);
    // Check is called between steps, the way a display polls while the save runs.
    Check();  // the panel's draws meanwhile
  }
  ASSERT_EQ(jobs.GetState(), J::REMOVED);
  rtos::advance(2);
  // Still shown with the key out, until a key reaps the worker.
  Check();
  EXPECT_EQ(jobs.GetState(), J::REMOVED);
  // The REMOVED result stays visible until StopWorker reaps the worker; after that, Check falls
  // back to NO_KEY.
  EXPECT_TRUE(jobs.StopWorker());
  Check();
  EXPECT_EQ(jobs.GetState(), J::NO_KEY);
  // The first record's body was written, its header page never was.
  board::datakey().insert(&key());
  Check();
  // Because no header was written, the reinserted key scans as EMPTY.
  EXPECT_EQ(jobs.GetState(), J::EMPTY);
  EXPECT_TRUE(jobs.Table().empty());
}

}  // namespace
