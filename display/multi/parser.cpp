/*
 * Turns MULTI message text into render events, one page per Parse call, handed to a callback
 * through the CMessage. Parse runs a page twice: a measuring pass that records line extents and
 * checks fonts and overlaps, then, unless only measuring, a drawing pass from the same start with
 * the page styling restored from a snapshot. Plain characters build text runs, doubled brackets
 * give literal brackets, and Tag resolves each bracketed tag by prefix and calls its handler,
 * raising segment, line, rectangle and moving-text events around it. CMULTIParser keeps the
 * callback and context given to Load or ParsePage, so NextPage and CurrentPage need one of those
 * first; Validate measures every page to find text that does not fit.
 */
#include "display/multi/parser.h"

#include <cstring>

#include "display/message/db_read.h"
#include "display/multi/bitmap_tag.h"
#include "display/multi/multi_hooks.h"
#include "display/multi/tags.h"
#include "frame/trace/trace.h"
#include "frame/util/strings.h"

namespace {

enum tag_id {
  T_CB, T_PB, T_CF, T_FL, T_FL_END, T_FO, T_F, T_G, T_HC, T_JL, T_JP, T_MV,
  T_MS, T_MS_END, T_NL, T_NP, T_PT, T_PO, T_SC, T_SC_END, T_CR, T_TR,
};

struct tag_name {
  const char* name;
  // Only "/ms" compares with case; every other name matches in any case.
  bool with_case;
  tag_id id;
};

// Matched in this order: "f" and "g" take every tag that begins with their
// letter and is not named before them.
const tag_name kTagNames[] = {
    {"cb", false, T_CB},  {"pb", false, T_PB},     {"cf", false, T_CF}, {"fl", false, T_FL},
    {"/fl", false, T_FL_END}, {"fo", false, T_FO}, {"f", false, T_F},   {"g", false, T_G},
    {"hc", false, T_HC},  {"jl", false, T_JL},     {"jp", false, T_JP}, {"mv", false, T_MV},
    {"ms", false, T_MS},  {"/ms", true, T_MS_END}, {"nl", false, T_NL}, {"np", false, T_NP},
    {"pt", false, T_PT},  {"po", false, T_PO},     {"sc", false, T_SC}, {"/sc", false, T_SC_END},
    {"cr", false, T_CR},  {"tr", false, T_TR},
};

// A name matches when the tag text begins with it, so arguments follow directly: "fo2" gives T_FO
// and "f1,2" T_F; names longer than the tag are skipped, and no match gives -1.
int find_tag(const uint8_t* tag, uint32_t length) {
  for (const auto& t : kTagNames) {
    uint32_t n = static_cast<uint32_t>(std::strlen(t.name));
    if (n > length) continue;
    int diff = t.with_case ? std::memcmp(tag, t.name, n) : mem_casecmp(tag, t.name, n);
    if (diff == 0) return t.id;
  }
  return -1;
}

constexpr uint8_t kNewPage[] = {'[', 'n', 'p', ']'};

// Compares four bytes in any case, so "[NP]" counts; callers make sure four bytes remain.
bool is_new_page(const uint8_t* p) { return mem_casecmp(p, kNewPage, 4) == 0; }

// Offset of the first "[np]" at or after `from`, or `length` when there is
// none. A "[[" is a literal bracket, never the start of a tag.
uint32_t next_new_page(const uint8_t* text, uint32_t length, uint32_t from) {
  // Stopping four before the end keeps text[i + 1] and the whole tag in range; "[[np]" is a
  // literal bracket followed by text.
  for (uint32_t i = from; i + 4 <= length; ++i) {
    if (text[i] == '[' && text[i + 1] == '[')
      ++i;
    else if (is_new_page(text + i))
      return i;
  }
  return length;
}

// The first rectangle becomes the whole sign, size from the stored settings.
void whole_sign(CMessage* m) {
  m->m_rects[0] = {0, 0, static_cast<int32_t>(nv_value(nv::vmsSignWidthPixels)),
                   static_cast<int32_t>(nv_value(nv::vmsSignHeightPixels))};
}

// Two segments of a line overlap when both are used and the later one does
// not start right of the end of the earlier.
bool overlaps(int32_t x1, uint32_t w1, int32_t x2, uint32_t w2) { return w1 && w2 && x2 <= x1 + int32_t(w1); }

// Every pair of the three segments is checked in every line of every rectangle; with left at x 0
// width 10, a centre at x 10 overlaps and one at x 11 does not.
bool any_overlap(const CMessage* m) {
  for (const auto& rect : m->m_lines)
    for (const auto& l : rect)
      if (overlaps(l.x_left, l.w_left, l.x_centre, l.w_centre) || overlaps(l.x_left, l.w_left, l.x_right, l.w_right) ||
          overlaps(l.x_centre, l.w_centre, l.x_right, l.w_right))
        return true;
  return false;
}

// Frames a phase of t tenths of a second lasts.
uint8_t phase_frames(uint8_t tenths) {
  // Rounded up and capped at 255: 3 tenths at a frame rate of 25 give (75 + 9) / 10 = 8.
  uint32_t frames = (static_cast<uint32_t>(tenths) * multi_frame_rate() + 9) / 10;
  return static_cast<uint8_t>(frames > 255 ? 255 : frames);
}

}  // namespace

