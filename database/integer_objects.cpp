// The integer objects of mib_nv, with their widths: a journal record is put
// back only where it names one of them whole, so damaged bytes that happen
// to make a well-formed record cannot write into the middle of an object.
#include "database/database.h"

namespace {

// `count` objects of `width` bytes, `stride` bytes apart from `first`.
struct integer_run {
  uint32_t first, count, stride, width;
};
const integer_run kRuns[] = {
    // Area and section headers.
    {0, 8, 4, 4},
    {40, 2, 4, 4},
    // Sign configuration.
    {48, 4, 2, 2},  // height, width, borders
    {56, 3, 1, 1},  // access, type, beacon type
    {60, 2, 1, 1},  // character height and width in pixels
    {62, 2, 2, 2},  // sign height and width in pixels
    {66, 2, 1, 1},  // pitches
    // Fonts: number; height, character and line spacing; version ID; status
    // and character widths.
    {72, 20, 1, 1},
    {172, 60, 1, 1},
    {232, 20, 2, 2},
    {272, 5120, 1, 1},
    // MULTI defaults, those in force at the last activation, and the last
    // validation's error.
    {25792, 12, 1, 1},
    {25820, 7, 1, 1},
    {25828, 1, 1, 1},
    // The message table: CRC; beacon, pixel service, run-time priority and
    // status.
    {30232, 550, 2, 2},
    {31332, 2200, 1, 1},
    // The schedule and current-buffer rows.
    {33540, 1, 2, 2},
    {33542, 4, 1, 1},
    {33556, 1, 2, 2},
    {33558, 4, 1, 1},
    // Sign control and illumination.
    {33564, 1, 1, 1},   // dmsSWReset
    {33566, 1, 2, 2},   // dmsMessageTimeRemaining
    {33572, 1, 4, 4},   // dmsMsgRequesterID
    {33576, 1, 1, 1},   // dmsMsgSourceMode
    {33588, 2, 12, 2},  // dmsShortPowerLossTime, dmsTimeCommLoss
    {33612, 2, 1, 1},   // activation and MULTI syntax errors
    {33614, 1, 2, 2},   // MULTI error position
    {33620, 2, 1, 1},   // illumination control and manual level
    {33628, 1, 1, 1},   // brightness values error
    {33630, 1, 2, 2},   // light output status
    {34652, 1, 1, 1},
    {34656, 1, 4, 4},  // watchdogFailureCount
    // The graphic table: number, height, width, type, ID, transparency,
    // status.
    {34660, 50, 1, 1},
    {34912, 50, 1, 1},
    {34962, 50, 2, 2},
    {35062, 50, 1, 1},
    {35112, 50, 2, 2},
    {35212, 50, 1, 1},
    {35464, 50, 1, 1},
    // Global section header, protocol objects, PMPP addresses, the set ID,
    // the time (kept in the clock), daylight saving and time zone.
    {48116, 2, 4, 4},
    {48132, 1, 2, 2},
    {48134, 1, 1, 1},
    {48136, 12, 4, 4},
    {48184, 1, 1, 1},
    {48188, 2, 4, 4},
    // The daylight-saving table.
    {48196, 40, 1, 1},
    {48236, 10, 4, 4},
    {48276, 40, 1, 1},
    {48316, 10, 4, 4},
    // Schedules: limits and status, the time-base table, the day plans.
    {48356, 11, 2, 2},
    {48378, 3, 1, 1},
    {48382, 30, 2, 2},
    {48442, 29, 1, 1},
    {48472, 29, 4, 4},
    {48588, 29, 1, 1},
    {48620, 960, 1, 1},
    // Event log: configurations, log IDs and times, classes.
    {51500, 120, 1, 1},
    {51620, 120, 4, 4},
    {52580, 120, 1, 1},
    {52700, 4080, 2, 2},
    {60860, 4080, 4, 4},
    {93500, 16, 1, 1},
    {93516, 16, 4, 4},
    {93644, 16, 1, 1},
    // Community access masks.
    {94064, 100, 4, 4},
    // The private section.
    {95008, 2, 4, 4},
    {95016, 2, 4, 1},  // display mode, brightness scaler
    {95021, 2, 2, 1},  // shut-off temperature and its neighbour
    {95028, 1, 1, 1},
    {95030, 1, 2, 2},  // quorModuleID
    {95032, 1, 1, 1},
    {95036, 2, 4, 4},  // HDLC address, administrator PIN
    {95044, 1, 1, 1},
    {95046, 1, 2, 2},
    {95048, 1, 1, 1},
    {95050, 1, 2, 2},
    {95052, 2, 4, 4},  // special features, remote IP address
    {95060, 3, 2, 2},  // remote, host and web ports
    {95066, 1, 1, 1},
    {95068, 1, 4, 4},
    {95076, 1, 2, 2},
    {95078, 4, 1, 1},
    {95092, 2, 1, 1},
    {95096, 5, 4, 4},  // feature set, position, serial numbers
    {95116, 11, 1, 1},  // bay size and line lengths
    {95128, 1, 1, 1},
    {95130, 1, 2, 2},
    {95132, 10, 1, 1},  // pixel dimming
    {95148, 1, 2, 2},
    {95150, 1, 1, 1},
    {95152, 2, 16, 4},  // user PIN, dial-up modem value
    {95176, 15, 1, 1},  // port flow control, protocols, traps
    {95192, 5, 2, 2},   // port inter-character time-outs
    {95224, 2, 2, 2},
    {95228, 2, 1, 1},
    {95232, 255, 2, 2},  // peripheral IDs
    {97784, 1, 1, 1},
    {97792, 1, 4, 4},
    {97796, 1, 1, 1},
    {98000, 1, 2, 2},
    // MIB-II and serial ports.
    {98004, 2, 4, 4},
    {98024, 2, 8, 4},
    {98036, 1, 1, 1},
    {98040, 7, 4, 4},
    // The two small private subtrees.
    {98076, 2, 4, 4},
    {98084, 1, 2, 2},
    {98086, 1, 1, 1},
    {98088, 1, 4, 4},
    {98092, 1, 2, 2},
    {98096, 2, 4, 4},
    {98104, 2, 1, 1},
};

}  // namespace

bool CDataBase::IntegerObjectAt(uint32_t byte, uint32_t* offset, uint32_t* width) {
  for (const integer_run& r : kRuns) {
    if (byte < r.first) continue;
    const uint32_t k = (byte - r.first) / r.stride;
    const uint32_t at = r.first + k * r.stride;
    if (k < r.count && byte - at < r.width) {
      *offset = at;
      *width = r.width;
      return true;
    }
  }
  return false;
}

bool CDataBase::IsIntegerObject(uint32_t offset, uint32_t width) {
  uint32_t at = 0, w = 0;
  return IntegerObjectAt(offset, &at, &w) && at == offset && w == width;
}
