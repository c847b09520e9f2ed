// The sign's physical size in millimetres, from its type, its size in
// pixels, its character cell and its pixel pitch.
#pragma once

#include <cstdint>

struct sign_geometry {
  uint32_t type;                     // dmsSignType
  uint32_t height, width;            // pixels
  uint32_t char_height, char_width;  // character or line cell (0: none)
  uint32_t h_pitch, v_pitch;         // millimetres
};

struct sign_size_mm {
  uint32_t height, width;
  uint32_t h_border, v_border;
};

sign_size_mm sign_size_of(const sign_geometry& g);
// The geometry the database holds.
sign_geometry stored_sign_geometry();
