// Part of the synthesizer's memory as a user names it on a command line
// ("patches:A-11..A-18", "tones"): memconv's and memload's --only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace d10 {

// How an area named without records ("patches") is taken: as all of it,
// or refused where a slip of the fingers would change every record of it
// (memedit); all of them are then named "patches:all". An area of one
// record ("system") is always itself.
enum class BareArea { whole, refused };

// Part of a bank: areas, or records of one area by panel number.
class Selection {
  public:
    // "tones", "patches:A-11..A-18", "tones:i01-i08", "rhythm:36",
    // "patches:all", several joined by commas. Nullopt, with `error` set,
    // for a text it cannot read.
    static std::optional<Selection> parse(const std::string& text, std::string& error,
                                          BareArea bare = BareArea::whole);
    bool contains(std::uint32_t linear) const;
    // The area keys it names ("tones"), for messages.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges() const { return ranges_; }

  private:
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;  // linear [start, end)
};

}  // namespace d10
