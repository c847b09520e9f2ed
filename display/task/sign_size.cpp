/*
 * Turns a sign's type, its pixel counts, its character cell and its pixel pitches into millimetre
 * borders, width and height, for the display task to store. stored_sign_geometry reads the seven
 * inputs from the database in sign_geometry's field order. Types 4 and 5 have their own borders
 * and rows; type 4 alone also adds gap columns to the width.
 */
#include "display/task/sign_size.h"

#include "display/message/db_read.h"

// Every division is an integer one.
sign_size_mm sign_size_of(const sign_geometry& g) {
  sign_size_mm s{};
  if (g.type == 4 || g.type == 5) {
    s.v_border = g.v_pitch == 44 ? 229 : 305;
    s.h_border = 610;
  } else {
    s.v_border = s.h_border = 305;
  }
  // Rows of characters plus one, and gap columns.
  uint32_t a = 2, b = 2;
  if (g.type == 4) {
    if (g.char_height) a = g.height / g.char_height + 1;
    // No whole character: no gap columns.
    if (g.char_width) b = g.width / g.char_width ? (g.width / g.char_width) * 2 - 2 : 0;
    s.width = g.h_pitch * (g.width + b) + s.h_border * 2;
  } else {
    if (g.type == 5 && g.char_height) a = g.height / g.char_height + 1;
    s.width = g.h_pitch * g.width + s.h_border * 2;
  }
  s.height = g.v_pitch * g.height + s.v_border * a;
  return s;
}

sign_geometry stored_sign_geometry() {
  return {nv_value(nv::dmsSignType),          nv_value(nv::vmsSignHeightPixels),
          nv_value(nv::vmsSignWidthPixels),   nv_value(nv::vmsCharacterHeightPixels),
          nv_value(nv::vmsCharacterWidthPixels), nv_value(nv::vmsHorizontalPitch),
          nv_value(nv::vmsVerticalPitch)};
}
