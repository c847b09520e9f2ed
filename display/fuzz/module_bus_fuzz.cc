// Fuzz target: the bytes the display modules' link sends back through the
// EPLD's FIFO, into the module bus's stream, parsed into frames and handed
// through the display core to a face of 2 x 4 modules and its diagnostics
// (the unit tests' diagnostics fixture). The first byte gives how many
// bytes arrive between two runs of the bus's job; a diagnostics tick
// follows each run that handed on a frame. Every input starts on a face
// as opened (opened afresh after an input that handed on a frame).
//
// One kept kernel thread does all of an input: it takes the bytes as the
// receive interrupt would and runs the job as the job queue's thread
// would, so that no input passes control between threads. A tick costs
// far more than a byte, so ticks follow frames, not runs, and an input
// gets at most kMaxTicks of them; bytes past what the stream's ring holds
// are not read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "display/tests/diag_fixture.h"
#include "frame/fuzz/fuzz_thread.h"

namespace {

constexpr uint32_t kMaxTicks = 8;

class Harness : public DiagTest {
 public:
  void TestBody() override {}
  void Start() {
    SetUp();
    trace_set_sink([](int, const char*) {});
    // Short table lines: the tables are stored on every tick.
    SetNv(nv::quorDiagLineSize, 64);
    OpenFace();
    bus_.SetQueue(nullptr);
    thread_.start();
  }
  void Run(const uint8_t* data, size_t size) {
    size = std::min<size_t>(size, 1 + stream_ksr7100::RING_SIZE);
    thread_.run([&] {
      // A frame cut off at the end of the last input does not carry over.
      stream_.PowerOn();
      // Only a frame reaches the face and its diagnostics (ticks follow
      // frames): after an input without one they are as they were opened.
      if (touched_) Reopen();
      touched_ = false;
      const size_t chunk = data[0] ? data[0] : 1;
      uint32_t ticks = 0;
      for (size_t at = 1; at < size; at += chunk) {
        const size_t end = std::min(at + chunk, size);
        for (size_t i = at; i < end; ++i) bus_.ReceiveByte(data[i]);
        // The bus's job, counting the frames it hands on.
        uint32_t frames = 0;
        disp::packet* p = nullptr;
        while (stream_.Read(&p))
          if (p) {
            core_.Dispatch(p, &bus_);
            ++frames;
          }
        if (frames) touched_ = true;
        if (frames && ticks < kMaxTicks) {
          diag_.Tick();
          ++ticks;
        }
      }
    });
    board::can_fifo().take_packets();
  }

 private:
  // The face and its diagnostics as opened.
  void Reopen() {
    core_.DetachFace(&face_);
    face_.Close();
    face_.Open(&desc_);
    core_.AttachFace(&face_);
  }
  bool touched_ = false;
  fuzz_thread thread_;
};

Harness* g_harness;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_harness = new Harness;
  g_harness->Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  g_harness->Run(data, size);
  return 0;
}
