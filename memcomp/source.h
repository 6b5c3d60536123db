// The file memcomp compares with: the bytes of the synthesizer's memory it
// holds, by address, and a damaged file refused before anything is sent.
#pragma once

#include <cstddef>
#include <string>

#include "d10/memory_image.h"

namespace memcomp {

struct Source {
    d10::MemoryImage image;
    std::size_t messages = 0;  // that carry memory data
};

// False, with a one-line reason that names the byte offset where one
// applies, for a file that cannot be read, is damaged (a message with a
// wrong checksum or cut short, data for an address outside every area) or
// holds no memory data at all.
bool load_source(const std::string& path, Source& source, std::string& error);

}  // namespace memcomp