void FlashStep(CMessage* m) {
  // Regions after the last record share it; it moves on once a frame, with
  // the region that owns it.
  if (m->m_nFlash >= MSG_FLASH) return;
  // A negative index is taken as the first record.
  int i = m->m_nFlash < 0 ? 0 : m->m_nFlash;
  flash_record_s& f = m->m_flash[i];
  // A phase that has run out flips between on (2) and off (1); a record in neither phase starts on
  // when the flash mode is 1, off otherwise.
  if (f.frames == 0) {
    // A phase of 3 frames shows for three calls: loaded and counted to 2, then 1, then 0, and the
    // fourth call flips it.
    if (f.phase == 2) {
      f.phase = 1;
      f.frames = phase_frames(m->m_byFlashOff);
    } else if (f.phase == 1) {
      f.phase = 2;
      f.frames = phase_frames(m->m_byFlashOn);
    } else if (m->m_byFlashMode == 1) {
      f.phase = 2;
      f.frames = phase_frames(m->m_byFlashOn);
    } else {
      f.phase = 1;
      f.frames = phase_frames(m->m_byFlashOff);
    }
  }
  // A phase of no length still shows for this frame; it must not wrap to
  // 255 frames.
  if (f.frames) --f.frames;
  // One past the record just stepped, so that the renderer reads this
  // region's own record (the last one included).
  m->m_nFlash = i + 1;
}

CParser::CParser() : m_pContext(nullptr), m_pCallback(nullptr), m_byLineHasContent(0), m_start{}, m_byPageHasContent(0) {}

// Sends the pending event, if any, and clears it on success; the callback starts with no error
// position, and a failure it leaves unplaced is put at position. On success the earlier error
// position comes back.
uint32_t CParser::Flush(CMessage* m, uint32_t position) {
  if (m->m_event.kind == RE_NONE) return MULTI_OK;
  int32_t before = m->m_nErrorPosition;
  m->m_nErrorPosition = -1;
  uint32_t r = m_call.callback(m_call.context, m);
  if (r != MULTI_OK) {
    if (m->m_nErrorPosition == -1) m->m_nErrorPosition = static_cast<int32_t>(position);
    return r;
  }
  m->m_nErrorPosition = before;
  m->m_event.Clear();
  return MULTI_OK;
}

// The callback's result is ignored and any error position it sets is undone.
void CParser::Deliver(CMessage* m) {
  int32_t before = m->m_nErrorPosition;
  m_call.callback(m_call.context, m);
  m->m_nErrorPosition = before;
  // Whatever the callback made of it, the event is gone: a stale event must
  // not swallow the characters that follow.
  m->m_event.Clear();
}

// The event is emptied before the kind is set, so no argument of an earlier event carries over.
void CParser::Raise(CMessage* m, uint32_t kind) {
  m->m_event.Clear();
  m->m_event.kind = kind;
  Deliver(m);
}

