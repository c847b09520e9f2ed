// The sign's face as its picture file shows it: a row of '#' (a lit dot)
// and '.' per sign row; empty when there is no readable picture.
#pragma once

#include <string>
#include <vector>

#include "display/driver/sign_picture.h"
#include "display/tests/png_read.h"

// Picture pixels per sign pixel: up to the first gap.
inline uint32_t sign_picture_dot(const png_rgb_picture& p) {
  uint32_t dot = 1;
  while (dot < p.width && !(p.at(dot - 1, 0)[0] == SIGN_GAP.r && p.at(dot - 1, 0)[1] == SIGN_GAP.g &&
                            p.at(dot - 1, 0)[2] == SIGN_GAP.b))
    ++dot;
  return dot;
}

inline std::vector<std::string> sign_picture_rows(const std::string& path) {
  png_rgb_picture p;
  if (!png_read_file(path, &p)) return {};
  const uint32_t dot = sign_picture_dot(p);
  std::vector<std::string> rows;
  for (uint32_t y = 0; y < p.height; y += dot) {
    std::string row;
    for (uint32_t x = 0; x < p.width; x += dot) {
      const uint8_t* c = p.at(x, y);
      row += c[0] == SIGN_DARK.r && c[1] == SIGN_DARK.g && c[2] == SIGN_DARK.b ? '.' : '#';
    }
    rows.push_back(row);
  }
  return rows;
}

// Rows of the sign with a lit dot, grouped into bands of adjacent rows: the
// lines of text a picture shows.
inline int sign_picture_lit_bands(const std::vector<std::string>& rows) {
  int bands = 0;
  bool in_band = false;
  for (const std::string& r : rows) {
    const bool lit = r.find('#') != std::string::npos;
    if (lit && !in_band) ++bands;
    in_band = lit;
  }
  return bands;
}
