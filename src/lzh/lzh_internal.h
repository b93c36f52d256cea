// The pieces of the lh5 decoder that its unit tests reach directly: the
// stream's fixed sizes, the bit reader, the code tables and their build.
// Only the decoder's own files and the tests include this header.
#pragma once

#include "lzh/bit_reader.h"
#include "lzh/code_table.h"
#include "lzh/lh5_format.h"