// The first character of a run checks line content and fonts; later ones only add to the count, so
// a run is consecutive bytes of the text from run.text.
uint32_t CParser::ExtendRun(CMessage* m, const uint8_t* text, uint32_t at) {
  if (m->m_event.kind == RE_NONE) {
    uint32_t r = LineContent(m, at);
    if (r != MULTI_OK) return r;
    m->m_event.kind = RE_TEXT;
    m->m_event.arg.run.text = text + at;
    m->m_event.arg.run.count = 0;
    // The stored position is one past the first character's offset.
    m->m_event.arg.run.position = at + 1;
  }
  ++m->m_event.arg.run.count;
  return MULTI_OK;
}

uint32_t CParser::LineContent(CMessage* m, uint32_t at) {
  m_byLineHasContent = 1;
  m_byPageHasContent = 1;
  // First-content offsets and the font check happen only in the measuring pass; the drawing pass
  // just sets the flags.
  if (!m->m_byMeasuring) return MULTI_OK;
  line_record_s& line = m->CurrentLine();
  // Keeps the first offset on the line, which Validate reports when the line does not fit.
  if (line.first_content < 0) line.first_content = static_cast<int32_t>(at);
  // The font in force, the default one included, must be one that [fo]
  // would take.
  uint32_t r = multi_tags::font_row_ready(multi_tags::font_row_of_member(m->m_byFont));
  if (r != MULTI_OK) m->m_nErrorPosition = static_cast<int32_t>(at);
  return r;
}

// Snapshot of the styling in force when the page began; StartDrawing restores it so the drawing
// pass starts from what the measuring pass saw.
void CParser::SavePageStart(CMessage* m) {
  std::memcpy(m_start.page_justification, m->m_byPageJustification, sizeof m_start.page_justification);
  std::memcpy(m_start.line_justification, m->m_byLineJustification, sizeof m_start.line_justification);
  m_start.flash_mode = m->m_byFlashMode;
  m_start.foreground = m->m_dwForeground;
  m_start.text_background = m->m_dwTextBackground;
  m_start.char_spacing = m->m_nCharSpacing;
  m_start.page_background = m->m_dwPageBackground;
  m_start.font = m->m_byFont;
}

void CParser::RestorePageStart(CMessage* m) {
  std::memcpy(m->m_byPageJustification, m_start.page_justification, sizeof m_start.page_justification);
  std::memcpy(m->m_byLineJustification, m_start.line_justification, sizeof m_start.line_justification);
  m->m_byFlashMode = m_start.flash_mode;
  m->m_dwForeground = m_start.foreground;
  m->m_dwTextBackground = m_start.text_background;
  m->m_nCharSpacing = m_start.char_spacing;
  m->m_dwPageBackground = m_start.page_background;
  m->m_byFont = m_start.font;
}

// RE_MEASURED is raised while still measuring, then line, rectangle and colour-rectangle counts
// restart for the drawing pass.
void CParser::StartDrawing(CMessage* m) {
  Raise(m, RE_MEASURED);
  m->m_byMeasuring = 0;
  m->m_byPageJustificationGiven[0] = 0;
  m->m_nLine = 0;
  m->m_nRect = 0;
  m->m_nColourRects = 0;
  RestorePageStart(m);
}

