// Fuzz target: arbitrary bytes as the contents of a data key (the rest of
// the key erased). The key is scanned as the panel does on insertion, then
// every install job runs against flash files in memory.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/datakey/datakey_memory.h"

namespace {

constexpr uint32_t KEY_SIZE = 1u << 20;

// Erasing the whole megabyte took most of each run: the key remembers how
// far the last input (and any job) wrote, and only that much is erased.
class fuzz_key : public CDataKeyInMemory {
 public:
  fuzz_key() : CDataKeyInMemory(KEY_SIZE) {}
  bool Write(uint32_t offset, const uint8_t* data, uint32_t length) override {
    if (offset < bytes.size()) dirty = std::max<size_t>(dirty, std::min<size_t>(bytes.size(), size_t(offset) + length));
    return CDataKeyInMemory::Write(offset, data, length);
  }
  void Fill(const uint8_t* data, size_t size) {
    std::memset(bytes.data(), 0xFF, dirty);
    dirty = std::min<size_t>(size, bytes.size());
    if (dirty) std::memcpy(bytes.data(), data, dirty);
  }

 private:
  size_t dirty = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz_key key;
  static CDataKeyFlashInMemory flash;
  key.Fill(data, size);
  flash.files.clear();
  flash.files["SIGN.EXE"] = {1, 2, 3};
  flash.files["CONFIG.XML"] = {4, 5, 6};

  CDataKeyJobs jobs(&key, &flash);
  jobs.KeyCheck();
  if (jobs.GetState() != CDataKeyJobs::RECORDS) return 0;
  for (auto job : {CDataKeyJobs::UPDATE_CONFIG, CDataKeyJobs::UPDATE_HEX, CDataKeyJobs::UPDATE_FIRMWARE}) {
    jobs.SetState(CDataKeyJobs::RECORDS);
    jobs.Run(job);
    if (jobs.GetState() < CDataKeyJobs::SUCCESS) __builtin_trap();
  }
  return 0;
}
