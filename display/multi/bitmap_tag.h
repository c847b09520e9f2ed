// The bitmap files a MULTI text names: [ms11,g,X,Y,name] in every form the
// parser takes ([MS11G,...], [ms011,g,...]), read by the parser's own code,
// so that what decides which files a message needs is what shows them.
#pragma once

#include <cstdint>

// The "]" that closes the tag opened by the "[" at `open`: "[[" and "]]"
// pairs inside are stepped over, and only a moving text may hold a lone
// "["; `length` when nothing closes it.
uint32_t multi_tag_close(const uint8_t* text, uint32_t length, uint32_t open);

// The next bitmap tag whose "[" lies at or after `from` (or that `from`
// falls inside of): the position and length of the file name it gives.
// False when there is none.
bool multi_next_bitmap_name(const uint8_t* text, uint32_t length, uint32_t from, uint32_t* at,
                            uint32_t* name_length);