uint32_t CParser::Parse(void* context, render_callback callback, CMessage* m, const uint8_t* text, uint32_t length,
                        uint32_t start, uint32_t* next, bool measure_only) {
  // Missing context, callback, message or text, or an empty text, returns 0 without touching the
  // message.
  if (!context || !callback || !m || !text || !length) return 0;
  m_call = {context, callback};

  // Every line record of every rectangle is emptied first, so nothing from the previous page is
  // measured again.
  for (auto& rect : m->m_lines)
    for (auto& line : rect) {
      line.EmptyLists();
      line.glyph = 0;
      line.SetJustification(0);
      line.SetLeadSpacing(0);
      line.SetMoving(false);
      line.first_content = -1;
    }
  SavePageStart(m);
  m->m_byPageStarted = 0;
  m->m_byMeasuring = 1;
  m->m_event.Clear();
  m->m_nFlash = 0;
  m->m_nColourRects = 0;
  m->m_nRect = 0;
  m->m_byPageTimeGiven = 0;
  whole_sign(m);
  // The flash record advances once per Parse call, not once per pass.
  if (m->m_byFlashMode) FlashStep(m);
  m->m_byLineBreak = 1;

  // After the measuring pass, StartDrawing switches to drawing and the loop scans the same page
  // again from start.
  for (;;) {
    m_byLineHasContent = 0;
    m_byPageHasContent = 0;
    m->m_byInMoving = 0;
    for (auto& rect : m->m_lines)
      for (auto& line : rect) line.w_left = line.w_centre = line.w_right = 0;

    // seen tells a page with characters from a call made at the end of the text, which yields
    // MULTI_NOTHING_LEFT.
    bool seen = false;
    uint32_t pos = start;
    // A trailing "[np]" leaves one more, empty page.
    if (start == length && length > 4 && is_new_page(text + length - 4)) {
      pos = start + 1;
      seen = true;
    }
    scan_s scan{m, text, length, 0, 0, measure_only, 0};
    bool page_end = false;
    while (pos < length && !page_end) {
      uint8_t c = text[pos];
      int d = pos + 1 < length ? text[pos + 1] : -1;
      seen = true;
      // Inside moving text a lone ']' ends it; "]]" still gives a literal bracket.
      if (m->m_byInMoving && c == ']' && d != ']') {
        uint32_t r = Flush(m, pos);
        if (r != MULTI_OK) return r;
        Raise(m, RE_MOVING_END);
        m->m_byInMoving = 0;
        ++pos;
      } else if (c == '[' && d != '[') {
        // Tag moves pos past the tag, or to wherever its handler asks scanning to resume.
        uint32_t r = Tag(scan, &pos, &page_end);
        if (r != MULTI_OK) return r;
      } else if ((c == '[' || c == ']') && d == c) {
        // A doubled bracket ends any run and starts a new one at its second character, so "[["
        // draws one '['.
        uint32_t r = Flush(m, pos);
        if (r == MULTI_OK) r = ExtendRun(m, text, pos + 1);
        if (r != MULTI_OK) return r;
        pos += 2;
      } else if (c == ']') {
        // A lone ']' outside moving text is an error at that offset.
        m->m_nErrorPosition = static_cast<int32_t>(pos);
        return MULTI_UNSUPPORTED_TAG;
      } else {
        uint32_t r = ExtendRun(m, text, pos);
        if (r != MULTI_OK) return r;
        ++pos;
      }
    }

    if (page_end) {
      // The drawing pass stops at the page end and hands back the offset after "[np]" for the next
      // page.
      if (!m->m_byMeasuring) {
        m->m_nLine = 0;
        *next = pos;
        return MULTI_OK;
      }
      Raise(m, RE_SEGMENT_END);
      Raise(m, RE_RECT_END);
      // Overlapping segments mean the text does not fit, reported at the page end.
      if (any_overlap(m)) {
        m->m_nErrorPosition = static_cast<int32_t>(pos);
        return MULTI_TEXT_TOO_BIG;
      }
      if (measure_only) {
        // Ends the page for the renderer so that the next one starts afresh.
        Raise(m, RE_MEASURED);
        *next = pos;
        return MULTI_OK;
      }
      StartDrawing(m);
      whole_sign(m);
      continue;
    }

    uint32_t r = Flush(m, pos);
    if (r != MULTI_OK) return r;
    // End of text: the drawing pass, or a call with nothing left, returns here with next at the
    // end.
    if (!m->m_byMeasuring || !seen) {
      m->m_nLine = 0;
      *next = pos;
      return seen ? MULTI_OK : MULTI_NOTHING_LEFT;
    }
    Raise(m, RE_SEGMENT_END);
    Raise(m, RE_RECT_END);
    if (any_overlap(m)) {
      m->m_nErrorPosition = static_cast<int32_t>(pos);
      return MULTI_TEXT_TOO_BIG;
    }
    if (measure_only) {
      *next = pos;
      return MULTI_OK;
    }
    StartDrawing(m);
  }
}

