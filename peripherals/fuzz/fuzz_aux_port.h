// The AUX serial port of the fuzz targets of devices that sit there: what
// the device sends arrives a chunk at a time; what the controller sends is
// dropped. The port ops lend it as the AUX port (driver 2).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "frame/serial/serial_driver.h"
#include "peripherals/peripheral_hooks.h"

class FuzzAuxPort : public CSerialDriver {
 public:
  static constexpr uint32_t ID = 2;

  uint32_t PutTxByte(uint8_t) override { return 1; }
  uint32_t ReadByte(uint32_t* v) override {
    if (at >= available) return 0;
    *v = bytes[at++];
    return 1;
  }
  uint32_t Open(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 1; }
  uint32_t SetBaudRate(uint32_t) override { return 1; }

  // The line of an input; nothing of it has arrived yet.
  void Load(const uint8_t* data, size_t length) {
    bytes = data;
    size = length;
    at = available = 0;
  }
  // The next chunk arrives; false when the whole line had arrived already.
  bool Arrive(size_t chunk) {
    if (available >= size) return false;
    available = std::min(size, available + chunk);
    return true;
  }
  // Installs the port as the AUX port's driver.
  static void Install(FuzzAuxPort* port) {
    s_port = port;
    static const peripheral_port_ops ops = {
        [](uint32_t id) -> CSerialDriver* {
          if (id != ID || s_lent) return nullptr;
          s_lent = true;
          return s_port;
        },
        [](uint32_t id) -> uint32_t {
          if (id == ID) s_lent = false;
          return 1;
        },
    };
    peripheral_set_port_ops(&ops);
  }

 private:
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t at = 0;
  size_t available = 0;
  static inline FuzzAuxPort* s_port = nullptr;
  static inline bool s_lent = false;
};