// In "[jl3]" the tag opened at 0 closes at 4; in "[fo[1]" the unpaired '[' gives length; only a
// lowercase "mv" right after '[' allows a lone '['.
uint32_t multi_tag_close(const uint8_t* text, uint32_t length, uint32_t open) {
  // A moving text holds the tags of its text.
  const bool moving = open + 2 < length && text[open + 1] == 'm' && text[open + 2] == 'v';
  for (uint32_t close = open + 1; close < length; ++close) {
    const uint8_t c = text[close];
    const bool pair = close + 1 < length && text[close + 1] == c;
    if (c == ']') {
      if (!pair) return close;
      ++close;
    } else if (c == '[') {
      if (pair)
        ++close;
      else if (!moving)
        return length;
    }
  }
  return length;
}

uint32_t CParser::Tag(scan_s& scan, uint32_t* position, bool* page_end) {
  using namespace multi_tags;
  CMessage* m = scan.message;
  const uint8_t* text = scan.text;
  uint32_t length = scan.length;
  uint32_t open = *position;

  // A text run before the tag is delivered first, so run and tag reach the callback in text order.
  uint32_t r = Flush(m, open);
  if (r != MULTI_OK) return r;

  const uint32_t close = multi_tag_close(text, length, open);
  // An unclosed tag or an unknown name is reported at its '['.
  if (close >= length) {
    m->m_nErrorPosition = static_cast<int32_t>(open);
    return MULTI_UNSUPPORTED_TAG;
  }

  const uint8_t* tag = text + open + 1;
  uint32_t tag_length = close - open - 1;
  int id = find_tag(tag, tag_length);
  if (id < 0) {
    m->m_nErrorPosition = static_cast<int32_t>(open);
    return MULTI_UNSUPPORTED_TAG;
  }
  // Handlers read the tag's bounds from scan; scan.resume is reset here and becomes the restart
  // offset after [mv].
  scan.open = open;
  scan.close = close;
  scan.resume = 0;
  tag_reader t(tag, tag_length);
  uint32_t resume = close + 1;
  effects_s effects;

  switch (id) {
    case T_CB:
      r = text_background(scan, t);
      break;
    // The page background conflicts once the measuring pass has seen content on the page.
    case T_PB:
      r = page_background(scan, t);
      // The page background goes before anything is drawn on the page.
      if (r == MULTI_OK && m->m_byMeasuring && m_byPageHasContent) r = MULTI_TAG_CONFLICT;
      break;
    case T_CF:
      r = foreground(scan, t);
      break;
    case T_FL:
      r = flash(scan, t);
      break;
    case T_FL_END:
      r = flash_end(scan, t);
      break;
    case T_FO:
      r = font(scan, t);
      break;
    case T_F:
      r = field(scan, t);
      // A field counts as line content and is delivered at once.
      if (r == MULTI_OK) r = LineContent(m, open);
      if (r == MULTI_OK) Deliver(m);
      break;
    case T_HC:
      r = hex_character(scan, t);
      if (r == MULTI_OK) r = LineContent(m, open);
      if (r == MULTI_OK) {
        // The renderer knows whether the font has the character.
        r = Flush(m, open);
        m->m_event.Clear();
      }
      break;
    case T_G:
      r = graphic(scan, t);
      if (r == MULTI_OK) {
        Deliver(m);
        // A graphic or colour rectangle marks the page, not the line, as having content.
        m_byPageHasContent = 1;
      }
      break;
    case T_JL:
      // Content already on the line closes its segment before the justification changes.
      if (m->m_byMeasuring && m_byLineHasContent) Raise(m, RE_SEGMENT_END);
      r = justification_line(scan, t);
      break;
    case T_JP:
      r = justification_page(scan, t);
      // Records for the current rectangle that a page justification was given; [tr] clears it.
      if (r == MULTI_OK) m->m_byPageJustificationGiven[m->Rect()] = 1;
      break;
    case T_MV:
      r = moving_text(scan, t);
      if (r == MULTI_OK) {
        uint8_t justification = m->m_byLineJustification[m->Rect()];
        line_record_s& line = m->CurrentLine();
        // The line's width so far is taken before RE_MOVING_START, which may change the current
        // line; capped at 0xFFFF, it lands in the left, centre or right segment of the new current
        // line for justification 2, 3 or 4.
        uint32_t sum = line.w_left + line.w_centre + line.w_right;
        Raise(m, RE_MOVING_START);
        line_record_s& after = m->CurrentLine();
        uint16_t width = static_cast<uint16_t>(sum > 0xFFFF ? 0xFFFF : sum);
        if (justification == 2) after.w_left = width;
        if (justification == 3) after.w_centre = width;
        if (justification == 4) after.w_right = width;
        // Lets Parse end the moving text at the next lone ']'.
        m->m_byInMoving = 1;
        resume = scan.resume;
      }
      break;
    case T_MS:
      r = manufacturer(scan, t, &effects);
      // The tag's effects decide whether it counts as line or page content.
      if (r == MULTI_OK && effects.line_content) r = LineContent(m, open);
      if (r == MULTI_OK) {
        Deliver(m);
        if (effects.page_content) m_byPageHasContent = 1;
      }
      break;
    case T_MS_END:
      r = manufacturer_end(scan, t);
      break;
    case T_NL:
      r = new_line(scan, t);
      if (r == MULTI_OK) {
        // The segment closes only in the measuring pass; the new line goes out in both.
        if (m->m_byMeasuring) Raise(m, RE_SEGMENT_END);
        Raise(m, RE_NEW_LINE);
        m_byLineHasContent = 0;
      }
      break;
    case T_NP:
      r = new_page(scan, t);
      if (r == MULTI_OK) *page_end = true;
      break;
    case T_PT:
    case T_PO:
      r = page_time(scan, t);
      break;
    case T_SC:
      r = spacing_character(scan, t);
      break;
    case T_SC_END:
      r = spacing_character_end(scan, t);
      break;
    case T_CR:
      r = colour_rectangle(scan, t);
      if (r == MULTI_OK) {
        Deliver(m);
        m_byPageHasContent = 1;
      }
      break;
    case T_TR:
      // Page justification must be given again in the new rectangle, and in the measuring pass the
      // open segment and rectangle close before RE_NEW_RECT.
      m->m_byPageJustificationGiven[m->Rect()] = 0;
      if (m->m_byMeasuring) {
        if (m_byLineHasContent) Raise(m, RE_SEGMENT_END);
        Raise(m, RE_RECT_END);
      }
      Raise(m, RE_NEW_RECT);
      r = text_rectangle(scan, t);
      // The new rectangle starts with an empty line even if its tag failed.
      m_byLineHasContent = 0;
      break;
  }
  // MULTI_NOTHING_LEFT from a handler counts as success; any other failure is placed at the tag's
  // '[', overriding what the handler set.
  if (r != MULTI_OK && r != MULTI_NOTHING_LEFT) {
    m->m_nErrorPosition = static_cast<int32_t>(open);
    return r;
  }
  *position = resume;
  return MULTI_OK;
}

// ------------------------------------------------------------ CMULTIParser

bool CMULTIParser::ParsePage(void* context, render_callback callback, CMessage* m, uint32_t page) {
  // Pages count from 1, and pages 0 and 1 both parse from the start; for "A[np]B[np]C" page 3
  // starts at offset 10, the 'C', and a page past the last returns false.
  if (!m || m->m_dwTextLength == 0) return false;
  m_pContext = context;
  m_pCallback = callback;
  uint32_t length = m->m_dwTextLength;
  uint32_t start = 0;
  for (uint32_t found = 1; found < page; ++found) {
    const uint32_t at = next_new_page(m->m_text, length, start);
    if (at == length) return false;
    start = at + 4;
  }
  uint32_t next = 0;
  // m_dwPageStart is left as it was, so NextPage goes on from the message's own page start.
  return Parse(context, callback, m, m->m_text, length, start, &next, false) == MULTI_OK;
}

uint8_t CMULTIParser::CountPages(const uint8_t* text, uint32_t length) {
  if (!text || length == 0) return 0;
  uint32_t pages = 1;
  // One page plus one per "[np]": "A[np]B" and "A[np]" both give 2, matching the empty page Parse
  // sees after a trailing "[np]".
  for (uint32_t at = next_new_page(text, length, 0); at < length; at = next_new_page(text, length, at + 4)) ++pages;
  // Kept in 8 bits: a count that does not fit stays at the largest.
  return static_cast<uint8_t>(pages > 255 ? 255 : pages);
}

bool CMULTIParser::NextPage(CMessage* m) {
  if (!m) return false;
  // The first call after Load parses page 1 from offset 0, since Load zeroes both starts.
  m->m_dwPageStart = m->m_dwNextPageStart;
  uint32_t next = 0;
  uint32_t r = Parse(m_pContext, m_pCallback, m, m->m_text, m->m_dwTextLength, m->m_dwPageStart, &next, false);
  // On failure, running out of pages included, the shown page count restarts at 0 while the page
  // start stays advanced.
  if (r != MULTI_OK) {
    m->m_byShownPage = 0;
    return false;
  }
  m->m_dwNextPageStart = next;
  ++m->m_byShownPage;
  return true;
}

bool CMULTIParser::CurrentPage(CMessage* m) {
  if (!m) return false;
  // An empty text counts as shown.
  if (m->m_dwTextLength == 0) return true;
  uint32_t next = 0;
  uint32_t r = Parse(m_pContext, m_pCallback, m, m->m_text, m->m_dwTextLength, m->m_dwPageStart, &next, false);
  return r == MULTI_OK;
}

bool CMULTIParser::Restart(CMessage* m) {
  if (!m) return false;
  // The next NextPage starts from page 1; m_byShownPage is not reset here.
  m->ApplyDefaults();
  m->m_dwPageStart = 0;
  m->m_dwNextPageStart = 0;
  return true;
}

uint32_t CMULTIParser::Validate(void* context, render_callback callback, CMessage* m, const uint8_t* text,
                                uint32_t length) {
  if (!m) return 0;
  // The message is reset with defaults loaded and applied before measuring; empty text is valid.
  m->Reset(1);
  m->m_defaults.Load();
  m->ApplyDefaults();
  if (!text || length == 0) return MULTI_OK;

  uint32_t start = 0;
  uint32_t pages = 0;
  for (;;) {
    uint32_t next = 0;
    uint32_t r = Parse(context, callback, m, text, length, start, &next, true);
    // MULTI_NOTHING_LEFT means every page measured without error.
    if (r == MULTI_NOTHING_LEFT) return MULTI_OK;
    if (r != MULTI_OK) return r;
    // A count above MULTI_MAX_PAGES fails at the start of the first extra page.
    if (++pages > MULTI_MAX_PAGES) {
      m->m_nErrorPosition = static_cast<int32_t>(start);
      return MULTI_TOO_MANY_PAGES;
    }
    // The error is at the first character on a line that does not fit (the
    // page's start when those lines hold none).
    bool too_tall = false;
    int32_t first = -1;
    for (int rect = 0; rect <= m->Rect(); ++rect)
      for (int line = 0; line <= m->Line(); ++line) {
        const line_record_s& l = m->m_lines[rect][line];
        // A line reaching past its rectangle's bottom fails the page; the error goes at the
        // earliest first content among such lines.
        if (l.top + l.height <= m->m_rects[rect].bottom) continue;
        too_tall = true;
        if (l.first_content >= 0 && (first < 0 || l.first_content < first)) first = l.first_content;
      }
    if (too_tall) {
      monitor_printf_debug("CMultiParser::Validate: Error Message too tall\n");
      m->m_nErrorPosition = first >= 0 ? first : static_cast<int32_t>(start);
      return MULTI_TEXT_TOO_BIG;
    }
    // Per-page state is cleared before the next page is measured from next.
    m->Reset(0);
    start = next;
  }
}

uint32_t CMULTIParser::Load(void* context, render_callback callback, CMessage* m, const uint8_t* text,
                            uint32_t length) {
  // The hooks are stored before the null check, for NextPage and CurrentPage; paging restarts at
  // offset 0 and 0 is returned in every case.
  m_pContext = context;
  m_pCallback = callback;
  if (!m) return 0;
  m->SetText(text, length);
  m->Reset(0);
  m->m_byShownPage = 0;
  m->ApplyDefaults();
  m->m_dwPageStart = 0;
  m->m_dwNextPageStart = 0;
  return 0;
}
